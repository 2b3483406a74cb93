// The ELF version-note reader on any file.
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"
#include "platform/formats/BinaryReader.h"
#include "platform/formats/ElfVersion.h"

using namespace vel;

// The read's result is dropped: a refusal is as good as a version here, and only a crash or hang
// counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BinaryReader file(fuzz::MemoryFile(data, size));
  if (!file.ok()) fuzz::Broken("memory file not readable");
  ReadElfFileVersion(file);
  return 0;
}
