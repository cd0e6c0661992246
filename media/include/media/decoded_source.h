// Sound sources over FFmpeg: a file on disk, or a file held in memory,
// decoded from its first audio stream and measured to the exact frame when it
// is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sound_source.h"

namespace media {

struct DecodeOptions {
  // Count the frames by decoding every packet, even where the packets tell
  // their sample counts (slower; it checks the fast count).
  bool countByDecoding = false;
};

// Opens path with FFmpeg and takes its first audio stream as the source.
// Results: noErr; fnfErr, paramErr or ioErr when the file cannot be opened;
// noMovieFound when FFmpeg does not recognise it; invalidTrack when it has no
// audio stream; invalidMedia when its audio stream cannot be decoded. Where
// FFmpeg refused the file or its decoder, the reason is FFmpeg's own text.
MediaResult<std::unique_ptr<SoundSource>> OpenDecodedSource(const std::string& path,
                                                            const DecodeOptions& options = {});

// The same for a file held in memory, which the source keeps (a file made on
// the fly, such as a Mac sound wrapped as AIFF-C). The demuxer is found by
// content alone. noMovieFound, invalidTrack and invalidMedia as above;
// memFullErr when FFmpeg cannot allocate its reader.
MediaResult<std::unique_ptr<SoundSource>> OpenDecodedSourceFromMemory(std::vector<std::uint8_t> bytes,
                                                                      const DecodeOptions& options = {});

}  // namespace media
