// delta_tool: the product's zstd patches from the command line, for bench/delta.py.
//
//   delta_tool make OLD NEW OUT [LEVEL]    the publisher's patch (MakeZstdPatch); OLD may
//                                          be "-" for the compressed whole file
//   delta_tool apply OLD PATCH OUT SIZE    the wizard's decode: OLD and PATCH mapped,
//                                          OUT made new at SIZE bytes and mapped,
//                                          ApplyZstdPatch in one step; prints the
//                                          seconds from mapping to the finished file
//
// Exit 0 on success; otherwise the reason on standard error and exit 1 (2: bad usage).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/delta/ZstdPatch.h"
#include "platform/NativePlatform.h"

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Make(int argc, char** argv) {
  const std::string old = std::string(argv[2]) == "-" ? std::string() : ReadWhole(argv[2]);
  const std::string target = ReadWhole(argv[3]);
  const std::string patch = argc > 5 ? vel::MakeZstdPatch(old, target, std::atoi(argv[5]))
                                     : vel::MakeZstdPatch(old, target);
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(patch.data(), static_cast<std::streamsize>(patch.size()));
  out.close();
  if (!out) throw std::runtime_error(std::string("cannot write ") + argv[4]);
  return 0;
}

int Apply(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  vel::NativePlatform platform;
  vel::FileMapping base;
  const bool noBase = std::string(argv[2]) == "-";
  if (!noBase) {
    base = platform.MapForReading(argv[2]);
    if (!base.result) throw std::runtime_error(argv[2] + (": " + base.result.reason));
  }
  const vel::FileMapping patch = platform.MapForReading(argv[3]);
  if (!patch.result) throw std::runtime_error(argv[3] + (": " + patch.result.reason));
  const std::uint64_t size = std::strtoull(argv[5], nullptr, 10);
  vel::NewFileMapping out = platform.MapNewFile(argv[4], size);
  if (!out.result) throw std::runtime_error(argv[4] + (": " + out.result.reason));
  const std::string_view baseBytes =
      noBase ? std::string_view() : std::string_view(base.map->Data(), base.map->Size());
  const vel::PatchOutcome applied = vel::ApplyZstdPatch(
      baseBytes, std::string_view(patch.map->Data(), patch.map->Size()), out.map->Data(), out.map->Size());
  if (!applied) throw std::runtime_error("apply: " + applied.reason);
  if (const vel::FileResult finished = out.map->Finish(); !finished)
    throw std::runtime_error(argv[4] + (": " + finished.reason));
  std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (!((command == "make" && (argc == 5 || argc == 6)) || (command == "apply" && argc == 6))) {
    std::fprintf(stderr, "usage: delta_tool make OLD|- NEW OUT [LEVEL]\n       delta_tool apply OLD|- PATCH OUT SIZE\n");
    return 2;
  }
  try {
    return command == "make" ? Make(argc, argv) : Apply(argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "delta_tool: %s\n", e.what());
    return 1;
  }
}
