// The results of the media layer: 16-bit codes, 0 for success, each with a
// short English sentence for the messages of the command line.
#pragma once

#include <cstdint>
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

// A short English sentence for a result code, for messages of the command line.
std::string_view ResultText(OSErr result);

}  // namespace media
