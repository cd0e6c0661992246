#include "av_input.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

#include "movie/file_check.h"

namespace media {

OSErr FromAvError(int averror, OSErr otherwise) {
  if (averror == AVERROR(ENOENT) || averror == AVERROR(ENOTDIR)) return fnfErr;
  if (averror == AVERROR(EISDIR)) return paramErr;
  if (averror == AVERROR(EACCES) || averror == AVERROR(EPERM) || averror == AVERROR(EIO)) return ioErr;
  if (averror == AVERROR(ENOMEM)) return memFullErr;
  return otherwise;
}

std::string AvErrorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

namespace {

void SetWhy(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

// Opens the demuxer on a context made by the caller (with its pb set for
// bytes in memory) and reads the stream information.
OSErr OpenPrepared(av::FormatContextPtr context, const char* url, av::FormatContextPtr& input, std::string* why) {
  // avformat_open_input takes the context over: on failure it frees it and
  // nulls the pointer, on success it hands it back open. So the owner lets go
  // of it for the call and takes it back only when it comes back.
  AVFormatContext* raw = context.release();
  const int rc = avformat_open_input(&raw, url, nullptr, nullptr);
  if (rc < 0) {
    SetWhy(why, AvErrorText(rc));
    return FromAvError(rc, noMovieFound);
  }
  input.reset(raw);

  // Without stream information some codec parameters stay unset; a failure
  // here still leaves the streams the header declared, so it is not fatal.
  avformat_find_stream_info(input.get(), nullptr);
  return noErr;
}

}  // namespace

OSErr OpenInput(const std::string& path, av::FormatContextPtr& input, std::string* why) {
  input.reset();
  if (const OSErr err = CheckReadableFile(path); err != noErr) return err;
  av::FormatContextPtr context(avformat_alloc_context());
  if (!context) return memFullErr;
  return OpenPrepared(std::move(context), path.c_str(), input, why);
}

OSErr OpenInput(const MediaInput& from, std::unique_ptr<MemoryReader>& reader, av::FormatContextPtr& input,
                std::string* why) {
  input.reset();
  reader.reset();
  if (!from.bytes) return OpenInput(from.path, input, why);

  auto made = MemoryReader::Create(from.bytes);
  av::FormatContextPtr context(avformat_alloc_context());
  if (!made || !context) return memFullErr;
  // A pb set before the opening marks the I/O as the caller's: closing the
  // demuxer leaves it open, and the reader frees it.
  context->pb = made->Context();
  // Nothing in memory is probed by its name: the demuxer is found by content.
  const OSErr err = OpenPrepared(std::move(context), "", input, why);
  if (err == noErr) reader = std::move(made);
  return err;
}

int FirstAudioStream(const AVFormatContext& input) {
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVStream* stream = input.streams[i];
    if (stream != nullptr && stream->codecpar != nullptr &&
        stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      return static_cast<int>(i);
  }
  return -1;
}

OSErr OpenDecoder(const AVStream& stream, av::CodecContextPtr& decoder, std::string* why, int threads) {
  decoder.reset();
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) {
    SetWhy(why, stream.codecpar->codec_id == AV_CODEC_ID_NONE
                    ? std::string("FFmpeg does not know how the sound is coded")
                    : std::string("FFmpeg has no decoder for ") + avcodec_get_name(stream.codecpar->codec_id));
    return invalidMedia;
  }
  av::CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return memFullErr;
  if (const int rc = avcodec_parameters_to_context(context.get(), stream.codecpar); rc < 0) {
    SetWhy(why, AvErrorText(rc));
    return invalidMedia;
  }
  // The decoder moves timestamps (skipped samples) in the packets' time base.
  context->pkt_timebase = stream.time_base;
  // 0 lets FFmpeg pick one thread per core; FLAC decodes frames in parallel.
  context->thread_count = threads;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  const int rc = avcodec_open2(context.get(), codec, nullptr);
  if (rc < 0) {
    SetWhy(why, AvErrorText(rc));
    return FromAvError(rc, invalidMedia) == memFullErr ? memFullErr : invalidMedia;
  }
  decoder = std::move(context);
  return noErr;
}

}  // namespace media
