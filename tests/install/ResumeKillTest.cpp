// A run killed while it downloads a large file, started again: the second run asks only
// for the rest (the server sees the range) and installs the file byte for byte.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "RangeFiles.h"
#include "TempTree.h"
#include "engine/crypto/Sha256.h"
#include "install/Journal.h"
#include "install/Partials.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

TEST(ResumeKillTest, AKilledRunsNextStartFetchesOnlyTheRest) {
  TempTree tree;
  LoopbackServer server;
  RangeFiles served(server);
  std::string content(20 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : content) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  const std::string sha = Sha256::Hex(content);
  served.Add("/gross.bin", content);
  served.Pace(20, std::chrono::milliseconds(100));
  WriteFile(tree.Prog() + "Vellumark", "alt", 0755);
  const std::vector<std::string> args{"run-listed", tree.Prog(), "0", "KILL",
                                      server.Url("/gross.bin"), tree.Prog() + "gross.bin",
                                      std::to_string(content.size()), sha};
  const std::string partial = PartialFile(JournalFolder(tree.Prog()), sha);

  {
    ChildProcess first(args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto held = [&] {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(partial, ec);
      return ec ? 0 : size;
    };
    while (std::chrono::steady_clock::now() < deadline && held() < content.size() * 9 / 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    first.Signal(SIGKILL);
    const ChildEnd end = first.Wait();
    ASSERT_EQ(end.signal, SIGKILL) << end.err;
  }
  const std::uint64_t kept = fs::file_size(partial);
  ASSERT_GE(kept, content.size() * 9 / 10);
  ASSERT_LT(kept, content.size());

  served.ResetCounts();
  served.Pace(1, std::chrono::milliseconds(0));
  const ChildEnd second = RunChild(args);

  EXPECT_TRUE(second.exited && second.code == 0) << second.err;
  std::vector<std::string> ranges;
  for (const RangeFiles::Seen& s : served.Requests()) ranges.push_back(s.range);
  EXPECT_EQ(ranges, std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
  EXPECT_EQ(served.BodyBytesSent(), content.size() - kept);
  EXPECT_TRUE(ReadFileBytes(tree.Prog() + "gross.bin") == content) << "byte for byte";
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
}  // namespace vel::test
