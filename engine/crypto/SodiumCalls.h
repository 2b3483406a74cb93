#pragma once
// What every file that calls libsodium needs first: the library made ready once, and
// text seen as the bytes libsodium takes. Shared by the engine's checking half and the
// publisher's signing half, so that both start the library the same way.

#include <sodium.h>

#include <stdexcept>
#include <string_view>

namespace vel::crypto {

// sodium_init is idempotent and thread-safe; it picks the fastest implementations.
inline void SodiumReady() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium kann nicht initialisiert werden");
}

inline const unsigned char* SodiumBytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace vel::crypto
