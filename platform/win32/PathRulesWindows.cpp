/*
 * Classifies and respells path strings by Windows rules, without touching the disk or keeping
 * state.
 */
#include "platform/PathRules.h"

namespace vel {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
  // The third character must be no separator: "\\server" passes, "\\\x" does not.
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

std::filesystem::path NativePath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    // Folds ASCII letters only: "C:\Temp" becomes "c:/temp", while "Ä" and "ä" remain different
    // keys.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return key;
}

std::string UserPath(const std::string& path) {
  std::string shown = path;
  for (char& c : shown)
    if (c == '/') c = '\\';
  return shown;
}

}  // namespace vel
