// Files mapped into memory: a file read through its mapping, or read through once in
// pieces, is reached as every other file of an installation run is (no link, no folder,
// no pipe that makes the reader wait), and a new file mapped for writing is made exclusively, holds exactly its size
// and what was written, and takes its space when it is made.

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include "platform/win32/Win32.h"
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from page to page, so that a page mapped twice or left out shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  return bytes;
}

// A failure of kind with a German reason: the text of kind (Windows names a missing
// file or folder in words of its own).
void ExpectFailure(const FileResult& result, int kind, const std::string& path) {
  EXPECT_EQ(result.kind, kind) << path;
#ifdef _WIN32
  if (kind == ENOENT) {
    EXPECT_FALSE(result.reason.empty()) << path;
    return;
  }
#endif
  EXPECT_EQ(result.reason, GermanErrorText(kind)) << path;
}

std::string Mapped(const MappedFile& map) { return std::string(map.Data(), map.Size()); }

// What ReadInPieces hands over, joined, and how many pieces it took.
struct ReadThrough {
  FileResult result;
  std::string bytes;
  int pieces = 0;
};

ReadThrough ReadWhole(Platform& os, const std::string& path) {
  ReadThrough read;
  read.result = os.ReadInPieces(path, [&](const char* data, std::size_t size) {
    EXPECT_GT(size, 0u) << "no empty piece";
    read.bytes.append(data, size);
    ++read.pieces;
  });
  return read;
}

TEST(FileMappingTest, ShowsTheFilesBytes) {
  TempDir dir;
  NativePlatform os;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                 std::size_t{(3u << 20) + 17}}) {
    const std::string bytes = Pattern(size);
    const std::string path = dir.Write("datei-" + std::to_string(size), bytes);
    const FileMapping mapping = os.MapForReading(path);
    ASSERT_TRUE(mapping.result) << mapping.result.reason;
    ASSERT_NE(mapping.map, nullptr);
    EXPECT_NE(mapping.map->Data(), nullptr) << "an empty mapping is still an address";
    EXPECT_EQ(mapping.map->Size(), size);
    EXPECT_TRUE(Mapped(*mapping.map) == bytes) << size;
    // Read through once, in pieces and in order, the same bytes.
    const ReadThrough read = ReadWhole(os, path);
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_TRUE(read.bytes == bytes) << size;
    if (size == 0) {
      EXPECT_EQ(read.pieces, 0);
    }
    if (size > (2u << 20)) {
      EXPECT_GT(read.pieces, 1) << "a large file in pieces, not at once";
    }
  }
}

TEST(FileMappingTest, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  NativePlatform os;
  const std::string outside = dir.Write("anderswo/geheim", "geheim");
  fs::create_directory(dir.File("ordner"));
  struct Case {
    std::string path;
    int kind;
  };
  std::vector<Case> cases = {{dir.File("fehlt"), ENOENT}, {dir.File("ordner"), EISDIR}};
#ifndef _WIN32
  fs::create_symlink(outside, dir.File("link"));
  fs::create_directory_symlink(dir.File("anderswo"), dir.File("link-ordner"));
  cases.push_back({dir.File("link"), ELOOP});
  cases.push_back({dir.File("link-ordner/geheim"), ELOOP});
  cases.push_back({"/dev/null", EINVAL});
#endif
  for (const Case& c : cases) {
    const FileMapping mapping = os.MapForReading(c.path);
    ExpectFailure(mapping.result, c.kind, c.path);
    EXPECT_EQ(mapping.map, nullptr) << c.path;
    const ReadThrough read = ReadWhole(os, c.path);
    ExpectFailure(read.result, c.kind, c.path);
    EXPECT_EQ(read.pieces, 0) << c.path;
  }
}

#ifndef _WIN32
TEST(FileMappingTest, APipeIsRefusedAtOnce) {
  TempDir dir;
  const std::string pipe = dir.File("rohr");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto mapped = std::async(std::launch::async, [&] { return NativePlatform().MapForReading(pipe); });
  if (mapped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the waiting open go, so that the test ends and says why.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    mapped.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "mapping a pipe waited for a writer";
  }
  const FileMapping mapping = mapped.get();
  EXPECT_EQ(mapping.result.kind, EINVAL);
  EXPECT_EQ(mapping.map, nullptr);

  auto read = std::async(std::launch::async, [&] {
    NativePlatform os;
    return ReadWhole(os, pipe);
  });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    read.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "reading a pipe waited for a writer";
  }
  EXPECT_EQ(read.get().result.kind, EINVAL);
}

