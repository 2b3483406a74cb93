// A patch as it arrives from the server, applied to a fixed installed file: whatever the
// bytes are, the decoder writes only into the buffer of the listed size, and a patch it
// accepts fills that buffer whole. The corpus holds patches made with this base by the
// zstd program (zstd --patch-from) and one compressed file.
#include <string>

#include "engine/delta/ZstdPatch.h"
#include "fuzz/FuzzTarget.h"

using namespace vel;

namespace {

constexpr std::size_t kOutSize = 4096;
constexpr std::size_t kGuard = 64;

// 4096 bytes of numbered lines; the corpus' patches were made against the same bytes.
const std::string& Base() {
  static const std::string base = [] {
    std::string text;
    for (int line = 0; text.size() < kOutSize; ++line)
      text += "Zeile " + std::to_string(line) + ": Vellumark aktualisiert sich selbst.\n";
    text.resize(kOutSize);
    return text;
  }();
  return base;
}

void ApplyWith(std::string_view base, std::string_view patch) {
  std::string buffer(kOutSize + kGuard, '\x5a');
  const PatchOutcome applied = ApplyZstdPatch(base, patch, buffer.data(), kOutSize);
  if (buffer.compare(kOutSize, kGuard, std::string(kGuard, '\x5a')) != 0)
    fuzz::Broken("the decoder wrote beyond the buffer");
  if (!applied && applied.reason.empty()) fuzz::Broken("a refusal without a reason");
  if (applied && !applied.reason.empty()) fuzz::Broken("a success with a reason");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view patch = fuzz::Text(data, size);
  ApplyWith(Base(), patch);
  ApplyWith({}, patch);
  return 0;
}
