#include "media/still_image.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "av_input.h"

namespace media {
namespace {

// Packets read at most to tell a single picture from a moving one.
constexpr int kMaxPacketsToRead = 64;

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

bool IsStillImage(const std::string& path) {
  av::FormatContextPtr input;
  if (OpenInput(path, input) != noErr) return false;
  if (FirstAudioStream(*input) >= 0) return false;

  // The single-picture demuxers: one per picture format ("png_pipe", ...)
  // and the one for numbered picture files.
  const std::string_view demuxer = input->iformat->name;
  if (demuxer == "image2" || demuxer.ends_with("_pipe")) return true;

  // Otherwise a lone video stream in a picture codec with a single frame.
  // A GIF is a picture even when it moves.
  int video = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (video >= 0) return false;
    video = static_cast<int>(i);
  }
  if (video < 0) return false;
  const AVStream& stream = *input->streams[video];
  if (!IsPictureCodec(stream.codecpar->codec_id)) return false;
  if (stream.codecpar->codec_id == AV_CODEC_ID_GIF || stream.nb_frames == 1) return true;

  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  int frames = 0;
  for (int i = 0; i < kMaxPacketsToRead && av_read_frame(input.get(), packet.get()) >= 0; ++i) {
    if (packet->stream_index == video) ++frames;
    av_packet_unref(packet.get());
    if (frames > 1) return false;
  }
  return frames == 1;
}

}  // namespace media
