#pragma once
// The address under which a release's files are published. Its path also decides
// where the files lie in the published folder, which mirrors the server's URL space.

#include <string>

namespace vel::publish {

struct BaseUrl {
  std::string url;   // as written into the update information, without a final '/'
  std::string path;  // its path: "" or "/seg/seg", segments of unreserved characters
};

// Throws std::runtime_error for anything but http(s)://authority[/path] whose path
// needs no escaping and has no "." or ".." segment, query or fragment.
BaseUrl ParseBaseUrl(const std::string& text);

// http://<built-in update host>/files
std::string DefaultBaseUrl();

}  // namespace vel::publish
