// update-server streams large files: the whole file arrives, byte-exact at the chunk
// seams, while the server's memory stays far below the file's size; a client that
// goes away mid-download costs the server nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/tools/RawHttp.h"
#include "tests/tools/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using vel::testing::RawConnection;
using vel::testing::ServerProcess;
using vel::test::TempDir;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A sparse file of size bytes with a marker byte at each of the given offsets.
void MakeSparseFile(const fs::path& path, std::uint64_t size,
                    const std::vector<std::uint64_t>& markers) {
  fs::create_directories(path.parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  for (std::uint64_t at : markers) {
    const char mark = static_cast<char>(0x41 + at % 26);
    ASSERT_EQ(pwrite(fd, &mark, 1, static_cast<off_t>(at)), 1);
  }
  close(fd);
}

TEST(ServerStreamTest, StreamsA256MiBFileWithoutHoldingIt) {
  TempDir tmp;
  const std::uint64_t size = 256 * kMiB;
  MakeSparseFile(tmp / "published/files/big.bin", size, {size - 1});
  ServerProcess server(UPDATE_SERVER_PROGRAM, (tmp / "published").string());

  // Counted as it arrives: the test itself must not hold the file either.
  RawConnection connection(server.port());
  const auto r = connection.Request("GET", "/files/big.bin", /*keepBody=*/false);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.at("content-length"), std::to_string(size));
  EXPECT_EQ(r.bodyBytes, size);

  const long peakKiB = server.PeakRssKiB();
  ASSERT_GT(peakKiB, 0);
  EXPECT_LT(peakKiB, 64 * 1024) << "the server held " << peakKiB << " KiB at its peak";
  EXPECT_TRUE(server.WaitForLine("GET /files/big.bin 200 " + std::to_string(size), 5000));
}

TEST(ServerStreamTest, BytesAtChunkSeamsArriveInPlace) {
  TempDir tmp;
  const std::uint64_t size = 3 * kMiB + 5;
  const std::vector<std::uint64_t> markers = {0, kMiB - 1, kMiB, 2 * kMiB + 1, 3 * kMiB, size - 1};
  MakeSparseFile(tmp / "published/files/seams.bin", size, markers);
  ServerProcess server(UPDATE_SERVER_PROGRAM, (tmp / "published").string());

  const auto r = vel::testing::Get(server.port(), "/files/seams.bin");
  ASSERT_EQ(r.body.size(), size);
  std::string expected(size, '\0');
  for (std::uint64_t at : markers) expected[at] = static_cast<char>(0x41 + at % 26);
  EXPECT_TRUE(r.body == expected) << "the streamed bytes differ from the file";
}

TEST(ServerStreamTest, SurvivesAClientThatLeavesMidDownload) {
  TempDir tmp;
  const std::uint64_t size = 64 * kMiB;
  MakeSparseFile(tmp / "published/files/big.bin", size, {});
  vel::test::WriteFile(tmp / "published/files/small.txt", "still here");
  ServerProcess server(UPDATE_SERVER_PROGRAM, (tmp / "published").string());
  {
    RawConnection leaving(server.port());
    leaving.RequestAndReadSome("/files/big.bin", 2 * kMiB);
  }  // closed with most of the body unread
  ASSERT_TRUE(server.WaitForLine("GET /files/big.bin 200", 10000));
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(vel::testing::Get(server.port(), "/files/small.txt").body, "still here");
  // The log tells the truth about the cut download.
  for (const std::string& line : server.Lines()) {
    if (line.find("/files/big.bin") != std::string::npos) {
      EXPECT_EQ(line.find(" 200 " + std::to_string(size)), std::string::npos) << line;
    }
  }
}

}  // namespace
