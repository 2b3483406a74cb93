/*
 * Turns the command line into one run of the publishing tool and its outcome into text and an exit
 * code. Key commands and rollout commands get the first look at the arguments; what neither claims
 * is parsed into PublishOptions and handed to Publish. Parsing checks the form of the arguments
 * and which options go together, while Publish checks the release itself. The two stages fail with
 * different exception types, and that difference selects exit code 2 or 1.
 */
#include "tools/publish/PublishCli.h"

#include <exception>
#include <optional>

#include "tools/publish/BaseUrl.h"
#include "tools/publish/KeyCommands.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/Rollout.h"

namespace vel::publish {

namespace {

// The usage text is cut in two so that DefaultBaseUrl() can be printed between the halves. The
// first half therefore ends inside an open parenthesis, which the second half closes.
const char kUsage[] =
    "usage: update-publish [options] <release folder> <output folder>\n"
    "       update-publish --website <URL> [options] <output folder>\n"
    "       update-publish --rollout DESCRIPTION --nginx-config FILE <published folder>\n"
    "                        (answers per version and rollout in steps, served by nginx)\n"
    "\n"
    "Writes <output folder>/update/update.php and copies every release file to\n"
    "<output folder><base URL path>/<path>.\n"
    "\n"
    "  --version A.B.C.D     the version the release announces\n"
    "  --version-from FILE   read it from this program file's version information\n"
    "  --base-url URL        where the files will be downloaded from\n"
    "                        (default: ";
const char kUsageEnd[] =
    ")\n"
    "  --info FILE           information text shown with the offer (plain text or RTF)\n"
    "  --website URL         the release is installed by hand from this page; no files\n"
    "  --sign KEY            sign the update information with this minisign secret key\n"
    "                        (its password from UPDATE_PUBLISH_PASSWORD or the terminal)\n"
    "  --expires WHEN        signed information stops counting then (YYYY-MM-DD or\n"
    "                        YYYY-MM-DDTHH:MM:SSZ, UTC); needed with --sign, and it must\n"
    "                        lie ahead: publish again before then\n"
    "  --no-expires          sign without an expiry (the signed answer can then be\n"
    "                        replayed for ever to hide a newer release)\n"
    "  --trusted-comment T   the signature's trusted comment (default: timestamp and file)\n"
    "  --patch-from FOLDER   an older release's folder, its files as installed (not a\n"
    "                        published folder): each file that changed since gets a zstd\n"
    "                        patch against its old content, listed in [UpdatePatches];\n"
    "                        repeat for the last few releases, the most recent first\n"
    "  --compress            also publish <file>.zst, zstd-compressed, where it is smaller;\n"
    "                        the plain files stay for wizards that read no patches\n"
    "  --patch-level N       zstd level of patches and compressed files (1..22, default 19)\n"
    "  --content-addressed   publish each file as <base URL path>/<its SHA-256>, into a new\n"
    "                        folder or one published so before: unchanged files keep\n"
    "                        their URLs and are stored once; the update information is\n"
    "                        written last, in one rename\n"
    "  --prune --keep N      with --content-addressed: afterwards remove the files that\n"
    "                        none of the last N releases (this one included) names\n"
    "  --help                show this text\n"
    "\n"
    "Keys and signatures:\n";

// Not derived from std::exception, so a mistake in the command line stays distinct from a failure
// of the publication: RunPublish catches it by its own type and answers with the usage text.
struct UsageError {
  std::string message;
};

// Walks the arguments once, filling the options, and checks combinations only after the loop, so
// options and folders may come in any order. Given twice, a single-valued option keeps its last
// value, while --patch-from collects its folders in the order given. Throws UsageError at the
// first mistake.
PublishOptions Parse(const std::vector<std::string>& args, bool& help) {
  PublishOptions options;
  bool prune = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      inlineValue = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    // Yields the option's value from either spelling, "--info=FILE" or "--info FILE". In the
    // second case it advances the loop index, so the value is not read again as an argument; call
    // it only once per option. The next argument is taken whatever it looks like, even with a
    // leading '-'.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      options.version = value();
      // An empty string stands for "not given" in the options, so "--version=" has to be refused
      // here or it would look as if the option had been left out.
      if (options.version.empty()) throw UsageError{"--version needs a value"};
    } else if (arg == "--version-from") {
      options.versionFrom = value();
    } else if (arg == "--base-url") {
      options.baseUrl = value();
    } else if (arg == "--info") {
      options.infoFile = value();
    } else if (arg == "--sign") {
      options.signKey = value();
      if (options.signKey.empty()) throw UsageError{"--sign needs a value"};
    } else if (arg == "--expires") {
      options.expires = value();
      if (options.expires.empty()) throw UsageError{"--expires needs a value"};
    } else if (arg == "--no-expires") {
      // A flag has to refuse an inline value itself, because the value would otherwise be dropped
      // without a word: "--no-expires=no" would switch the flag on.
      if (inlineValue) throw UsageError{"--no-expires takes no value"};
      options.noExpires = true;
    } else if (arg == "--trusted-comment") {
      options.trustedComment = value();
    } else if (arg == "--patch-from") {
      const std::string folder = value();
      if (folder.empty()) throw UsageError{"--patch-from needs a value"};
      options.patches.bases.push_back(folder);
    } else if (arg == "--compress") {
      if (inlineValue) throw UsageError{"--compress takes no value"};
      options.patches.compress = true;
    } else if (arg == "--patch-level") {
      const std::string level = value();
      // Allowing two digits at most keeps std::stoi from throwing. This tests the form alone, so
      // 99 gets through to Publish, which runs CheckPatchOptions.
      if (level.empty() || level.size() > 2 || level.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{"--patch-level needs a number from 1 to 22"};
      options.patches.level = std::stoi(level);
    } else if (arg == "--content-addressed") {
      if (inlineValue) throw UsageError{"--content-addressed takes no value"};
      options.contentAddressed = true;
    } else if (arg == "--prune") {
      if (inlineValue) throw UsageError{"--prune takes no value"};
      prune = true;
    } else if (arg == "--keep") {
      const std::string count = value();
      // The order of the tests matters: std::stoi runs only on one to four digits, where it can
      // neither throw nor overflow. Zero is refused because a pruneKeep of 0 means that no pruning
      // was asked for.
      if (count.empty() || count.size() > 4 || count.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(count) < 1)
        throw UsageError{"--keep needs a number of releases from 1 to 9999"};
      options.pruneKeep = static_cast<std::size_t>(std::stoi(count));
    } else if (arg == "--website") {
      options.updateWebsite = value();
      if (options.updateWebsite.empty()) throw UsageError{"--website needs a value"};
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else {
      positional.push_back(arg);
    }
  }
  // Help needs no folders or version, so the completeness checks are skipped. Mistakes found
  // inside the loop still win: "--help --bogus" is a usage error.
  if (help) return options;
  // Both sides are true or both false when the pair is complete. "--keep 3" without --prune
  // compares false with true and is refused.
  if (prune != (options.pruneKeep > 0)) throw UsageError{"give --prune and --keep N together"};
  if (prune && !options.contentAddressed) throw UsageError{"--prune works only with --content-addressed"};
  if (!options.version.empty() && !options.versionFrom.empty())
    throw UsageError{"give --version or --version-from, not both"};
  if (options.version.empty() && options.versionFrom.empty())
    throw UsageError{"give --version or --version-from"};
  // A release installed by hand from a web page has no release folder, so just the output folder
  // is expected. In both forms the output folder comes last, which is why it is taken from the
  // back.
  const std::size_t wanted = options.updateWebsite.empty() ? 2 : 1;
  if (positional.size() != wanted)
    throw UsageError{options.updateWebsite.empty()
                         ? "give the release folder and the output folder"
                         : "with --website give only the output folder"};
  if (wanted == 2) options.releaseFolder = positional[0];
  options.outFolder = positional.back();
  return options;
}

}  // namespace

int RunPublish(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A negative code means the arguments were not a key command, so the next handler gets its turn.
  // Zero or more is a final exit code.
  if (const int code = RunKeyCommand(args, out, err); code >= 0) return code;
  if (const int code = RunRolloutCommand(args, out, err); code >= 0) return code;
  bool help = false;
  PublishOptions options;
  // Parsing has its own try block, so the usage text follows a bad command line but not a release
  // that fails to publish.
  try {
    options = Parse(args, help);
  } catch (const UsageError& e) {
    err << "update-publish: " << e.message << "\n" << kUsage << DefaultBaseUrl() << kUsageEnd << kKeyCommandsUsage;
    return 2;
  }
  if (help) {
    out << kUsage << DefaultBaseUrl() << kUsageEnd << kKeyCommandsUsage;
    return 0;
  }
  try {
    const PublishResult result = Publish(options);
    out << "Published version " << result.version << ": " << result.files << " files, "
        << result.bytes << " bytes\n"
        << "  update information: " << result.updateInformation.string() << "\n";
    if (result.links > 0) out << "  symbolic links: " << result.links << "\n";
    if (!result.keyId.empty()) out << "  signed with key " << result.keyId << "\n";
    if (options.contentAddressed)
      out << "  content-addressed: " << result.stored.added << " files added (" << result.stored.addedBytes
          << " bytes), " << result.stored.present << " already published\n";
    if (options.pruneKeep > 0)
      out << "  pruned: " << result.pruned << " files no release of the last " << options.pruneKeep << " names\n";
    const PatchSummary& p = result.patches;
    if (!options.patches.bases.empty())
      out << "  patches: " << p.patches << ", " << p.patchBytes << " bytes for " << p.patchedFileBytes
          << " bytes of full files\n";
    if (options.patches.compress)
      out << "  compressed: " << p.compressed << " files, " << p.compressedBytes << " bytes for "
          << p.compressedFileBytes << " bytes\n";
    // Warnings go to the error stream but leave the exit code at 0, since the publication is
    // complete by then.
    for (const std::string& warning : p.warnings) err << "update-publish: warning: " << warning << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << "update-publish: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vel::publish
