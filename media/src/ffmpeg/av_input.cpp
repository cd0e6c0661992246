#include "av_input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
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

// Packets read at most to tell a single picture from a moving one.
constexpr int kMaxPacketsToRead = 64;

// The protocols a demuxer may open further files by (a playlist's parts),
// as for a file that libavformat opens itself: its file protocol's list.
constexpr const char* kFileProtocols = "file,crypto,data";

// Opens the demuxer on a context made by the caller (with its pb set for
// bytes in memory or a file already open) and reads the stream information.
MediaResult<av::FormatContextPtr> OpenPrepared(av::FormatContextPtr context, const char* url) {
  // avformat_open_input takes the context over: on failure it frees it and
  // nulls the pointer, on success it hands it back open. So the owner lets go
  // of it for the call and takes it back only when it comes back.
  AVFormatContext* raw = context.release();
  const int rc = avformat_open_input(&raw, url, nullptr, nullptr);
  if (rc < 0) return std::unexpected(MediaError{FromAvError(rc, noMovieFound), AvErrorText(rc)});
  av::FormatContextPtr input(raw);

  // Without stream information some codec parameters stay unset; a failure
  // here still leaves the streams the header declared, so it is not fatal.
  avformat_find_stream_info(input.get(), nullptr);
  return input;
}

MediaResult<av::FormatContextPtr> OpenByPath(const std::string& path) {
  av::FormatContextPtr context(avformat_alloc_context());
  if (!context) return std::unexpected(MediaError{memFullErr, {}});
  return OpenPrepared(std::move(context), path.c_str());
}

// Whether libavformat, given path, would read the file through its file
// protocol: a path it takes for another protocol's address ("name:...") is
// not, nor one that a demuxer opening files of its own takes by its name
// alone (numbered pictures). Those are opened by path as before, so that a
// file already open changes nothing of what FFmpeg decides.
bool ReadsAsFile(const std::string& path) {
  const char* protocol = avio_find_protocol_name(path.c_str());
  if (protocol == nullptr || std::string_view(protocol) != "file") return false;
  // The probe libavformat runs first when it opens a path itself.
  AVProbeData byName{};
  byName.filename = path.c_str();
  int score = AVPROBE_SCORE_RETRY;
  return av_probe_input_format2(&byName, 0, &score) == nullptr;
}

bool IsPictureCodec(AVCodecID id) {
  static constexpr std::array kCodecs = {
      AV_CODEC_ID_PNG,     AV_CODEC_ID_APNG,   AV_CODEC_ID_MJPEG,  AV_CODEC_ID_GIF,    AV_CODEC_ID_BMP,
      AV_CODEC_ID_TIFF,    AV_CODEC_ID_WEBP,   AV_CODEC_ID_JPEG2000, AV_CODEC_ID_JPEGLS, AV_CODEC_ID_JPEGXL,
      AV_CODEC_ID_PPM,     AV_CODEC_ID_PGM,    AV_CODEC_ID_PBM,    AV_CODEC_ID_PAM,    AV_CODEC_ID_TARGA,
      AV_CODEC_ID_SGI,     AV_CODEC_ID_PCX,    AV_CODEC_ID_QOI,    AV_CODEC_ID_SUNRAST, AV_CODEC_ID_XBM,
      AV_CODEC_ID_XPM,     AV_CODEC_ID_PSD,    AV_CODEC_ID_DDS,    AV_CODEC_ID_EXR,    AV_CODEC_ID_PHOTOCD,
  };
  return std::find(kCodecs.begin(), kCodecs.end(), id) != kCodecs.end();
}

}  // namespace

MediaResult<av::FormatContextPtr> OpenInput(const std::string& path) {
  if (const OSErr err = CheckReadableFile(path); err != noErr) return std::unexpected(MediaError{err, {}});
  return OpenByPath(path);
}

