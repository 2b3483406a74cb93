/*
 * Runs the three key commands of update-publish. RunKeyCommand recognises the command by the first
 * argument, passes the others to MakeKey, Attach or Verify, and turns what they throw into a
 * message and an exit code. The commands thus only parse their arguments, call the key, signing
 * and checking functions, and report; wrong arguments are thrown as UsageError, other failures as
 * standard exceptions.
 */
#include "tools/publish/KeyCommands.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/publish/Publisher.h"
#include "tools/publish/SecretKey.h"
#include "tools/publish/Signing.h"

namespace fs = std::filesystem;

namespace vel::publish {

// A const at namespace scope is local to its source file unless declared extern before; the
// declaration in KeyCommands.h is what lets other sources link to it.
const char kKeyCommandsUsage[] =
    "       update-publish --make-key [--no-password] <public key file> <secret key file>\n"
    "       update-publish --attach-signature [--signature FILE] <output folder>\n"
    "       update-publish --verify <public key file or line> <output folder>\n";

namespace {

// Deliberately no std::exception: the handler for failures does not catch it, so a bad command
// line keeps its own exit code, 2.
struct UsageError {
  std::string message;
};

void WriteNewFile(const fs::path& file, const std::string& text, mode_t mode) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing also counts as
  // existing and is not written through.
  if (fs::exists(fs::symlink_status(file, ec)))
    throw std::runtime_error("'" + file.string() + "' exists already; it is not overwritten");
  // A bare file name has an empty parent path, for which there is no folder to create.
  if (!file.parent_path().empty()) fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closed before the test, because buffered text may reach the disk only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) throw std::runtime_error("cannot write '" + file.string() + "'");
  }
  ::chmod(file.c_str(), mode);
}

std::string NewPassword() {
  // With the variable set nobody types, so a second asking could not reveal a typing error.
  if (std::getenv(kPasswordVariable)) return PasswordFromEnvironmentOrTerminal("");
  const std::string first = PasswordFromEnvironmentOrTerminal("Password for the new secret key: ");
  const std::string again = PasswordFromEnvironmentOrTerminal("The same password once more: ");
  if (first != again) throw std::runtime_error("the two passwords differ");
  // MakeKey passes an empty string for a key without a password, so an empty entry here would
  // quietly mean the same as --no-password.
  if (first.empty()) throw std::runtime_error("an empty password; use --no-password for a key without one");
  return first;
}

int MakeKey(const std::vector<std::string>& args, std::ostream& out) {
  bool noPassword = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    // Options may stand before, between or after the files. A lone "-" is taken as a file name.
    if (a == "--no-password")
      noPassword = true;
    else if (a.size() > 1 && a[0] == '-')
      throw UsageError{"unknown option " + a + " for --make-key"};
    else
      files.push_back(a);
  }
  if (files.size() != 2) throw UsageError{"--make-key needs the public and the secret key file"};
  // Both names are tested before a password is asked for and before anything is written, so an
  // existing second file does not leave half a pair behind. WriteNewFile tests again just before
  // writing.
  for (const std::string& f : files) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(f, ec)))
      throw std::runtime_error("'" + f + "' exists already; it is not overwritten");
  }
  const SecretKey key = SecretKey::Generate();
  const std::string password = noPassword ? std::string() : NewPassword();
  const std::string secretText = key.Format(password);
  // The secret key goes first: if it cannot be written, no public key file is left without its
  // partner. The order on the command line is the other way round, public key first.
  WriteNewFile(files[1], secretText, 0600);
  WriteNewFile(files[0], FormatPublicKeyFile(key.Public()), 0644);
  out << "Key " << minisign::KeyIdText(key.Public().id) << (noPassword ? " (no password)" : "") << "\n"
      << "  public key: " << files[0] << "\n"
      << "  secret key: " << files[1] << "\n"
      << "Build the wizard with -DVELLUMARK_UPDATE_PUBLIC_KEYS=" << minisign::FormatPublicKey(key.Public()) << "\n";
  return 0;
}

int Attach(const std::vector<std::string>& args, std::ostream& out) {
  fs::path signature;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--signature") {
      if (i + 1 >= args.size()) throw UsageError{"--signature needs a value"};
      // Moves i on to the value, so that it is not taken for a folder in the next round. Without
      // the option, signature stays empty and is passed on like that.
      signature = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      throw UsageError{"unknown option " + args[i] + " for --attach-signature"};
    } else {
      folders.push_back(args[i]);
    }
  }
  if (folders.size() != 1) throw UsageError{"--attach-signature needs the output folder"};
  const std::string keyId = AttachSignature(folders[0], signature);
  out << "Attached the signature of key " << keyId << " to " << (fs::path(folders[0]) / kUpdateInformationPath).string()
      << "\n";
  return 0;
}

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) throw UsageError{"--verify needs the public key and the output folder"};
  std::string key = args[0];
  std::error_code ec;
  // The argument may be a key file or the key line itself: what names a regular file is replaced
  // by its content, anything else is used as typed. The error code overload keeps a key line that
  // makes no usable path from throwing.
  if (fs::is_regular_file(key, ec)) {
    std::ifstream in(key, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    key = text.str();
  }
  // Seconds since 1970, handed in so that VerifyPublished is told the time to check against.
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const VerifyReport report = VerifyPublished(args[1], key, now);
  // Warnings are printed in either case and do not change the exit code; one problem is enough for
  // 1.
  for (const std::string& w : report.warnings) err << "update-publish: warning: " << w << "\n";
  if (!report.problems.empty()) {
    err << "update-publish: " << args[1] << " does not verify with key " << report.keyId << ":\n";
    for (const std::string& p : report.problems) err << "  " << p << "\n";
    return 1;
  }
  out << "Verified with key " << report.keyId << ": version " << report.version << ", " << report.files
      << " files, " << report.bytes << " bytes\n"
      << "  trusted comment: " << report.trustedComment << "\n";
  return 0;
}

}  // namespace

int RunKeyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // -1 leaves the arguments to the caller; it is returned before anything is printed or done.
  if (args.empty()) return -1;
  const std::string& command = args[0];
  if (command != "--make-key" && command != "--attach-signature" && command != "--verify") return -1;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (command == "--make-key") return MakeKey(rest, out);
    if (command == "--attach-signature") return Attach(rest, out);
    return Verify(rest, out, err);
  } catch (const UsageError& e) {
    err << "update-publish: " << e.message << "\nusage:\n" << kKeyCommandsUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "update-publish: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vel::publish
