#pragma once
// The information text shown with an offered update, made fit for the one-line
// Info value: every line break becomes "#NL#", which the wizard turns back into one.

#include <filesystem>
#include <string>

namespace vel::publish {

// Plain text or RTF (taken as it is; the wizard decides by trying RTF first). Line
// breaks of any convention ("\r\n", "\n", "\r") become "#NL#"; a UTF-8 byte order mark
// and the blanks and line breaks at both ends are dropped, as the reader would drop
// blanks. Throws std::runtime_error when the file cannot be read, is empty, holds a
// NUL character, or would lose its enclosing quotes to the reader.
std::string InfoValueFromText(std::string text);
std::string InfoValueFromFile(const std::filesystem::path& file);

}  // namespace vel::publish