MediaResult<OpenedInput> OpenInput(const MediaInput& from) {
  OpenedInput opened;
  av::FormatContextPtr context;
  const char* url = "";
  if (from.bytes) {
    opened.memory = MemoryReader::Create(from.bytes);
    context.reset(avformat_alloc_context());
    if (!opened.memory || !context) return std::unexpected(MediaError{memFullErr, {}});
    // A pb set before the opening marks the I/O as the caller's: closing the
    // demuxer leaves it open, and the reader frees it.
    context->pb = opened.memory->Context();
    // Nothing in memory is probed by its name: the demuxer is found by content.
  } else if (!from.file) {
    auto input = OpenInput(from.path);
    if (!input) return std::unexpected(std::move(input.error()));
    opened.input = std::move(*input);
    return opened;
  } else if (!ReadsAsFile(from.path)) {
    // Checked when it was opened; FFmpeg opens it by its path.
    auto input = OpenByPath(from.path);
    if (!input) return std::unexpected(std::move(input.error()));
    opened.input = std::move(*input);
    return opened;
  } else {
    opened.file = FileReader::Create(from.file);
    context.reset(avformat_alloc_context());
    if (!opened.file || !context) return std::unexpected(MediaError{memFullErr, {}});
    context->pb = opened.file->Context();
    context->protocol_whitelist = av_strdup(kFileProtocols);
    if (context->protocol_whitelist == nullptr) return std::unexpected(MediaError{memFullErr, {}});
    // The demuxer is probed by the file's name as well as its content, as
    // for a file FFmpeg opens itself.
    url = from.path.c_str();
  }
  auto input = OpenPrepared(std::move(context), url);
  if (!input) return std::unexpected(std::move(input.error()));
  opened.input = std::move(*input);
  return opened;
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

bool HoldsStillPicture(AVFormatContext& input) {
  if (FirstAudioStream(input) >= 0) return false;

  // The single-picture demuxers: one per picture format ("png_pipe", ...)
  // and the one for numbered picture files.
  const std::string_view demuxer = input.iformat->name;
  if (demuxer == "image2" || demuxer.ends_with("_pipe")) return true;

  // Otherwise a lone video stream in a picture codec with a single frame.
  // A GIF is a picture even when it moves.
  int video = -1;
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    if (input.streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (video >= 0) return false;
    video = static_cast<int>(i);
  }
  if (video < 0) return false;
  const AVStream& stream = *input.streams[video];
  if (!IsPictureCodec(stream.codecpar->codec_id)) return false;
  if (stream.codecpar->codec_id == AV_CODEC_ID_GIF || stream.nb_frames == 1) return true;

  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  int frames = 0;
  for (int i = 0; i < kMaxPacketsToRead && av_read_frame(&input, packet.get()) >= 0; ++i) {
    if (packet->stream_index == video) ++frames;
    av_packet_unref(packet.get());
    if (frames > 1) return false;
  }
  return frames == 1;
}

MediaResult<av::CodecContextPtr> OpenDecoder(const AVStream& stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) {
    return std::unexpected(
        MediaError{invalidMedia, stream.codecpar->codec_id == AV_CODEC_ID_NONE
                                     ? std::string("FFmpeg does not know how the sound is coded")
                                     : std::string("FFmpeg has no decoder for ") +
                                           avcodec_get_name(stream.codecpar->codec_id)});
  }
  av::CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return std::unexpected(MediaError{memFullErr, {}});
  if (const int rc = avcodec_parameters_to_context(context.get(), stream.codecpar); rc < 0)
    return std::unexpected(MediaError{invalidMedia, AvErrorText(rc)});
  // The decoder moves timestamps (skipped samples) in the packets' time base.
  context->pkt_timebase = stream.time_base;
  // 0 lets FFmpeg pick one thread per core; FLAC decodes frames in parallel.
  context->thread_count = threads;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  const int rc = avcodec_open2(context.get(), codec, nullptr);
  if (rc < 0) {
    return std::unexpected(
        MediaError{FromAvError(rc, invalidMedia) == memFullErr ? memFullErr : invalidMedia, AvErrorText(rc)});
  }
  return context;
}

}  // namespace media