// Descriptors open in this process, to see that nothing is left open.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(FileMappingTest, KeepsNoDescriptorOpen) {
  TempDir dir;
  NativePlatform os;
  const std::string path = dir.Write("datei", Pattern(10000));
  const int before = OpenDescriptors();
  {
    const FileMapping reading = os.MapForReading(path);
    ASSERT_TRUE(reading.result);
    EXPECT_EQ(OpenDescriptors(), before) << "the mapping holds the file, not a descriptor";
    NewFileMapping unfinished = os.MapNewFile(dir.File("neu-1"), 5000);
    ASSERT_TRUE(unfinished.result);
    NewFileMapping finished = os.MapNewFile(dir.File("neu-2"), 5000);
    ASSERT_TRUE(finished.result);
    EXPECT_TRUE(finished.map->Finish());
  }
  EXPECT_EQ(OpenDescriptors(), before) << "an unfinished file is closed when it goes";
  EXPECT_EQ(fs::file_size(dir.File("neu-1")), 5000u);
}
#endif

TEST(FileMappingTest, ANewFileHoldsWhatWasWrittenAndExactlyItsSize) {
  TempDir dir;
  NativePlatform os;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                                 std::size_t{(2u << 20) + 5}}) {
    const std::string path = dir.File("neu-" + std::to_string(size));
    NewFileMapping mapping = os.MapNewFile(path, size);
    ASSERT_TRUE(mapping.result) << mapping.result.reason;
    ASSERT_NE(mapping.map, nullptr);
    ASSERT_EQ(mapping.map->Size(), size);
    ASSERT_NE(mapping.map->Data(), nullptr);
    const std::string bytes = Pattern(size);
    if (size > 0) std::memcpy(mapping.map->Data(), bytes.data(), size);
    const FileResult finished = mapping.map->Finish();
    EXPECT_TRUE(finished) << finished.reason;
    EXPECT_TRUE(ReadFileBytes(path) == bytes) << size;
#ifndef _WIN32
    EXPECT_EQ(ModeOf(path), 0600u);
#endif
    EXPECT_FALSE(mapping.map->Finish()) << "finished once only";
  }
}

TEST(FileMappingTest, AnUnfinishedFileKeepsWhatWasWritten) {
  // Dropping the mapping is what a failing caller does: the file stays for it to remove,
  // with every byte that was put in (the system writes it back as it would after Finish).
  TempDir dir;
  const std::string path = dir.File("neu");
  {
    NewFileMapping mapping = NativePlatform().MapNewFile(path, 3);
    ASSERT_TRUE(mapping.result);
    std::memcpy(mapping.map->Data(), "abc", 3);
  }
  EXPECT_EQ(ReadFileBytes(path), "abc");
}

TEST(FileMappingTest, ANewFileNeverReplacesOrReachesThroughAName) {
  TempDir dir;
  NativePlatform os;
  const std::string outside = dir.Write("anderswo/geheim", "geheim");
  const std::string existing = dir.Write("vorhanden", "alt");
  struct Case {
    std::string path;
    int kind;
  };
  std::vector<Case> cases = {{existing, EEXIST}, {dir.File("fehlt/neu"), ENOENT}};
#ifndef _WIN32
  fs::create_symlink(outside, dir.File("link"));
  fs::create_symlink(dir.File("anderswo/neu"), dir.File("link-ins-leere"));
  fs::create_directory_symlink(dir.File("anderswo"), dir.File("link-ordner"));
  cases.push_back({dir.File("link"), EEXIST});
  cases.push_back({dir.File("link-ins-leere"), EEXIST});
  cases.push_back({dir.File("link-ordner/neu"), ELOOP});
#endif
  for (const Case& c : cases) {
    const NewFileMapping mapping = os.MapNewFile(c.path, 16);
    ExpectFailure(mapping.result, c.kind, c.path);
    EXPECT_EQ(mapping.map, nullptr) << c.path;
  }
  EXPECT_EQ(ReadFileBytes(existing), "alt");
  EXPECT_EQ(ReadFileBytes(outside), "geheim");
  EXPECT_FALSE(fs::exists(dir.File("anderswo/neu"))) << "nothing made through a link";
}

#ifndef _WIN32
TEST(FileMappingTest, AFileSystemTooSmallRefusesTheFileWhenItIsMade) {
  // tmpfs compares the size asked for with its free space before it takes any; other
  // file systems would fill up first, which a test must not do to a shared disk.
  struct statfs fsInfo {};
  if (::statfs("/dev/shm", &fsInfo) != 0 || fsInfo.f_type != 0x01021994 /* TMPFS_MAGIC */)
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  const fs::path shm = fs::path("/dev/shm") / ("vel-map-" + std::to_string(::getpid()));
  fs::create_directory(shm);
  NativePlatform os;
  const std::string path = (shm / "gross").string();
  const std::uint64_t tooMuch = os.FreeSpace(shm.string()).value_or(0) + (std::uint64_t{1} << 40);
  const NewFileMapping mapping = os.MapNewFile(path, tooMuch);
  const bool left = fs::exists(path);
  fs::remove_all(shm);
  EXPECT_EQ(mapping.result.kind, ENOSPC);
  EXPECT_EQ(mapping.result.reason, GermanErrorText(ENOSPC));
  EXPECT_EQ(mapping.map, nullptr);
  EXPECT_FALSE(left) << "the file that could not grow is removed";
}

