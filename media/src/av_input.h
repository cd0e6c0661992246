// Opening a file with libavformat, finding its sound track (the first audio
// stream) and opening a decoder for it; FFmpeg's error codes become ours here.
#pragma once

#include <string>

#include "av_owners.h"
#include "media/sound_movie.h"

namespace media {

// Our result for an FFmpeg error: file-system errors keep their meaning,
// anything else becomes `otherwise`.
OSErr FromAvError(int averror, OSErr otherwise);

// Opens path for demuxing and reads its stream information. noErr; the codes
// of CheckReadableFile; noMovieFound when no demuxer recognises the file.
OSErr OpenInput(const std::string& path, av::FormatContextPtr& input);

// Index of the first audio stream, or -1. Cover pictures are video streams
// and so never taken.
int FirstAudioStream(const AVFormatContext& input);

// Opens a decoder for the stream, with frame and slice threads where the
// decoder has them. invalidMedia when no decoder takes the stream.
OSErr OpenDecoder(const AVStream& stream, av::CodecContextPtr& decoder);

}  // namespace media
