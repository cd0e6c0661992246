// The table of the quavette commands (their names, usages and help) and the
// messages every command prints. Both programs share it; which of them runs
// a sound command is the choice of program.cpp.
#include <array>
#include <cstdio>
#include <string>

#include "byteio/escape_controls.h"
#include "command.h"

namespace cli {

namespace {

// Adding a subcommand: write its RunX and add a row here; one that uses
// media/ has no RunX here (a null run) and a row in quavette-media's table
// of sound commands (quavette_media_main.cpp) instead.
constexpr std::array kCommands = {
    Command{"convert",
            "INPUT... [-o OUTPUT | -d FOLDER] [-j N] [--start TIME] [--end TIME] [--force]\n"
            "       [--normalize | --loudness LUFS | --gain DB] [--fade-in MS] [--fade-out MS]",
            "convert the span of a sound file into a Palm sound database (.prc)",
            "Writes the span of INPUT as 16-bit mono 11025 Hz sound into a Palm sound\n"
            "database. With several inputs, each becomes FOLDER/NAME.prc, by the default\n"
            "name rule; N conversions run at once, each failure is named as it happens,\n"
            "a closing line counts the files converted and failed, and the exit status\n"
            "is 1 if any failed. Inputs that would make the same output, or write over\n"
            "an input, are a usage error, before any work starts.\n"
            "\n"
            "  -o, --output OUTPUT  the database to write; by default the input's display\n"
            "                       name up to its first dot, plus .prc, in the current\n"
            "                       folder (\"Ring Tone.v2.wav\" gives \"Ring Tone.prc\")\n"
            "  -d, --folder FOLDER  write the default outputs into FOLDER (default: the\n"
            "                       current folder); not with -o\n"
            "  -j, --jobs N         convert N files at once, 1 to 64 (default: the number\n"
            "                       of processors)\n"
            "  --start TIME         where the span starts (default: the start of the sound)\n"
            "  --end TIME           where the span ends (default: the end of the sound)\n"
            "  --force              replace OUTPUT if it exists, once the new file is\n"
            "                       complete; without it an existing file is kept\n"
            "  --normalize          scale the span so that its highest peak (after\n"
            "                       resampling to 11025 Hz) reaches -1 dBFS\n"
            "  --loudness LUFS      scale the span to this integrated loudness (EBU R128,\n"
            "                       -70 to 0), never letting a peak pass -1 dBFS\n"
            "  --gain DB            scale the span by a fixed gain (-60 to 60 dB); samples\n"
            "                       pushed past full scale are clipped and counted\n"
            "Without these three the samples are saved as they come. Only one is taken.\n"
            "  --fade-in MS         fade the span in over its first MS milliseconds\n"
            "                       (0 to 10000; a raised cosine from silence), after\n"
            "                       the level is set\n"
            "  --fade-out MS        fade the span out over its last MS milliseconds, to\n"
            "                       silence, the mirror image of the fade in\n",
            nullptr, true},
    Command{"play",
            "INPUT [--start TIME] [--end TIME]\n"
            "       [--as-saved [--normalize | --loudness LUFS | --gain DB] [--fade-in MS] [--fade-out MS]]",
            "play the span of a sound file (Ctrl-C stops)",
            "Plays the span of INPUT on the default sound device. Ctrl-C (or SIGTERM,\n"
            "SIGHUP) stops it, converting or playing: it says \"interrupted\", leaves no\n"
            "temporary file and exits with 128 + the signal's number. Fails when no\n"
            "sound device can be opened.\n"
            "\n"
            "  --start TIME     where the span starts (default: the start of the sound)\n"
            "  --end TIME       where the span ends (default: the end of the sound)\n"
            "  --as-saved       play the span as convert would save it: mixed down to\n"
            "                   mono and resampled to 11025 Hz, as the handheld plays it\n"
            "                   (it is converted first, into a temporary file)\n"
            "  --normalize, --loudness LUFS, --gain DB\n"
            "                   with --as-saved, the level as convert sets it\n"
            "  --fade-in MS, --fade-out MS\n"
            "                   with --as-saved, the fades of the ends as convert makes\n"
            "                   them\n",
            nullptr, true},
    Command{"extract", "DATABASE [-o OUTPUT] [--force]",
            "write the WAVE file stored in a Palm sound database",
            "Joins the slices of the Palm sound database DATABASE (one that convert\n"
            "writes) and writes them, byte for byte, as the WAVE file they hold. A\n"
            "database with a slice missing, doubled or out of order, or whose slices do\n"
            "not make a WAVE file, is refused with the reason.\n"
            "\n"
            "  -o, --output OUTPUT  the WAVE file to write; by default the database's\n"
            "                       display name up to its first dot, plus .wav, in the\n"
            "                       current folder (\"Door Bell.prc\" gives \"Door Bell.wav\")\n"
            "  --force              replace OUTPUT if it exists, once the new file is\n"
            "                       complete; without it an existing file is kept\n",
            nullptr, true},
    Command{"info", "[--json] INPUT", "show the length and sound track of a sound file",
            "Prints INPUT's display name, its exact length (as time text and in\n"
            "milliseconds), whether its track is sound or music or the sound of a Palm\n"
            "sound database (then with the name stored with it), and the track's codec,\n"
            "sample rate, channels and frames.\n"
            "\n"
            "  --json  print one JSON object instead, with the keys name, route (\"sound\",\n"
            "          \"music\" or \"database\"), codec, rate, channels, frames, length_ms\n"
            "          and length (time text), and for a database stored_name; bytes of\n"
            "          the name that are not UTF-8 become U+FFFD\n",
            nullptr},
    Command{"dump", "[--chunks] [--truncate] [--json] FILE", "list a Palm database (.pdb, .prc, .pqa)",
            "Lists the header of the Palm database FILE and its app info and sort info\n"
            "blocks. Nothing is written.\n"
            "\n"
            "  --chunks    list every record or resource too, with its bytes\n"
            "  --truncate  show only the first rows of each block of bytes\n"
            "  --json      print one JSON object instead: the header (name, kind, type,\n"
            "              creator, attributes, version, the three dates in seconds\n"
            "              since 1904, modification_number) and chunks, a list of each\n"
            "              resource's type, id and size or each record's unique_id,\n"
            "              attributes and size\n",
            RunDump},
    Command{"copy", "SOURCE DESTINATION [--force]", "load a Palm database and write it to a new file",
            "Loads the Palm database SOURCE and writes it anew to DESTINATION, with\n"
            "the same header and blocks and every record or resource except those of\n"
            "length 0, which are left out. DESTINATION may not be SOURCE, by its name\n"
            "or through a link.\n"
            "\n"
            "  --force  replace DESTINATION if it exists, once the new file is complete;\n"
            "           without it an existing file is kept\n",
            RunCopy, true},
    Command{"set",
            "DATABASE [--name TEXT] [--type CODE] [--creator CODE] [--version N]\n"
            "       [--attributes LIST] [--backup | --no-backup] [--force]",
            "edit the header of a Palm database in place",
            "Changes what the options name in the header of the Palm database DATABASE,\n"
            "keeping every other byte of the file as it was: records or resources, the\n"
            "app info and sort info blocks, the dates and any bytes between them. The\n"
            "file is replaced by a new one once that is complete (other hard links keep\n"
            "the old content), and not at all when it changed meanwhile. Every value is\n"
            "checked first; nothing is written when one is refused, nor for a file that\n"
            "is no database or holds bytes its header does not account for.\n"
            "\n"
            "  --name TEXT        the database's name: 1 to 31 printable ASCII characters\n"
            "  --type CODE        its type: four printable ASCII characters (\"DATA\")\n"
            "  --creator CODE     its creator: four printable ASCII characters\n"
            "  --version N        its version, 0 to 65535\n"
            "  --attributes LIST  its attributes, all at once: names joined by commas, or\n"
            "                     \"none\": resdb (a resource database has it, a record\n"
            "                     database not), readonly, appinfodirty, backup,\n"
            "                     oktoinstallnewer, resetafterinstall, copyprevention,\n"
            "                     stream, hidden, launchabledata, recyclable, bundle, open\n"
            "  --backup           set the backup attribute\n"
            "  --no-backup        clear the backup attribute\n"
            "  --force            edit the file even when it is read-only\n",
            RunSet, true},
    Command{"unpack", "DATABASE [-d FOLDER]", "write a Palm database as a folder of files",
            "Writes the Palm database DATABASE as a new folder: header.json (the name,\n"
            "kind, attributes by name, version, the three dates as ISO 8601 and as\n"
            "stored, modification number, type, creator, unique id seed and next record\n"
            "list id; text that is not printable ASCII as KEY_hex), appinfo.bin and\n"
            "sortinfo.bin when the database has them, and one file a chunk, named so\n"
            "that ls lists them in order:\n"
            "  records    NNNNN-record-UUUUUU-AA.bin   (index, unique id, attributes, hex)\n"
            "  resources  NNNNN-resource-TYPE-ID.bin   (index, type, id; other bytes %XX)\n"
            "pack makes the database again from such a folder. The folder takes its name\n"
            "only once every file is written: a failure or a signal leaves none.\n"
            "\n"
            "  -d, --folder FOLDER  the folder to make, which must not exist (default:\n"
            "                       DATABASE's name without its extension)\n",
            RunUnpack, true},
    Command{"pack", "FOLDER -o DATABASE [--force]", "make a Palm database from a folder that unpack wrote",
            "Makes the Palm database DATABASE from FOLDER as unpack writes it, or as it\n"
            "was edited since: the chunks in the order of their index, each with the\n"
            "identity its file name gives. A folder with a field missing from\n"
            "header.json, an unknown attribute, a file whose name is no chunk's, a\n"
            "resource twice or more chunks than a database holds is refused, naming\n"
            "the file and why. So is a header.json nested deeper than 64 levels or\n"
            "with a key twice in one object, a name or date given two ways that\n"
            "disagree (\"name\" and \"name_field_hex\", \"iso\" and \"stored\": remove the\n"
            "one not edited), two records with one unique id other than 0, and a\n"
            "symbolic link that leads to no regular file.\n"
            "\n"
            "  -o, --output DATABASE  the database to write; never FOLDER, a file in it\n"
            "                         or one of its files by another name\n"
            "  --force                replace DATABASE if it exists, once the new file is\n"
            "                         complete; without it an existing file is kept\n",
            RunPack, true},
};

// The time-text rule, shown under the help of every command that takes a TIME.
constexpr std::string_view kTimeHelp =
    "\nTIME is time text, HH:MM:SS.mmm, with the hours and minutes optional:\n"
    "\"1:30\" is 90 seconds, as is \"90\", and the digits after the full stop\n"
    "count milliseconds, so \"05.5\" is 5.005 seconds (5 s and 5 ms), not 5.5\n"
    "seconds. Text that is not a time is refused, as is a time past\n"
    "596:31:23.647. An --end past the end of the sound is cut to its end.\n";

}  // namespace

// Walks kCommands in table order, so a row added there appears in this list with no edit here. It
// reads just the name and the summary of a row; usage and help are left to PrintCommandHelp. The
// stream comes from the caller, so the same text can go to standard output or standard error.
void PrintHelp(std::FILE* out) {
  std::fprintf(out, "Usage: quavette COMMAND [ARGUMENTS]\n\nCommands:\n");
  // Rows with a null run (convert, play, extract and info) are listed like the others, because run
  // is not looked at here. The list is therefore the same in both programs that share the table.
  for (const Command& c : kCommands) {
    // The fields are string_views, which carry a length and promise no closing null, so each is
    // passed as a precision and a pointer; printf takes the precision as an int, hence the casts.
    // The width of -8 pads the name on the right: "set" gets five spaces and "convert" one, and
    // both summaries start after eleven characters (2 + 8 + 1). A name longer than eight
    // characters would not be cut, but would push its own summary out of line.
    std::fprintf(out, "  %-8.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.summary.size()), c.summary.data());
  }
  // A short form of the rule in kTimeHelp, with the same example of "05.5"; a change to how time
  // text is read has to be made in both. This text is itself the format string, so a percent sign
  // added to it would have to be doubled.
  std::fprintf(out,
               "\nTIME is time text, HH:MM:SS.mmm (\"1:30\" is 90 seconds; the digits after the\n"
               "full stop count milliseconds: \"05.5\" is 5.005 seconds). Run\n"
               "'quavette COMMAND --help' for a command's options; 'quavette --version'\n"
               "prints the version.\n");
}

// Compares whole names, letter case included: "Play" and "pl" both give nullptr, as does an empty
// name. The pointer leads into kCommands, which lives as long as the program, so the caller may
// keep it and must not free it. Finding a command does not mean it can be run through the table:
// run is null for the sound commands and has to be checked before it is called.
const Command* FindCommand(std::string_view name) {
  // The loop variable has to stay a reference. With a copy, the address returned below would be
  // that of a local that is gone once the function returns.
  for (const Command& c : kCommands) {
    // The first match wins, so names must be unique in the table: PrintHelp would list a second
    // row of the same name, but its usage and help could not be reached through here.
    if (c.name == name) return &c;
  }
  // An unknown name is answered without a message, which leaves the wording to the caller.
  // UsageError counts on this when it is given a name that is not in the table.
  return nullptr;
}

// Prints the usage line, a blank line and then the help text. The format adds no line break after
// the help, so the help of each row has to end with its own; without it the shell's prompt, or the
// text about TIME, would run on from the last line.
void PrintCommandHelp(const Command& command) {
  // The texts go in as arguments and not as the format, so a percent sign in them is printed as it
  // stands: the help of unpack has "%XX" in it. In a usage of several lines, the later lines begin
  // with seven spaces, the width of "Usage: ", which puts them under "quavette".
  std::printf("Usage: quavette %.*s %.*s\n\n%.*s", static_cast<int>(command.name.size()), command.name.data(),
              static_cast<int>(command.usage.size()), command.usage.data(), static_cast<int>(command.help.size()),
              command.help.data());
  // The usage text itself decides whether the time rule is shown: convert and play have "--start
  // TIME" in theirs, and no other row has the word. A new command that takes a time must therefore
  // write TIME in its usage, as a mention in its help alone is not seen. The search is for a
  // substring, so an argument called TIMEOUT would bring up the rule too.
  if (command.usage.find("TIME") != std::string_view::npos) {
    // kTimeHelp begins with a line break, which makes the blank line between the command's own
    // help and the rule.
    std::printf("%.*s", static_cast<int>(kTimeHelp.size()), kTimeHelp.data());
  }
}

// Prints and returns, without ending the process or choosing a status: the caller still has to
// return kExitFailure or, through UsageError, kExitUsage.
void Error(std::string_view text) {
  // Callers pass names and arguments raw, since the whole text is escaped here. The copy is also a
  // std::string, which has the closing null that the %s below needs and a string_view does not
  // promise. The line break that ends the message is in the format, outside the escaped text; one
  // put at the end of the text by a caller would be shown as an escape.
  const std::string shown = byteio::EscapeControls(text);
  std::fprintf(stderr, "quavette: %s\n", shown.c_str());
}

// Returns the status so that a command can refuse its arguments in one statement. For instance,
// UsageError("copy", "no SOURCE") prints "quavette: no SOURCE", then "Usage: quavette copy SOURCE
// DESTINATION [--force]", and gives 2.
int UsageError(std::string_view command, std::string_view text) {
  // The reason comes first and the usage after it, so the usage reads as the answer to what went
  // wrong.
  Error(text);
  // With a name that is not in the table there is no usage to show: the message stands alone and
  // the status is still kExitUsage.
  if (const Command* c = FindCommand(command)) {
    // Printed directly and not through Error, which would turn the line breaks in the usages of
    // convert, play and set into escapes. The text comes from the table and not from the user, so
    // it needs no escaping. The longer help is left out here.
    std::fprintf(stderr, "Usage: quavette %.*s %.*s\n", static_cast<int>(c->name.size()),
                 c->name.data(), static_cast<int>(c->usage.size()), c->usage.data());
  }
  return kExitUsage;
}

}  // namespace cli
