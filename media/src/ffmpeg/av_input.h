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

// FFmpeg's own sentence for one of its error codes (av_strerror).
std::string AvErrorText(int averror);

// Opens path for demuxing and reads its stream information. noErr; the codes
// of CheckReadableFile; noMovieFound when no demuxer recognises the file.
// why, if given, gets FFmpeg's own text when FFmpeg refused the file.
OSErr OpenInput(const std::string& path, av::FormatContextPtr& input, std::string* why = nullptr);

// The same for either kind of input. For bytes in memory, reader gets what the
// demuxer reads through: it must outlive input, so release input first.
// memFullErr when the reader cannot be made.
OSErr OpenInput(const MediaInput& from, std::unique_ptr<MemoryReader>& reader, av::FormatContextPtr& input,
                std::string* why = nullptr);

// Index of the first audio stream, or -1. Cover pictures are video streams
// and so never taken.
int FirstAudioStream(const AVFormatContext& input);

// Opens a decoder for the stream, with frame and slice threads where the
// decoder has them: `threads` of them, or with 0 as many as FFmpeg picks (one
// a core); 1 decodes on the caller's thread alone. invalidMedia when no
// decoder takes the stream; why, if given, then says so, in FFmpeg's words
// where FFmpeg refused it.
OSErr OpenDecoder(const AVStream& stream, av::CodecContextPtr& decoder, std::string* why = nullptr, int threads = 0);

}  // namespace media
