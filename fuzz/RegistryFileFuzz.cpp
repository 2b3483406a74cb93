// The registry export reader on any text. The first line names the key, the second the
// value; the rest is the export file.
#include <stdexcept>

#include "fuzz/FuzzTarget.h"
#include "platform/formats/RegistryFile.h"

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);
  auto line = [&text] {
    const std::size_t end = text.find('\n');
    const std::string_view first = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return std::string(first);
  };
  const std::string key = line();
  const std::string value = line();
  for (const auto& [k, v] : {std::pair{key, value}, std::pair{std::string("Software\\Vellumark"),
                                                            std::string("Branding")}}) {
    try {
      if (const auto found = FindRegistryString(std::string(text), k, v))
        if (found->find('\0') != std::string::npos) fuzz::Broken("a string value holds a NUL");
    } catch (const std::runtime_error&) {
      // a value of another type: the documented answer
    }
  }
  return 0;
}