TEST(FileMappingTest, AFileThatCannotGrowIsRemovedAgain) {
  // The process may write no file larger than 4 KiB: the file is made, cannot take its
  // size, and must not stay behind to block the name.
  TempDir dir;
  const std::string path = dir.File("neu");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const NewFileMapping mapping = NativePlatform().MapNewFile(path, 1 << 20);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(mapping.result.kind, EFBIG);
  EXPECT_EQ(mapping.map, nullptr);
  EXPECT_FALSE(fs::exists(path));
}
#endif

#ifdef _WIN32
// Windows keeps others from changing a mapped file: nobody writes the file being read,
// nobody opens the new file while it is written, as a download is held.
TEST(FileMappingTest, NobodyElseWritesAMappedFile) {
  TempDir dir;
  NativePlatform os;
  const std::string path = dir.Write("datei", "inhalt");
  const auto openedBy = [](const std::string& name, DWORD access) {
    const HANDLE h = CreateFileW(fs::u8path(name).wstring().c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  {
    const FileMapping reading = os.MapForReading(path);
    ASSERT_TRUE(reading.result) << reading.result.reason;
    EXPECT_TRUE(openedBy(path, GENERIC_READ));
    EXPECT_FALSE(openedBy(path, GENERIC_WRITE));
    NewFileMapping writing = os.MapNewFile(dir.File("neu"), 8);
    ASSERT_TRUE(writing.result) << writing.result.reason;
    EXPECT_FALSE(openedBy(dir.File("neu"), GENERIC_READ));
    EXPECT_TRUE(writing.map->Finish());
    EXPECT_TRUE(openedBy(dir.File("neu"), GENERIC_WRITE));
  }
  EXPECT_TRUE(openedBy(path, GENERIC_WRITE));
}
#endif

TEST(FileMappingTest, TheFakeFailsEachStepOnRequest) {
  TempDir dir;
  FakePlatform os;
  const std::string existing = dir.Write("vorhanden", "inhalt");
  const std::string fresh = dir.File("neu");

  os.FailOn(FakeOp::MapForReading, existing, 1);
  os.FailOn(FakeOp::ReadInPieces, existing, 1);
  Fault full;
  full.op = FakeOp::MapNewFile;
  full.path = fresh;
  full.times = 1;
  full.error = ENOSPC;
  os.Fail(full);
  Fault late;
  late.op = FakeOp::FinishNewFile;
  late.nthCall = 2;
  late.error = EIO;
  os.Fail(late);

  const FileMapping refused = os.MapForReading(existing);
  EXPECT_EQ(refused.result.kind, EACCES);
  EXPECT_EQ(refused.map, nullptr);
  const FileMapping read = os.MapForReading(existing);
  ASSERT_TRUE(read.result);
  EXPECT_EQ(Mapped(*read.map), "inhalt");
  EXPECT_EQ(ReadWhole(os, existing).result.kind, EACCES);
  EXPECT_EQ(ReadWhole(os, existing).bytes, "inhalt");

  const NewFileMapping noSpace = os.MapNewFile(fresh, 4);
  EXPECT_EQ(noSpace.result.kind, ENOSPC);
  EXPECT_EQ(noSpace.result.reason, GermanErrorText(ENOSPC));
  EXPECT_EQ(noSpace.map, nullptr);
  EXPECT_FALSE(fs::exists(fresh)) << "a refused file is never made";

  // The second Finish fails, the first and third pass: the file is written either way.
  for (int i = 1; i <= 3; ++i) {
    const std::string path = dir.File("neu-" + std::to_string(i));
    NewFileMapping made = os.MapNewFile(path, 4);
    ASSERT_TRUE(made.result) << made.result.reason;
    std::memcpy(made.map->Data(), "wert", 4);
    const FileResult finished = made.map->Finish();
    EXPECT_EQ(finished.kind, i == 2 ? EIO : 0) << i;
    EXPECT_EQ(ReadFileBytes(path), "wert") << i;
  }
  EXPECT_EQ(os.Calls(FakeOp::MapForReading), 2);
  EXPECT_EQ(os.Calls(FakeOp::MapNewFile), 4);
  EXPECT_EQ(os.Calls(FakeOp::FinishNewFile), 3);
}

}  // namespace
}  // namespace vel::test
