// One owner for the objects of the C libraries that media/ wraps: a
// unique_ptr whose deleter calls the library's own release function. FFmpeg's
// release functions take the address of the pointer (and null it); FluidSynth's
// and SDL's take the pointer; the deleter calls either kind.
#pragma once

#include <memory>
#include <type_traits>

namespace media {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* object) const {
    if constexpr (std::is_invocable_v<decltype(Release), T**>)
      Release(&object);
    else
      Release(object);
  }
};

template <typename T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace media
