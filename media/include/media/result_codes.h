// The results of the media layer: 16-bit codes, 0 for success, each with a
// short English sentence for the messages of the command line, and the one
// shape in which operations report a failure: the code and, when there is
// more to say than the code does, the reason (FFmpeg's own text where FFmpeg
// reported the failure).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace media {

using OSErr = std::int16_t;

inline constexpr OSErr noErr = 0;
inline constexpr OSErr fnfErr = -43;             // the file does not exist
inline constexpr OSErr ioErr = -36;              // the file cannot be read
inline constexpr OSErr paramErr = -50;           // a folder, or an empty path
inline constexpr OSErr memFullErr = -108;        // out of memory
inline constexpr OSErr invalidMedia = -2008;     // the track found has no media
inline constexpr OSErr invalidTrack = -2009;     // no sound or music track
inline constexpr OSErr noMovieFound = -2048;     // not a file that opens as a movie
inline constexpr OSErr badDataErr = -2050;       // decoding failed before any sound came out
inline constexpr OSErr emptySelection = -2051;   // the span is empty or negative
inline constexpr OSErr writErr = -20;            // the output file cannot be written
inline constexpr OSErr badFormat = -206;         // a Mac sound file whose sound cannot be used
inline constexpr OSErr badDatabase = -2053;      // a Palm sound database of ours that is damaged
inline constexpr OSErr userCanceledErr = -128;   // the caller asked the work to stop

// A short English sentence for a result code, for messages of the command line.
std::string_view ResultText(OSErr result);

// What an operation without a value hands back, and the failure of one with a
// value: code is noErr on success; why says more than the code, or is empty.
// It compares equal to its code, so callers that only look at codes keep
// doing so.
struct MediaError {
  OSErr code = noErr;
  std::string why;

  bool ok() const { return code == noErr; }
  friend bool operator==(const MediaError& error, OSErr code) { return error.code == code; }
};

// A value, or the failure that kept it from being made.
template <class T>
using MediaResult = std::expected<T, MediaError>;

// The code of a result: noErr when it holds a value.
template <class T>
OSErr CodeOf(const MediaResult<T>& result) {
  return result ? noErr : result.error().code;
}

// The failure as one phrase: the code's sentence, then ": " and the reason
// when there is one ("the file is not a sound or movie file that can be
// opened: Invalid data found when processing input").
std::string Describe(const MediaError& error);

}  // namespace media
