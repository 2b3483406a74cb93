// install_bench: one installation run, headless, on the wizard's code path.
//
//   install_bench --server HOST:PORT --program-file FILE [--expect-files N] [--keep-final-wait]
//                 [--timeline] [--ca-file PEM]
//
// Loads the update information for FILE from the server, then runs the installation
// with a host that does with the run's progress reports what a window-less host does
// (keep the numbers). Exits 0 only when the run ended on the success page;
// otherwise prints the log and exits 1. The fixed 2000 ms wait before the success page
// is skipped (see FinalWaitSkipped) unless --keep-final-wait is given. The result is one
// JSON object on standard output (for bench/run.py); a readable summary goes to standard
// error. --timeline also prints every log line with the milliseconds since the run
// began, to see which phase the time goes to. --ca-file trusts the CA certificates in
// that file instead of the system's (a server with a test CA, for https:// hosts).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine/TUpdate.h"
#include "engine/http/HttpClient.h"
#include "platform/NativePlatform.h"
#include "platform/Platform.h"
#include "install/InstallHost.h"
#include "install/InstallSession.h"
#include "install/InstallRun.h"

namespace {

// The Linux platform with one difference: the single 2000 ms wait before the success
// page returns at once, so the timing holds only the work. Other sleeps are real.
class FinalWaitSkipped : public vel::NativePlatform {
 public:
  int skipped = 0;

  void Sleep(unsigned milliseconds) override {
    if (milliseconds == 2000) {
      ++skipped;
      return;
    }
    vel::NativePlatform::Sleep(milliseconds);
  }
};

// What a host without a window keeps: the log lines, the page and button state the
// wizard would show, and the progress numbers the bar would be set to.
class HeadlessHost : public vel::InstallHost {
 public:
  std::vector<std::string> log;
  std::optional<vel::RunEnd> end;
  std::chrono::steady_clock::time_point endedAt;
  std::int64_t progressMax = 0;
  std::int64_t progress = 0;
  std::uint64_t workBegins = 0;
  std::uint64_t works = 0;

  bool timeline = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void AddLog(const std::string& line) override {
    log.push_back(line);
    if (timeline)
      std::fprintf(stderr, "%9.1f ms  %s\n",
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                       .count(),
                   line.c_str());
  }
  void RunEnded(vel::RunEnd e) override {
    end = e;
    endedAt = std::chrono::steady_clock::now();
  }
  void Progress(const vel::RunProgress& p) override {
    if (p.step == vel::RunProgress::Step::AnswerBegun) {
      progressMax = p.announced;
      progress = 0;
      ++workBegins;
    } else if (p.step == vel::RunProgress::Step::BodyReceived) {
      progress = p.received;
      ++works;
    }
  }
};

int Usage() {
  std::fprintf(stderr,
               "usage: install_bench --server HOST:PORT --program-file FILE "
               "[--expect-files N] [--keep-final-wait] [--timeline] [--ca-file PEM]\n");
  return 2;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int Fail(const std::string& why, const HeadlessHost* host) {
  std::fprintf(stderr, "install_bench: FAILED: %s\n", why.c_str());
  if (host) {
    std::fprintf(stderr, "  run %s; log:\n",
                 !host->end ? "not ended"
                 : *host->end == vel::RunEnd::Succeeded ? "succeeded" : "failed");
    for (const std::string& line : host->log) std::fprintf(stderr, "  | %s\n", line.c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server;
  std::string programFile;
  long expectFiles = -1;
  bool keepFinalWait = false;
  bool timeline = false;
  std::string caFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--server" && i + 1 < argc) {
      server = argv[++i];
    } else if (arg == "--program-file" && i + 1 < argc) {
      programFile = argv[++i];
    } else if (arg == "--expect-files" && i + 1 < argc) {
      expectFiles = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--keep-final-wait") {
      keepFinalWait = true;
    } else if (arg == "--timeline") {
      timeline = true;
    } else if (arg == "--ca-file" && i + 1 < argc) {
      caFile = argv[++i];
    } else {
      return Usage();
    }
  }
  if (server.empty() || programFile.empty() || programFile[0] != '/') return Usage();

  try {
    FinalWaitSkipped skipping;
    std::optional<vel::ScopedPlatform> installed;
    if (!keepFinalWait) installed.emplace(skipping);

    vel::SetUpdateServerHost(server);
    if (!caFile.empty()) vel::SetTrustedCaFileForTests(caFile);
    vel::TUpdate update;
    if (!update.LoadUpdateInformation(programFile))
      return Fail("update information not loaded: " + update.GetErrorText(), nullptr);
    if (!update.IsUpdateNeeded())
      return Fail("the server offers no newer version than " + update.ReadFileVersion(programFile),
                  nullptr);
    vel::TUpdateFiles& files = update.GetUpdateFiles();
    if (expectFiles >= 0 && files.size() != static_cast<std::size_t>(expectFiles))
      return Fail("the update lists " + std::to_string(files.size()) + " files, expected " +
                      std::to_string(expectFiles),
                  nullptr);

    const std::string programDir = DirectoryOf(programFile);
    const vel::SessionStart session = vel::StartInstallSession(programDir);
    if (!session) return Fail("the installation is locked or could not be recovered: " + session.reason, nullptr);
    HeadlessHost host;
    host.timeline = timeline;
    const auto start = std::chrono::steady_clock::now();
    host.start = start;
    vel::InstallRun run(host, files, programDir);
    run.InstallUpdate();
    const auto done = std::chrono::steady_clock::now();
    if (host.end != vel::RunEnd::Succeeded)
      return Fail("the run did not end on the success page", &host);
    // Until the success page: what the user waits for. The old files' deletion after it
    // is in the total.
    const double seconds = std::chrono::duration<double>(host.endedAt - start).count();
    const double total = std::chrono::duration<double>(done - start).count();
    if (!keepFinalWait && skipping.skipped != 1)
      return Fail("the run waited " + std::to_string(skipping.skipped) +
                      " times for 2000 ms, expected once",
                  &host);
    // A file already up to date is not downloaded: it announces nothing.
    const std::string upToDate = " ist bereits aktuell.";
    std::size_t current = 0;
    for (const std::string& line : host.log)
      if (line.size() >= upToDate.size() && line.compare(line.size() - upToDate.size(), upToDate.size(), upToDate) == 0)
        ++current;
    if (host.workBegins + current < files.size())
      return Fail("only " + std::to_string(host.workBegins) + " of " +
                      std::to_string(files.size() - current) + " downloads announced their size",
                  &host);

    std::printf(
        "{\"files\": %zu, \"run_s\": %.6f, \"total_s\": %.6f, \"after_page_s\": %.6f, "
        "\"progress_begins\": %llu, \"progress_events\": %llu, \"last_progress\": %lld, "
        "\"last_progress_max\": %lld}\n",
        files.size(), seconds, total, total - seconds,
        static_cast<unsigned long long>(host.workBegins),
        static_cast<unsigned long long>(host.works), static_cast<long long>(host.progress),
        static_cast<long long>(host.progressMax));
    std::fprintf(stderr, "install_bench: ok: %zu files, run %.3f s, total %.3f s\n", files.size(),
                 seconds, total);
    return 0;
  } catch (const std::exception& e) {
    return Fail(std::string("error: ") + e.what(), nullptr);
  }
}
