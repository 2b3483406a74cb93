/*
 * Turns an argv array or one raw command-line text into a list that has an element 0 and no empty
 * element after it. ProgramCommandLine picks the source, SplitCommandLine cuts up the raw text,
 * and the vector constructor makes the final cut for both, which the accessors rely on.
 */
#include "app/CommandLine.h"

#include <algorithm>

#include "platform/ProgramStart.h"

namespace vel {

CommandLine::CommandLine(int argc, const char* const* argv)
    : CommandLine(std::vector<std::string>(argv, argv + std::max(argc, 0))) {}

CommandLine::CommandLine(std::vector<std::string> argv) : args_(std::move(argv)) {
  // Guarantees element 0, without which begin() + 1 below would pass the end.
  if (args_.empty()) args_.emplace_back();
  // An empty element 0 is kept; {"p", "a", "", "b"} becomes {"p", "a"}, so ParamCount() is 1.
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

namespace {

// NUL is no separator, since it ends the line; where char is signed, bytes from 128 up are
// negative and stay text.
bool IsSeparator(char c) { return c >= 1 && c <= 32; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  for (;;) {
    // Separators, and any pairs of double quotes that stand at an argument's start.
    for (;;) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      // Goes round again because blanks may follow the pair: "" x yields just x.
      if (i + 1 < line.size() && line[i] == '"' && line[i + 1] == '"') i += 2;
      else break;
    }
    if (i >= line.size() || line[i] == '\0') break;
    std::string arg;
    while (i < line.size() && line[i] != '\0' && !IsSeparator(line[i])) {
      if (line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"' && line[i] != '\0') arg += line[i++];
        if (i < line.size() && line[i] == '"') ++i;
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  // An argument that is all quotes reads as empty, and counting stops there.
  const auto firstEmpty = std::find(args.begin(), args.end(), std::string());
  args.erase(firstEmpty, args.end());
  return args;
}

CommandLine ProgramCommandLine(int argc, const char* const* argv) {
  if (const std::optional<std::string> line = NativeCommandLine()) {
    std::vector<std::string> args = SplitCommandLine(*line);
    if (args.empty()) args.emplace_back();
    return CommandLine(std::move(args));
  }
  return CommandLine(argc, argv);
}

}  // namespace vel
