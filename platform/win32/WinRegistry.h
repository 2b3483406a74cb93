#pragma once
// A string value under HKEY_LOCAL_MACHINE, read from the 32-bit view of the registry
// (where a 32-bit installer of the product writes it on 64-bit Windows).

#include <optional>
#include <string>

namespace vel {

// Text of a REG_SZ or REG_EXPAND_SZ value up to its first NUL, unexpanded; nothing when
// the key or the value is missing. Any other type throws
// std::runtime_error("Ungültiger Datentyp für '<valueName>'"). Never creates the key.
std::optional<std::string> ReadMachineRegistryString(const std::string& key,
                                                     const std::string& valueName);

}  // namespace vel
