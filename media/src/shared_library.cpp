/*
 * Opens a library with dlopen and reports a failure as dlerror's text, or as a message naming the
 * library.
 */
#include "shared_library.h"

namespace media {

std::expected<void, std::string> SharedLibrary::Open(const char* soname) {
  soname_ = soname;
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = ::dlerror();
    return std::unexpected(error != nullptr ? std::string(error) : soname_ + " cannot be loaded");
  }
  return {};
}

}  // namespace media
