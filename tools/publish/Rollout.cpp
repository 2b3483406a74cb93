/*
 * Turns a rollout description into answer files and an nginx configuration that picks one of them
 * per request. RunRolloutCommand checks the arguments and hands over to PublishRollout, which
 * parses the description, loads the answers, writes them and writes the configuration last. The
 * parser checks each line as it comes and the references between sections at the end, so the
 * generator can rely on every name it meets. Version bounds become regular expressions, because
 * nginx's map compares text and not numbers.
 */
#include "tools/publish/Rollout.h"

#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/publish/ContentAddressed.h"
#include "tools/publish/ReleaseVersion.h"

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

std::string Trim(const std::string& text) {
  // "\r" is trimmed as well, so descriptions with Windows line ends read the same.
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The name becomes a file name below update/answers and is written unquoted into nginx's
// configuration; this set leaves no slash, dot, space, quote or semicolon to break either.
bool IsAnswerName(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

// Decimal numbers below n (no leading zeros), as alternatives.
std::string NumberBelow(unsigned n) {
  // Nothing is below 0; the caller takes the empty string as "no alternative".
  if (n == 0) return "";
  // For 120 the parts are [0-9] for 0 to 9, [1-9][0-9]{1} for 10 to 99 and 1[0-1][0-9]{1} for 100
  // to 119. The first and last digit of 120 add no part, since no smaller digit may stand there.
  const std::string k = std::to_string(n);
  std::vector<std::string> parts;
  // Fewer digits.
  if (k.size() >= 2) parts.push_back("[0-9]");
  for (std::size_t digits = 2; digits < k.size(); ++digits)
    parts.push_back("[1-9][0-9]{" + std::to_string(digits - 1) + "}");
  // As many digits, smaller at the first place they differ.
  for (std::size_t i = 0; i < k.size(); ++i) {
    // The first of several digits cannot be 0, as that would be a leading zero.
    const char low = i == 0 && k.size() > 1 ? '1' : '0';
    if (k[i] <= low) continue;
    std::string part = k.substr(0, i);
    // A range of one digit is written as that digit: below 1 gives "0", below 4 gives "[0-3]".
    part += k[i] - 1 == low ? std::string(1, low) : "[" + std::string(1, low) + "-" + std::string(1, k[i] - 1) + "]";
    const std::size_t rest = k.size() - i - 1;
    if (rest > 0) part += "[0-9]{" + std::to_string(rest) + "}";
    parts.push_back(part);
  }
  std::string alternatives;
  for (const std::string& p : parts) alternatives += (alternatives.empty() ? "" : "|") + p;
  return "(?:" + alternatives + ")";
}

// Fills the places after the deciding one, where the number no longer matters; "07" does not
// match.
const char kNumber[] = "(?:0|[1-9][0-9]{0,4})";

}  // namespace

std::string VersionBelowPattern(const std::string& bound) {
  const std::string normal = NormalizeVersion(bound);
  std::vector<unsigned> n;
  std::istringstream parts(normal);
  for (std::string piece; std::getline(parts, piece, '.');) n.push_back(static_cast<unsigned>(std::stoul(piece)));
  std::vector<std::string> alternatives;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const std::string below = NumberBelow(n[i]);
    if (below.empty()) continue;
    std::string alt;
    for (std::size_t j = 0; j < i; ++j) alt += std::to_string(n[j]) + "\\.";
    alt += below;
    for (std::size_t j = i + 1; j < n.size(); ++j) alt += std::string("\\.") + kNumber;
    alternatives.push_back(alt);
  }
  // The empty negative lookahead fails everywhere, so this pattern matches no text.
  if (alternatives.empty()) return "^(?!)$";  // nothing is below 0.0.0.0
  std::string pattern = "^(?:";
  for (std::size_t i = 0; i < alternatives.size(); ++i) pattern += (i ? "|" : "") + alternatives[i];
  return pattern + ")$";
}

