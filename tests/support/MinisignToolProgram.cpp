// The Linux tests: the minisign program itself.
#include "tests/support/MinisignTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace vel::test {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

// Output goes to a temporary file rather than a pipe, so a talkative child cannot block on a full
// pipe while this process waits for it.
int RunProgram(const std::vector<std::string>& args, std::string* output, const std::string* input) {
  char outName[] = "/tmp/vel-run-XXXXXX";
  // mkstemp replaces the X's in place, which is why the names are writable arrays.
  const int outFd = ::mkstemp(outName);
  if (outFd < 0) throw std::runtime_error("no temporary file for program output");
  char inName[] = "/tmp/vel-in-XXXXXX";
  std::string inPath = "/dev/null";
  if (input) {
    const int inFd = ::mkstemp(inName);
    if (inFd < 0 || ::write(inFd, input->data(), input->size()) != static_cast<ssize_t>(input->size()))
      throw std::runtime_error("no temporary file for program input");
    ::close(inFd);
    inPath = inName;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  // Both descriptors share one file offset, so stdout and stderr follow each other instead of
  // overwriting.
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  std::vector<char*> argv;
  // The pointers lead into args, which outlives the spawn; the cast only satisfies the signature.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH and returns the error number itself rather than setting errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  if (output) *output = ReadFileBytes(outName);
  ::unlink(outName);
  if (input) ::unlink(inName);
  // Thrown only now, so that the temporary files are removed even when the program did not start.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  // A child killed by a signal gives 128 plus its number, as in a shell: signal 9 becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

MinisignKeys MinisignKeyPair(const TempDir& dir, const std::string& name) {
  MinisignKeys keys{dir.File(name + ".pub"), dir.File(name + ".key"), ""};
  std::string output;
  if (RunProgram({"minisign", "-G", "-W", "-p", keys.publicKeyFile, "-s", keys.secretKeyFile}, &output) != 0)
    throw std::runtime_error("minisign -G failed: " + output);
  keys.publicKey = Lines(ReadFileBytes(keys.publicKeyFile)).at(1);
  return keys;
}

std::string MinisignSign(const MinisignKeys& keys, const std::string& file, const std::string& trustedComment,
                         bool legacy) {
  // Passed with -x, so the path read back below is the one minisign wrote.
  const std::string sig = file + ".minisig";
  std::vector<std::string> args = {"minisign", "-S", "-s", keys.secretKeyFile, "-m", file, "-x", sig,
                                   "-t", trustedComment};
  if (legacy) args.push_back("-l");
  std::string output;
  if (RunProgram(args, &output) != 0) throw std::runtime_error("minisign -S failed: " + output);
  return ReadFileBytes(sig);
}

bool MinisignVerify(const std::string& publicKeyFile, const std::string& file, const std::string& signatureFile,
                    std::string* output) {
  // Any nonzero exit counts as a rejection, also one for an unreadable file; a minisign that
  // cannot be started throws instead.
  return RunProgram({"minisign", "-V", "-p", publicKeyFile, "-m", file, "-x", signatureFile}, output) == 0;
}

}  // namespace vel::test
