#include "app/CommandLine.h"

#include <algorithm>

namespace vel {

CommandLine::CommandLine(int argc, const char* const* argv)
    : CommandLine(std::vector<std::string>(argv, argv + std::max(argc, 0))) {}

CommandLine::CommandLine(std::vector<std::string> argv) : args_(std::move(argv)) {
  if (args_.empty()) args_.emplace_back();
  const auto firstEmpty = std::find(args_.begin() + 1, args_.end(), std::string());
  args_.erase(firstEmpty, args_.end());
}

const std::string& CommandLine::ParamStr(int i) const {
  static const std::string kAbsent;
  return i >= 0 && i < static_cast<int>(args_.size()) ? args_[static_cast<std::size_t>(i)]
                                                      : kAbsent;
}

std::vector<std::string> CommandLine::Arguments() const {
  return {args_.begin() + 1, args_.end()};
}

}  // namespace vel
