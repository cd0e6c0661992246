// A new folder made whole or not at all: its files are written into a
// hidden folder beside the target, which takes the target's name only once
// complete. Until then a failure, a return without Publish or a termination
// signal removes the hidden folder and every file in it, so no half-made
// folder is ever seen under the target's name.
#pragma once

#include <expected>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "filesafe/temporaries.h"

namespace filesafe {

class NewFolder {
 public:
  // The hidden folder beside path, or why it cannot be made; "already
  // exists" when anything stands at path (never replaced, not even an
  // empty folder).
  static std::expected<NewFolder, std::string> Begin(const std::string& path);

  NewFolder(NewFolder&&) noexcept = default;
  NewFolder& operator=(NewFolder&&) = delete;
  ~NewFolder();

  // Where the files go until Publish.
  const std::string& WorkPath() const { return work_; }

  // Writes a new file called name (a bare name) into the folder; it never
  // replaces one. On failure nothing of it is left, and the reason is the
  // system's ("No space left on device").
  std::expected<void, std::string> AddFile(const std::string& name, std::span<const std::uint8_t> bytes) const;

  // Gives the complete folder the target's name, only if nothing stands
  // there at that moment (where the file system cannot rename without
  // replacing, an empty folder made exclusively there is renamed over).
  // On failure the hidden folder is removed. The reason follows the path.
  std::expected<void, std::string> Publish();

 private:
  NewFolder(std::string target, std::string work, std::unique_ptr<PendingName> pending)
      : target_(std::move(target)), work_(std::move(work)), pending_(std::move(pending)) {}
  void Discard();

  std::string target_;
  std::string work_;
  std::unique_ptr<PendingName> pending_;  // null once published or removed
};

}  // namespace filesafe
