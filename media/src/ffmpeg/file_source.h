// The FFmpeg route of a movie over a file already open and checked: its
// first audio stream as a decoded source, measured when it is opened, read
// through that descriptor alone however often the source starts over.
#pragma once

#include <memory>
#include <string>

#include "filesafe/regular_file.h"
#include "media/decoded_source.h"

namespace media {

// The source, or why there is none (as for OpenDecodedSource); stillImage
// tells a file without an audio stream whose demuxer holds a still picture.
struct FileTrack {
  MediaResult<std::unique_ptr<SoundSource>> source;
  bool stillImage = false;
};

// Opens the file at path, open as `file`, through FFmpeg. path only names the
// file to FFmpeg (its demuxer is probed by name as well as content).
FileTrack OpenFileTrack(const std::string& path, std::shared_ptr<const filesafe::OpenedFile> file,
                        const DecodeOptions& options = {});

}  // namespace media
