// A shared library loaded when first needed rather than with the program.
// SDL (playing) and FluidSynth (music) bring in dozens of libraries of their
// own; linked with the program, every command and every batch would spend
// about a quarter of its start-up mapping and relocating them, used or not.
#pragma once

#include <dlfcn.h>

#include <expected>
#include <string>

namespace media {

class SharedLibrary {
 public:
  // Loads the library by its soname, or says why it cannot be.
  std::expected<void, std::string> Open(const char* soname);

  // Points fn at the library's function called name, which must have fn's
  // type, or says that the library lacks it.
  template <typename Fn>
  std::expected<void, std::string> Bind(const char* name, Fn*& fn) const {
    void* symbol = handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
    if (symbol == nullptr) return std::unexpected(soname_ + " lacks " + name);
    fn = reinterpret_cast<Fn*>(symbol);
    return {};
  }

 private:
  // Never closed: callbacks and objects of the library may live until the
  // process ends.
  void* handle_ = nullptr;
  std::string soname_;
};

// Binds functions one after another, stopping at the first that the library
// lacks: Binding(lib)("f", api.f)("g", api.g).Result().
class Binding {
 public:
  explicit Binding(const SharedLibrary& lib) : lib_(lib) {}
  template <typename Fn>
  Binding& operator()(const char* name, Fn*& fn) {
    if (result_) result_ = lib_.Bind(name, fn);
    return *this;
  }
  std::expected<void, std::string> Result() const { return result_; }

 private:
  const SharedLibrary& lib_;
  std::expected<void, std::string> result_;
};

// A library's functions gathered in Api, for a static that loads them once
// per process: bindAll(lib, api) binds each, or says why the first that
// could not be was not.
template <typename Api>
class BoundApi {
 public:
  template <typename BindAll>
  BoundApi(const char* soname, BindAll bindAll) {
    SharedLibrary lib;
    bound_ = lib.Open(soname);
    if (bound_) bound_ = bindAll(lib, api_);
  }

  // The functions, or why they could not be loaded.
  std::expected<const Api*, std::string> Get() const {
    if (!bound_) return std::unexpected(bound_.error());
    return &api_;
  }

 private:
  Api api_{};
  std::expected<void, std::string> bound_;
};

}  // namespace media
