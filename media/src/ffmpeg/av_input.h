// Opening a file with libavformat, from disk or from memory, finding its
// sound track (the first audio stream) and opening a decoder for it; FFmpeg's
// error codes become ours here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_owners.h"
#include "media/sound_movie.h"
#include "memory_reader.h"

namespace media {

// Where a file's bytes come from: the file at path, or, when bytes is set,
// those bytes (a file made in memory), which every reader of them shares.
struct MediaInput {
  std::string path;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// Our result for an FFmpeg error: file-system errors keep their meaning,
// anything else becomes `otherwise`.
OSErr FromAvError(int averror, OSErr otherwise);

// Opens path for demuxing and reads its stream information. noErr; the codes
// of CheckReadableFile; noMovieFound when no demuxer recognises the file.
OSErr OpenInput(const std::string& path, av::FormatContextPtr& input);

// The same for either kind of input. For bytes in memory, reader gets what the
// demuxer reads through: it must outlive input, so release input first.
// memFullErr when the reader cannot be made.
OSErr OpenInput(const MediaInput& from, std::unique_ptr<MemoryReader>& reader, av::FormatContextPtr& input);

// Index of the first audio stream, or -1. Cover pictures are video streams
// and so never taken.
int FirstAudioStream(const AVFormatContext& input);

// Opens a decoder for the stream, with frame and slice threads where the
// decoder has them. invalidMedia when no decoder takes the stream.
OSErr OpenDecoder(const AVStream& stream, av::CodecContextPtr& decoder);

}  // namespace media
