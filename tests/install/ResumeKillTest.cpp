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
#include "engine/delta/ZstdPatch.h"
#include "install/Journal.h"
#include "install/Partials.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// Runs the child with args and kills it once its partial holds 90 % of size (or after
// 20 s); what the partial holds then.
std::uint64_t KillOnceMostIsKept(const std::vector<std::string>& args, const std::string& partial,
                                 std::uint64_t size) {
  ChildProcess first(args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto held = [&] {
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(partial, ec);
    return ec ? 0 : bytes;
  };
  while (std::chrono::steady_clock::now() < deadline && held() < size * 9 / 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  first.Signal(SIGKILL);
  const ChildEnd end = first.Wait();
  EXPECT_EQ(end.signal, SIGKILL) << end.err;
  return held();
}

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

  const std::uint64_t kept = KillOnceMostIsKept(args, partial, content.size());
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

// The same for a patch: its partial is keyed by the patch's own hash, and the next run
// that chooses the same patch asks only for the rest of it.
TEST(ResumeKillTest, AKilledRunsNextStartFetchesOnlyTheRestOfThePatch) {
  if (!ZstdAvailable()) GTEST_SKIP() << "no libzstd in this build";
  TempTree tree;
  LoopbackServer server;
  RangeFiles served(server);
  // Half noise, half zeros: compressed, about half the file.
  std::string content(16 << 20, '\0');
  std::uint32_t x = 777;
  for (std::size_t i = 0; i < content.size() / 2; ++i) {
    x = x * 1664525u + 1013904223u;
    content[i] = static_cast<char>(x >> 24);
  }
  const std::string packed = MakeZstdPatch("", content, 1);
  ASSERT_LT(packed.size(), content.size());
  const std::string patchSha = Sha256::Hex(packed);
  served.Add("/gross.bin", content);
  served.Add("/gross.bin.zst", packed);
  served.Pace(20, std::chrono::milliseconds(100));
  WriteFile(tree.Prog() + "Vellumark", "alt", 0755);
  const std::vector<std::string> args{
      "run-patched", tree.Prog(), "0", "KILL", server.Url("/gross.bin"), tree.Prog() + "gross.bin",
      std::to_string(content.size()), Sha256::Hex(content), server.Url("/gross.bin.zst"), "-",
      std::to_string(packed.size()), patchSha};
  const std::string partial = PartialFile(JournalFolder(tree.Prog()), patchSha);

  const std::uint64_t kept = KillOnceMostIsKept(args, partial, packed.size());
  ASSERT_GE(kept, packed.size() * 9 / 10);
  ASSERT_LT(kept, packed.size());

  served.ResetCounts();
  served.Pace(1, std::chrono::milliseconds(0));
  const ChildEnd second = RunChild(args);

  EXPECT_TRUE(second.exited && second.code == 0) << second.err;
  std::vector<std::string> seen;
  for (const RangeFiles::Seen& s : served.Requests()) seen.push_back(s.path + " " + s.range);
  EXPECT_EQ(seen, std::vector<std::string>{"/gross.bin.zst bytes=" + std::to_string(kept) + "-"});
  EXPECT_EQ(served.BodyBytesSent(), packed.size() - kept);
  EXPECT_TRUE(ReadFileBytes(tree.Prog() + "gross.bin") == content) << "byte for byte";
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
}  // namespace vel::test
