// quavette set: edits a Palm database's header in place, keeping every chunk
// and block as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "args.h"
#include "attribute_names.h"
#include "command.h"
#include "palm_file.h"
#include "palmdb/palm_database.h"
#include "write_policy.h"

namespace cli {

namespace {

bool PrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// "backup,hidden" as bits; "none" or "" as none. nullopt with why for a name
// not in the list, or an empty one ("backup," and ",backup" alike).
std::optional<std::uint16_t> ParseAttributes(std::string_view list, std::string& why) {
  std::uint16_t bits = 0;
  if (list == "none" || list.empty()) return bits;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name.empty()) {
      why = "an empty name between commas";
      return std::nullopt;
    }
    const std::optional<std::uint16_t> bit = AttributeBit(name);
    if (!bit) {
      why = std::string(1, '\'').append(name).append("' is not an attribute");
      return std::nullopt;
    }
    bits = static_cast<std::uint16_t>(bits | *bit);
    if (comma == std::string_view::npos) return bits;
    list = list.substr(comma + 1);
  }
}

// No one may write the file: its owner made it read-only.
bool ReadOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0);
}

// A code of exactly four printable ASCII characters, or why not.
std::optional<std::string> CodeProblem(std::string_view code) {
  if (code.size() == 4 && PrintableAscii(code)) return std::nullopt;
  std::string why = "'";
  why.append(code);
  why += "' is not a code of four letters, digits or signs (printable ASCII)";
  return why;
}

}  // namespace

int RunSet(std::span<const std::string> args) {
  std::string error;
  const auto parsed = ParseArgs(args, {"--backup", "--no-backup", "--force"},
                                {"--name", "--type", "--creator", "--version", "--attributes"}, error);
  if (!parsed) return UsageError("set", error);
  if (parsed->positional.size() != 1) return UsageError("set", "set takes one DATABASE");
  if (parsed->options.empty() && (parsed->flags.empty() || (parsed->flags.size() == 1 && parsed->Has("--force"))))
    return UsageError("set", "set needs something to change");
  if (parsed->Has("--backup") && parsed->Has("--no-backup"))
    return UsageError("set", "--backup and --no-backup cannot go together");

  // Every value is checked before the database is touched.
  const auto name = parsed->Option("--name");
  if (name && (name->empty() || name->size() > 31 || !PrintableAscii(*name)))
    return UsageError("set", "--name '" + *name + "' must be 1 to 31 printable ASCII characters");
  for (const char* option : {"--type", "--creator"}) {
    if (const auto code = parsed->Option(option)) {
      if (const auto problem = CodeProblem(*code)) return UsageError("set", std::string(option) + " " + *problem);
    }
  }
  std::optional<std::uint16_t> version;
  if (const auto text = parsed->Option("--version")) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (text->empty() || ec != std::errc{} || end != text->data() + text->size() || value > 0xFFFF)
      return UsageError("set", "--version '" + *text + "' is not a whole number from 0 to 65535");
    version = static_cast<std::uint16_t>(value);
  }
  std::optional<std::uint16_t> attributes;
  if (const auto list = parsed->Option("--attributes")) {
    std::string why;
    attributes = ParseAttributes(*list, why);
    if (!attributes) return UsageError("set", "--attributes: " + why);
  }

  const std::string& path = parsed->positional[0];
  std::string why;
  const auto kind = LoadableKind(path, why);
  if (!kind) {
    Error(path + ": " + why);
    return kExitFailure;
  }
  const bool resource = *kind == palmdb::PalmDatabaseKind::Resource;
  if (attributes && ((*attributes & palmdb::dmHdrAttrResDB) != 0) != resource) {
    // The bit tells readers how to read the chunks: it follows the kind.
    Error(path + ": --attributes: a " + (resource ? "resource database keeps resdb" : "record database cannot have resdb"));
    return kExitFailure;
  }
  // The file is replaced by a new one: a file its owner made read-only is
  // replaced only when asked to.
  if (!parsed->Has("--force") && ReadOnly(path)) {
    Error(OutputRefusal(path, "is read-only") + "; use --force to edit it");
    return kExitFailure;
  }
  palmdb::HeaderEdit edit;
  if (name) {
    edit.nameField.emplace();
    std::copy(name->begin(), name->end(), edit.nameField->begin());
  }
  if (const auto type = parsed->Option("--type")) edit.type = palmdb::FourCharToCode(*type);
  if (const auto creator = parsed->Option("--creator")) edit.creator = palmdb::FourCharToCode(*creator);
  edit.version = version;
  edit.attributes = attributes;
  if (parsed->Has("--backup")) edit.setBits = palmdb::dmHdrAttrBackup;
  if (parsed->Has("--no-backup")) edit.clearBits = palmdb::dmHdrAttrBackup;
  if (auto edited = palmdb::PalmDatabase::EditHeader(path, *kind, edit); !edited) {
    Error(WriteFailure(path, edited.error()));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace cli
