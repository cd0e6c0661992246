/*
 * Puts result codes into words, alone or joined with the reason a MediaError carries.
 */
#include "media/result_codes.h"

namespace media {

// Each phrase is a string literal, so the returned view stays valid for the whole run.
std::string_view ResultText(OSErr result) {
  switch (result) {
    case noErr: return "no error";
    case fnfErr: return "the file does not exist";
    case ioErr: return "the file cannot be read";
    case paramErr: return "the path does not name a file";
    case memFullErr: return "out of memory";
    case invalidMedia: return "the sound track cannot be decoded";
    case invalidTrack: return "the file has no sound track";
    case noMovieFound: return "the file is not a sound or movie file that can be opened";
    case badDataErr: return "the sound could not be decoded";
    case emptySelection: return "the selection is empty";
    case writErr: return "the output file cannot be written";
    case badFormat: return "the sound in the Mac sound file cannot be used";
    case badDatabase: return "the sound database is damaged";
    case userCanceledErr: return "stopped on request";
    // A new code needs its own case above, or it is reported with this phrase.
    default: return "unknown error";
  }
}

std::string Describe(const MediaError& error) {
  std::string text(ResultText(error.code));
  // With writErr and the reason "disk full" this gives "the output file cannot be written: disk
  // full".
  if (!error.why.empty()) text += ": " + error.why;
  return text;
}

}  // namespace media
