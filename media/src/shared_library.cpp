#include "shared_library.h"

namespace media {

bool SharedLibrary::Open(const char* soname, std::string& why) {
  soname_ = soname;
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = ::dlerror();
    why = error != nullptr ? error : soname_ + " cannot be loaded";
    return false;
  }
  return true;
}

}  // namespace media
