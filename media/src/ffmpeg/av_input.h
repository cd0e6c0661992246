// Opening a file with libavformat, from disk or from memory, finding its
// sound track (the first audio stream) and opening a decoder for it; FFmpeg's
// error codes become ours here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av_owners.h"
#include "filesafe/regular_file.h"
#include "file_reader.h"
#include "media/result_codes.h"
#include "memory_reader.h"

namespace media {

// Where a file's bytes come from: the file at path, already open and checked
// when file is set (every demuxer opened on it then reads that descriptor,
// and path only names it to FFmpeg); or, when bytes is set, those bytes (a
// file made in memory), which every reader of them shares.
struct MediaInput {
  std::string path;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const filesafe::OpenedFile> file;
};

// Our result for an FFmpeg error: file-system errors keep their meaning,
// anything else becomes `otherwise`.
OSErr FromAvError(int averror, OSErr otherwise);

// FFmpeg's own sentence for one of its error codes (av_strerror).
std::string AvErrorText(int averror);

// A demuxer open on a file, with the reader it reads through when the file
// is in memory or already open; the reader outlives the demuxer.
struct OpenedInput {
  std::unique_ptr<MemoryReader> memory;
  std::unique_ptr<FileReader> file;
  av::FormatContextPtr input;  // declared last: closed first
};

// Opens path for demuxing and reads its stream information. The codes of
// CheckReadableFile (without a reason); noMovieFound, with FFmpeg's own text,
// when no demuxer recognises the file.
MediaResult<av::FormatContextPtr> OpenInput(const std::string& path);

// The same for any kind of input. A file already open is not checked or
// opened again. memFullErr when the reader cannot be made.
MediaResult<OpenedInput> OpenInput(const MediaInput& from);

// Index of the first audio stream, or -1. Cover pictures are video streams
// and so never taken.
int FirstAudioStream(const AVFormatContext& input);

// True when the demuxer holds a still picture: no audio stream, and either a
// single-picture demuxer or one video stream in a picture codec with one
// frame (a GIF even when it moves). It may read packets of the input.
bool HoldsStillPicture(AVFormatContext& input);

// Opens a decoder for the stream, with frame and slice threads where the
// decoder has them: `threads` of them, or with 0 as many as FFmpeg picks (one
// a core); 1 decodes on the caller's thread alone. invalidMedia when no
// decoder takes the stream, with why in FFmpeg's words where FFmpeg refused
// it.
MediaResult<av::CodecContextPtr> OpenDecoder(const AVStream& stream, int threads = 0);

}  // namespace media
