#pragma once
// The entry points every fuzz target defines (libFuzzer's), and the helpers they share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional: runs once before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace vel::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every occurrence of separator (empty pieces kept).
std::vector<std::string> SplitInput(std::string_view text, char separator);

// Stops the run loudly: a broken promise of the code under test is a finding like a crash.
[[noreturn]] void Broken(const char* what);

}  // namespace vel::fuzz
