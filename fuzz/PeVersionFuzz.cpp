// The PE version-resource reader on any file.
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"
#include "platform/formats/BinaryReader.h"
#include "platform/formats/PeVersion.h"

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BinaryReader file(fuzz::MemoryFile(data, size));
  if (!file.ok()) fuzz::Broken("memory file not readable");
  // The version found, or the lack of one, is not checked; the target only requires that the
  // reader returns on such bytes.
  ReadPeFileVersion(file);
  return 0;
}
