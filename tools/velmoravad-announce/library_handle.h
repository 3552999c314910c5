// Owner of one handle a C library made (a resampler, a meter, FFmpeg's
// contexts, a module), freed once with the library's own function: Free(handle),
// or Free(&handle) where it takes the handle's address.
//
// Threading and lifetime: as the library's handle; move-only.
#pragma once

#include <memory>
#include <type_traits>

namespace velmoravad {

template <auto Free>
struct FreeWith {
  template <class Handle>
  void operator()(Handle* handle) const {
    if constexpr (std::is_invocable_v<decltype(Free), Handle*>) {
      Free(handle);
    } else {
      Free(&handle);
    }
  }
};

template <class Handle, auto Free>
using LibraryHandle = std::unique_ptr<Handle, FreeWith<Free>>;

}  // namespace velmoravad
