// install_crash_child: the real installation code in a process of its own, for tests
// that cut it off. Counts every file-system operation it makes through the platform and,
// after the k-th, sends itself a signal.
//
//   install_crash_child run <program dir> <k> <KILL|TERM>[-NOLINKS] <url> <target> [<url> <target>]...
//   install_crash_child run-listed <program dir> <k> <KILL|TERM> <url> <target> <size> <sha256>...
//   install_crash_child run-patched <program dir> <k> <KILL|TERM> <url> <target> <size> <sha256>
//                       <patch url|-> <base sha256|-> <patch size> <patch sha256>...
//   install_crash_child recover <program dir> <k> <KILL|TERM>[-NOLINKS]
//
// -NOLINKS: as on a file system without hard links, where old files move aside.
// run: a <url> "link:<content>" lists a symbolic link with that content at <target>.
// run-listed: each entry lists its size and SHA-256, as signed update information does.
// run-patched: as run-listed, each entry with one patch (none for "-"; base "-": the
// whole file compressed).
//
// k = 0 never signals. Prints "ops <n>" (operations made) on standard output at the end.
// Exit codes: 0 the run succeeded (or the recovery ran), 1 the run failed, 3 a request
// to end came and was honoured after the run, 4 another process holds the installation.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/http/HttpClient.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "platform/NativePlatform.h"
#include "platform/fake/HookedNewFile.h"

namespace {

using namespace vel;

class CountingPlatform : public NativePlatform {
 public:
  long limit = 0;
  int signal = SIGKILL;
  long count = 0;
  bool noLinks = false;

  FileResult LinkFile(const std::string& e, const std::string& l) override {
    if (noLinks) {
      FileResult none = FileResult::Failed(EPERM, "Keine festen Verknüpfungen");
      none.unsupported = true;
      return none;
    }
    return Step(NativePlatform::LinkFile(e, l));
  }
  FileResult MakeDirectory(const std::string& d) override {
    return Step(NativePlatform::MakeDirectory(d));
  }
  FileResult MakeSymbolicLink(const std::string& c, const std::string& p) override {
    return Step(NativePlatform::MakeSymbolicLink(c, p));
  }
  FileResult DeleteFile(const std::string& p) override { return Step(NativePlatform::DeleteFile(p)); }
  FileResult ForceDirectories(const std::string& p) override {
    return Step(NativePlatform::ForceDirectories(p));
  }
  FileResult SetFileMode(const std::string& p, std::uint32_t m) override {
    return Step(NativePlatform::SetFileMode(p, m));
  }
  FileResult SyncFile(const std::string& p) override { return Step(NativePlatform::SyncFile(p)); }
  FileResult SyncFileSystems(const std::vector<std::string>& p) override {
    return Step(NativePlatform::SyncFileSystems(p));
  }
  FileResult OpenForDownload(const std::string& p, int& fd) override {
    return Step(NativePlatform::OpenForDownload(p, fd));
  }
  FileValue<std::uint64_t> OpenForResume(const std::string& p, std::uint64_t keep, int& fd) override {
    return Step(NativePlatform::OpenForResume(p, keep, fd));
  }
  FileResult CloseDownload(int fd, const std::string& p) override {
    return Step(NativePlatform::CloseDownload(fd, p));
  }
  FileMapping MapForReading(const std::string& p) override {
    return Step(NativePlatform::MapForReading(p));
  }
  NewFileMapping MapNewFile(const std::string& p, std::uint64_t size) override {
    NewFileMapping mapping = Step(NativePlatform::MapNewFile(p, size));
    HookedNewFile::Wrap(mapping, [this](FileResult finished) { return Step(std::move(finished)); });
    return mapping;
  }
  FileResult WriteNewFile(const std::string& p, const std::string& c) override {
    return Step(NativePlatform::WriteNewFile(p, c));
  }
  FileResult RenameFile(const std::string& f, const std::string& t) override {
    return Step(NativePlatform::RenameFile(f, t));
  }
  FileResult RemoveFile(const std::string& p) override { return Step(NativePlatform::RemoveFile(p)); }
  FileResult RemoveEmptyDirectory(const std::string& d) override {
    return Step(NativePlatform::RemoveEmptyDirectory(d));
  }
  FileResult SyncDirectory(const std::string& d) override {
    return Step(NativePlatform::SyncDirectory(d));
  }
  LockAttempt LockFile(const std::string& p) override { return Step(NativePlatform::LockFile(p)); }

 private:
  template <typename T>
  T Step(T result) {
    if (++count == limit) ::raise(signal);
    return result;
  }
};

class QuietHost : public InstallHost {
 public:
  std::optional<RunEnd> end;
  void AddLog(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
  void RunEnded(RunEnd e) override { end = e; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  CountingPlatform counting;
  counting.limit = std::strtol(argv[3], nullptr, 10);
  const std::string how = argv[4];
  counting.signal = how.rfind("TERM", 0) == 0 ? SIGTERM : SIGKILL;
  counting.noLinks = how.find("-NOLINKS") != std::string::npos;
  ScopedPlatform scoped(counting);

  int code = 0;
  {
    InstallSession session(dir);
    if (session.state() == InstallSession::State::Busy) {
      std::fprintf(stderr, "busy\n");
      return 4;
    }
    if (mode == "run" || mode == "run-listed" || mode == "run-patched") {
      TUpdateFiles files;
      const int fields = mode == "run" ? 2 : mode == "run-listed" ? 4 : 8;
      for (int i = 5; i + fields - 1 < argc; i += fields) {
        files.push_back({argv[i + 1], argv[i], "", ""});
        if (const std::string url = argv[i]; url.rfind("link:", 0) == 0) {
          files.back().URL.clear();
          files.back().LinkContent = url.substr(5);
        }
        if (fields >= 4) {
          files.back().Size = std::strtoull(argv[i + 2], nullptr, 10);
          files.back().Sha256 = argv[i + 3];
        }
        if (fields == 8 && std::string(argv[i + 4]) != "-") {
          const std::string base = argv[i + 5];
          files.back().Patches.push_back({argv[i + 4], base == "-" ? "" : base,
                                          std::strtoull(argv[i + 6], nullptr, 10), argv[i + 7]});
        }
      }
      QuietHost host;
      InstallRun(host, files, dir).InstallUpdate();
      code = host.end == RunEnd::Succeeded ? 0 : 1;
    } else {
      std::fprintf(stderr, "%s\n", session.recovery().reason.c_str());
    }
  }
  if (counting.TerminationRequested()) code = 3;
  std::printf("ops %ld\n", counting.count);
  return code;
}
