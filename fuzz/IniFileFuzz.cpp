// The INI reader on any text: sections, keys and values within the reader's limits.
#include "engine/IniFile.h"
#include "fuzz/FuzzTarget.h"

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const IniFile ini = IniFile::Parse(fuzz::Text(data, size));
  for (const char* section : {"General", "UpdateFiles", "general", ""}) {
    std::size_t listed = 0;
    for (const std::string& key : ini.ReadSection(section)) {
      // The extra one counts a separator or terminator per name, so the keys "ab" and "c" come to
      // 5 against the limit.
      listed += key.size() + 1;
      if (key.empty()) fuzz::Broken("an empty key name is listed");
      if (ini.ReadString(section, key).size() > IniFile::kMaxValueChars)
        fuzz::Broken("a value is longer than the reader returns");
    }
    if (listed > IniFile::kMaxKeyListChars) fuzz::Broken("the key list is longer than its buffer");
    ini.KeyListTruncated(section);
    if (!ini.ReadString(section, "").empty()) fuzz::Broken("an empty key name reads as a value");
  }
  // Asked for directly as well, because the loop looks up only names that ReadSection lists; here
  // the key may be missing, and the limit must hold all the same.
  if (ini.ReadString("General", "CurrentVersion").size() > IniFile::kMaxValueChars)
    fuzz::Broken("a value is longer than the reader returns");
  return 0;
}
