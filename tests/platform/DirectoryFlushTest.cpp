// The flushes that make names durable reach the kernel. A directory's entries are only
// as durable as the directory's own flush, and nothing in a file's content shows whether
// that flush happened; so the real platform runs in a child process under strace, and
// the test reads which descriptors were flushed, by the path each one is open on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/TempDir.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

struct Flush {
  std::string call;  // fsync, fdatasync or syncfs
  std::string path;  // what the descriptor is open on, as the kernel names it
};

// The flushes in an strace log written with -y.
std::vector<Flush> FlushesIn(const std::string& log) {
  // "1234  fsync(3</tmp/x/folder>) = 0", or the first half of an interrupted call:
  // "1234  fsync(3</tmp/x/folder> <unfinished ...>".
  static const std::regex kCall(R"(\b(fsync|fdatasync|syncfs)\(\d+<([^>]*)>)");
  std::vector<Flush> flushes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kCall)) flushes.push_back({m[1], m[2]});
  }
  return flushes;
}

bool Flushed(const std::vector<Flush>& flushes, const std::string& path) {
  for (const Flush& f : flushes)
    if ((f.call == "fsync" || f.call == "fdatasync") && f.path == path) return true;
  return false;
}

struct FlushCase {
  const char* name;
  const char* operation;             // the probe's first argument
  std::string target;                // relative to the test's folder
  std::vector<std::string> flushed;  // what must be flushed, relative to the test's folder
};
void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

class DirectoryFlushTest : public ::testing::TestWithParam<FlushCase> {};

TEST_P(DirectoryFlushTest, TheKernelSeesAnFsyncOfTheDirectory) {
  const FlushCase& c = GetParam();
  TempDir dir;
  dir.Write("folder/sub/new.bin", "neu");
  // strace names a descriptor by the real path, without symbolic links on the way.
  const std::string root = fs::canonical(dir.path()).generic_string() + "/";

  const char* asan = std::getenv("ASAN_OPTIONS");
  // LeakSanitizer cannot work in a traced process; the sanitizer builds run this probe too.
  const std::string probeAsan = std::string(asan && *asan ? asan : "") + ":detect_leaks=0";
  const std::string log = dir.File("strace.log");
  std::string output;
  int code = -1;
  try {
    code = RunProgram({"strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,syncfs", "-e",
                       "signal=none", "-o", log, "-E", "ASAN_OPTIONS=" + probeAsan, VEL_SYNC_PROBE,
                       c.operation, root + c.target},
                      &output);
  } catch (const std::exception& e) {
    FAIL() << e.what() << " (strace is one of the packages tools/setup.sh installs)";
  }
  ASSERT_EQ(code, 0) << "the probe under strace: " << output;

  const std::vector<Flush> flushes = FlushesIn(ReadFileBytes(log));
  std::string seen;
  for (const Flush& f : flushes) seen += "\n  " + f.call + " " + f.path;
  for (const std::string& relative : c.flushed)
    EXPECT_TRUE(Flushed(flushes, root + relative))
        << "no fsync of " << root + relative << "; flushed:" << (seen.empty() ? " nothing" : seen);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DirectoryFlushTest,
    ::testing::Values(
        FlushCase{"SyncDirectory", "directory", "folder", {"folder"}},
        // How the installation names its folders.
        FlushCase{"SyncDirectory with a trailing slash", "directory", "folder/sub/", {"folder/sub"}},
        // The file's own directory, neither its parent's nor the working directory.
        FlushCase{"SyncFile", "file", "folder/sub/new.bin", {"folder/sub/new.bin", "folder/sub"}}),
    ByLabel());

}  // namespace
}  // namespace vel::test
