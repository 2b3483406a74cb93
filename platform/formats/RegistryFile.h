#pragma once
// A read-only stand-in for HKEY_LOCAL_MACHINE: a file in the registry export text format
// ("REGEDIT4" or "Windows Registry Editor Version 5.00"). Key and value names compare
// without regard to case. The file is /etc/vellumark/registry.reg unless the environment
// variable VELLUMARK_REGISTRY names another.

#include <optional>
#include <string>

namespace vel {

// The file consulted for HKEY_LOCAL_MACHINE.
std::string RegistryFilePath();

// The string value valueName ("" or "@": the default value) of HKEY_LOCAL_MACHINE\key in
// the export text; nothing when the key or value is missing. A string or expandable
// string gives its text up to the first NUL, unexpanded, in UTF-8. Any other type throws
// std::runtime_error("Ungültiger Datentyp für '<valueName>'").
std::optional<std::string> FindRegistryString(const std::string& exportText,
                                              const std::string& key,
                                              const std::string& valueName);

// The same, read from the file at path; a missing or unreadable file gives nothing.
std::optional<std::string> ReadRegistryFileString(const std::string& path, const std::string& key,
                                                  const std::string& valueName);

}  // namespace vel