RolloutDescription ReadRolloutDescription(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("rollout description '" + file.string() + "' cannot be read");
  RolloutDescription d;
  std::string section;
  std::set<std::string> names;
  // Kept apart from d.others, so that "others =" without a value counts as present and then fails
  // as an unknown answer.
  bool othersSeen = false;
  const auto fail = [&](std::size_t number, const std::string& what) {
    return std::runtime_error("rollout description '" + file.string() + "' line " + std::to_string(number) + ": " +
                              what);
  };
  std::string raw;
  std::size_t number = 0;
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      if (section != "Answers" && section != "Versions" && section != "Rollout")
        throw fail(number, "unknown section [" + section + "] (Answers, Versions, Rollout)");
      continue;
    }
    // Splits at the first '=', so a file name may contain further ones.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) throw fail(number, "expected 'key = value' in a section");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (section == "Answers") {
      if (!IsAnswerName(key)) throw fail(number, "answer name '" + key + "' is not made of a-z, 0-9, '-', '_'");
      if (!names.insert(key).second) throw fail(number, "answer '" + key + "' is named twice");
      if (value.empty()) throw fail(number, "answer '" + key + "' names no file");
      // An absolute path in value replaces the description's folder, as path's operator/ does.
      d.answers.emplace_back(key, file.parent_path() / value);
    } else if (section == "Versions") {
      // This also rejects a second 'others' line.
      if (othersSeen) throw fail(number, "'others' must be the last line of [Versions]");
      if (key == "others") {
        d.others = value;
        othersSeen = true;
      } else if (key.rfind("below ", 0) == 0) {
        std::string bound;
        try {
          bound = NormalizeVersion(Trim(key.substr(6)));
        } catch (const std::exception& e) {
          throw fail(number, e.what());
        }
        // The order of the lines is kept, because the first matching bound decides.
        d.below.emplace_back(bound, value);
      } else {
        throw fail(number, "expected 'below A.B.C.D = answer' or 'others = answer'");
      }
    } else {
      std::istringstream words(value);
      RolloutStep step;
      std::string share;
      step.from = key;
      if (!(words >> step.to >> share) || share.back() != '%')
        throw fail(number, "expected 'answer = new answer N%'");
      share.pop_back();
      // The length is tested before std::stoi, which therefore cannot go out of range; "100%"
      // passes, "101%" does not.
      if (share.empty() || share.size() > 3 || share.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(share) > 100)
        throw fail(number, "the share must be 0% to 100%");
      step.percent = std::stoi(share);
      // The generated variable is named after the old answer and can hold only one split.
      for (const RolloutStep& s : d.steps)
        if (s.from == step.from) throw fail(number, "answer '" + step.from + "' is rolled out twice");
      d.steps.push_back(step);
    }
  }
  if (!othersSeen) throw std::runtime_error("rollout description '" + file.string() + "' has no 'others = answer' in [Versions]");
  // Runs after the whole file is read, so [Versions] and [Rollout] may stand before [Answers].
  const auto known = [&](const std::string& name) {
    if (!names.count(name))
      throw std::runtime_error("rollout description '" + file.string() + "' uses answer '" + name +
                               "', which [Answers] does not name");
  };
  for (const auto& [bound, answer] : d.below) known(answer);
  known(d.others);
  for (const RolloutStep& s : d.steps) {
    known(s.from);
    known(s.to);
  }
  return d;
}

std::string NginxAnswerMaps(const RolloutDescription& d, const std::string& source) {
  std::ostringstream out;
  out << "# Written by update-publish --rollout from " << source << ".\n"
      << "# Include in nginx's http block; the server block includes vellumark-update-rollout.conf.\n";
  std::map<std::string, std::string> chosen;  // answer -> what stands for it in the map
  for (const RolloutStep& s : d.steps) {
    const std::string variable = "$vellumark_rollout_" + s.from;
    // The hash input names the new answer: its share grows from the same addresses when
    // the percentage is raised, and the next release draws afresh.
    out << "\n# Of the wizards that would get '" << s.from << "', " << s.percent << " % get '" << s.to << "'.\n"
        << "split_clients \"${remote_addr}-" << s.to << "\" " << variable << " {\n";
    // At 0 percent only the "*" line remains, and everyone keeps the old answer.
    if (s.percent > 0) out << "    " << s.percent << "% " << s.to << ";\n";
    out << "    * " << s.from << ";\n"
        << "}\n";
    chosen[s.from] = variable;
  }
  // Replaces an answer by its split variable if it has one. The splits themselves name their
  // answers literally, so steps do not chain: with a to b and b to c, a wizard moved from a gets
  // b.
  const auto answer = [&](const std::string& name) { return chosen.count(name) ? chosen[name] : name; };
  out << "\n# The answer by the wizard's localVersion, the first bound it is below.\n"
      << "map $arg_localVersion $vellumark_answer {\n"
      << "    default " << answer(d.others) << ";\n";
  // nginx tries regular expressions in the order written, which makes the first bound win. The
  // quotes are needed for the braces in the pattern. A missing or malformed localVersion matches
  // none and gets the default.
  for (const auto& [bound, name] : d.below)
    out << "    \"~" << VersionBelowPattern(bound) << "\" " << answer(name) << ";  # below " << bound << "\n";
  out << "}\n";
  return out.str();
}

void PublishRollout(const fs::path& descriptionFile, const fs::path& published, const fs::path& nginxConfig) {
  const RolloutDescription d = ReadRolloutDescription(descriptionFile);
  std::error_code ec;
  if (!fs::is_directory(published, ec))
    throw std::runtime_error("published folder '" + published.string() + "' does not exist");
  // All answers are read and checked before the first is written, so an unreadable one leaves the
  // published folder as it was.
  std::vector<std::pair<fs::path, std::string>> copies;
  for (const auto& [name, file] : d.answers) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("answer '" + name + "': '" + file.string() + "' cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().find("[General]") == std::string::npos)
      throw std::runtime_error("answer '" + name + "': '" + file.string() + "' is no update information");
    copies.emplace_back(published / "update/answers" / (name + ".php"), text.str());
  }
  // Every answer is in place before the configuration that names it.
  for (const auto& [path, text] : copies) WriteAtomically(path, text);
  WriteAtomically(nginxConfig, NginxAnswerMaps(d, descriptionFile.filename().string()));
}

int RunRolloutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // -1 tells the caller that this is another command; 2 stands for wrong usage, 1 for a rollout
  // that failed.
  if (args.empty() || args[0] != "--rollout") return -1;
  if (args.size() != 5 || args[2] != "--nginx-config") {
    err << "update-publish: usage: update-publish --rollout DESCRIPTION --nginx-config FILE <published folder>\n";
    return 2;
  }
  try {
    // The folder comes last on the command line but second here.
    PublishRollout(args[1], args[4], args[3]);
    out << "Wrote the answers to " << (fs::path(args[4]) / "update/answers").string() << " and nginx's maps to "
        << args[3] << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << "update-publish: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vel::publish
