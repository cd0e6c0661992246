// The length counts of the files measured in this process, kept so that
// opening an unchanged file again does not count it again.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "av_input.h"
#include "length_count.h"

namespace media {

// The counts of files already measured in this process, so that opening the
// same unchanged file again (Play after the length query of a load, Save
// after Play) does not read it all again: an hour of MP3 takes a few hundred
// milliseconds to count, and Play must start at once. A file is the same
// while its identity, size and change time are.
class CountCache {
 public:
  struct Key {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changedNs = 0;
    bool byDecoding = false;
    bool operator==(const Key&) const = default;
  };

  static std::optional<Key> KeyOf(const MediaInput& from, bool byDecoding) {
    struct stat st {};
    if (from.bytes || from.path.empty()) return std::nullopt;
    // A file already open is known by what it is, whatever the path names now.
    const int got = from.file ? ::fstat(from.file->fd.Get(), &st) : ::stat(from.path.c_str(), &st);
    if (got != 0) return std::nullopt;
    return Key{from.path,
               st.st_dev,
               st.st_ino,
               st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
               byDecoding};
  }

  std::optional<LengthCount> Find(const Key& key) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, count] : entries_) {
      if (k == key) return count;
    }
    return std::nullopt;
  }

  void Keep(Key key, const LengthCount& count) {
    std::lock_guard lock(mutex_);
    if (entries_.size() == kEntries) entries_.pop_front();
    entries_.emplace_back(std::move(key), count);
  }

 private:
  static constexpr std::size_t kEntries = 8;
  std::mutex mutex_;
  std::deque<std::pair<Key, LengthCount>> entries_;
};

// The cache of this process.
CountCache& Counts();

}  // namespace media
