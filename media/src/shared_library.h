// A shared library loaded when first needed rather than with the program.
// SDL (playing) and FluidSynth (music) bring in dozens of libraries of their
// own; linked with the program, every command and every batch would spend
// about a quarter of its start-up mapping and relocating them, used or not.
#pragma once

#include <dlfcn.h>

#include <string>

namespace media {

class SharedLibrary {
 public:
  // Loads the library by its soname; false with why when it cannot be.
  bool Open(const char* soname, std::string& why);

  // Points fn at the library's function called name, which must have fn's
  // type; false with why when the library lacks it.
  template <typename Fn>
  bool Bind(const char* name, Fn*& fn, std::string& why) const {
    void* symbol = handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
    if (symbol == nullptr) {
      why = soname_ + " lacks " + name;
      return false;
    }
    fn = reinterpret_cast<Fn*>(symbol);
    return true;
  }

 private:
  // Never closed: callbacks and objects of the library may live until the
  // process ends.
  void* handle_ = nullptr;
  std::string soname_;
};

// A library's functions gathered in Api, for a static that loads them once
// per process: bindAll(lib, api, why) binds each and says whether all were.
template <typename Api>
class BoundApi {
 public:
  template <typename BindAll>
  BoundApi(const char* soname, BindAll bindAll) {
    SharedLibrary lib;
    ok_ = lib.Open(soname, why_) && bindAll(lib, api_, why_);
  }

  // The functions; nullptr with why set (when given) if they could not be
  // loaded.
  const Api* Get(std::string* why) const {
    if (!ok_ && why != nullptr) *why = why_;
    return ok_ ? &api_ : nullptr;
  }

 private:
  Api api_{};
  std::string why_;
  bool ok_ = false;
};

}  // namespace media
