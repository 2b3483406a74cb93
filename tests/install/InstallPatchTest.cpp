// Only what changed travels: an installed file that already is the listed one is left
// alone (not fetched, not moved, same inode), a changed one arrives as a zstd patch or a
// compressed whole file and is installed byte for byte, and every way a patch can fail
// ends with the whole file, a log line that says why, and the new release in place.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "RunFixture.h"
#include "engine/crypto/Sha256.h"
#include "engine/delta/ZstdPatch.h"
#include "install/Journal.h"

namespace vel::test {
namespace {

// Checks how a run decides what to fetch for each listed file: nothing if the installed file
// already matches, a patch if a usable one is offered, otherwise the whole file. OfferListed
// appends an entry with its size and hash, and AddPatch then attaches to the last entry, so the
// order of these calls matters. What happened is read from the server's requests, the host's log
// and progress, and the events in fake.trail. The tests that apply real patches are skipped when
// libzstd is not built in.
std::string H(const std::string& s) { return Sha256::Hex(s); }

// A file of some size whose lines differ, so that a patch is much smaller than it.
std::string Lines(const std::string& tag, int count) {
  std::string s;
  // 7919 and 10007 share no factor, so the numbers do not repeat while i stays below 10007: i = 1
  // gives 7919, i = 2 gives 15838 - 10007 = 5831.
  for (int i = 0; i < count; ++i) s += "Zeile " + std::to_string(i * 7919 % 10007) + " " + tag + "\n";
  return s;
}

ino_t Inode(const std::string& path) {
  // lstat looks at the entry itself and would not follow a link. If it fails, the check reports
  // the path and the zeroed struct yields inode 0.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class InstallPatchTest : public RunFixture {
 protected:
  // Offers content at target with its size and hash listed, as a signed list does.
  std::string OfferListed(const std::string& target, const std::string& content) {
    const std::string url = Offer(target, content);
    files.back().Size = content.size();
    files.back().Sha256 = H(content);
    return url;
  }
  // Serves bytes as a patch of the last entry, listed with this base, size and hash.
  std::string AddPatch(const std::string& bytes, const std::string& base,
                       std::optional<std::uint64_t> size = {}, std::optional<std::string> hash = {}) {
    const std::string name = "patch" + std::to_string(++patches_);
    WriteFile(tree.Srv() + name, bytes);
    server.ServeFile("/patches/" + name, tree.Srv() + name);
    // Size and hash default to those of the served bytes, so an argument is needed only to make
    // the list disagree with the server.
    files.back().Patches.push_back(
        {server.Url("/patches/" + name), base, size.value_or(bytes.size()), hash.value_or(H(bytes))});
    return files.back().Patches.back().URL;
  }

  // Sorted: the downloads run side by side.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const RecordedRequest& r : server.Requests()) paths.push_back(r.path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::size_t Fetched(const std::string& url) const {
    std::size_t n = 0;
    // Each comparison adds 0 or 1. The recorded path is turned into a full URL first, because
    // callers pass the URL as it was listed.
    for (const RecordedRequest& r : server.Requests()) n += server.Url(r.path) == url;
    return n;
  }
  bool Logged(const std::string& line) const {
    return std::find(host.log.begin(), host.log.end(), line) != host.log.end();
  }
  bool LoggedStart(const std::string& start) const {
    return std::any_of(host.log.begin(), host.log.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }

  // Is not reset within a test, so each patch gets its own file and URL, also across the cases of
  // a loop.
  int patches_ = 0;
};

TEST_F(InstallPatchTest, AFileAlreadyUpToDateIsNeitherFetchedNorTouched) {
  Installed("Vellumark", "altes Programm", 0755);
  Installed("license.txt", "Lizenz, unverändert", 0644);
  // A fresh copy moved into place would have the same bytes, so only the inode shows that the file
  // was left alone.
  const ino_t inode = Inode(P("license.txt"));
  const std::string url1 = OfferListed("Vellumark", "neues Programm, etwas länger");
  const std::string url2 = OfferListed("license.txt", "Lizenz, unverändert");

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), "neues Programm, etwas länger");
  EXPECT_EQ(Fetched(url1), 1u);
  EXPECT_EQ(Fetched(url2), 0u) << ::testing::PrintToString(Paths());
  EXPECT_EQ(Inode(P("license.txt")), inode);
  EXPECT_EQ(ReadFileBytes(P("license.txt")), "Lizenz, unverändert");
  EXPECT_EQ(host.log[0], "Prüfe installierte Dateien.");
  EXPECT_EQ(host.log[1], P("license.txt") + " ist bereits aktuell.");
  EXPECT_FALSE(Logged("Installiere " + P("license.txt")));
  EXPECT_TRUE(Logged("Installiere " + P("Vellumark")));
  EXPECT_EQ(files[1].TempFile, "");
  EXPECT_EQ(files[1].BackupFile, "");
  for (const std::string& event : fake.trail)
    EXPECT_EQ(event.find("license.txt"), std::string::npos) << event;
  // The check names the file it reads; the downloads count only what travels.
  bool checked = false;
  // The check counts files from 1, so file 2 of 2 is license.txt. During the download the total is
  // the size of the first entry alone, since the current file adds nothing to what travels.
  for (const RunProgress& p : host.progress) {
    checked = checked || (p.phase == RunPhase::Check && p.file == 2 && p.files == 2);
    if (p.phase == RunPhase::Download) EXPECT_EQ(p.totalBytes, files[0].Size);
  }
  EXPECT_TRUE(checked);
}

TEST_F(InstallPatchTest, AnUpdateWhoseFilesAreAllCurrentSucceedsWithoutTouchingAnything) {
  Installed("Vellumark", "Programm 1.4", 0755);
  Installed("doc/help.txt", "Hilfe 1.4", 0640);
  OfferListed("Vellumark", "Programm 1.4");
  OfferListed("doc/help.txt", "Hilfe 1.4");
  const DirSnapshot before = Snapshot(tree.Prog());

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(Logged(P("Vellumark") + " ist bereits aktuell."));
  EXPECT_TRUE(Logged(P("doc/help.txt") + " ist bereits aktuell."));
  // A list whose files are all current is a success, unlike an empty list, which ends as a
  // failure.
  EXPECT_TRUE(Logged("Alle Dateien sind bereits aktuell. Es muss nichts installiert werden."));
  EXPECT_FALSE(LoggedStart("Beginne Download"));
  EXPECT_FALSE(LoggedStart("Alte Programmdateien sichern"));
  for (const std::string& event : fake.trail)
    EXPECT_EQ(event.find("rename"), std::string::npos) << event;
}

TEST_F(InstallPatchTest, PatchedAndCompressedFilesInstallByteForByteAndOnlyTheyTravel) {
  if (!ZstdAvailable()) GTEST_SKIP() << "no libzstd in this build";
  const std::string oldData = Lines("1.0", 4000);
  std::string newData = oldData;
  // The change is confined to one short stretch and some added lines at the end, so nearly all of
  // the new file can be taken from the old one and the patch stays small.
  newData.replace(newData.size() / 3, 40, "eine Änderung in der Mitte der Datei 1.4");
  newData += Lines("1.4", 50);
  const std::string script = Lines("export", 300);
  Installed("lib/data.bin", oldData, 0600);

  const std::string full1 = OfferListed("lib/data.bin", newData);
  const std::string patch = MakeZstdPatch(oldData, newData, 3);
  const std::string patchUrl = AddPatch(patch, H(oldData));
  // The entry now has two usable patches, one against the installed file and one that needs no
  // base. The run has to pick the smaller, which is why patch2 is absent from the requests
  // expected below.
  AddPatch(MakeZstdPatch("", newData, 3), "");  // larger: not taken
  const std::string full2 = OfferListed("plugins/export.sh", script);
  const std::string packed = MakeZstdPatch("", script, 3);
  const std::string packedUrl = AddPatch(packed, "");
  // Makes sure the test data still shows a real saving: the patch must be under a tenth of the new
  // file.
  ASSERT_LT(patch.size() * 10, newData.size());

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("lib/data.bin")), newData);
  EXPECT_EQ(ReadFileBytes(P("plugins/export.sh")), script);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/patches/patch1", "/patches/patch3"}));
  EXPECT_EQ(Fetched(full1) + Fetched(full2), 0u);
  EXPECT_TRUE(Logged("Beginne Download von " + patchUrl));
  EXPECT_TRUE(Logged("Beginne Download von " + packedUrl));
  // Staged names count entries from 1, so files[0] has number 1. The entry names the finished new
  // file, not the patch it was made from.
  EXPECT_EQ(files[0].TempFile, StagedNew(J(), 1));
  EXPECT_EQ(files[1].TempFile, StagedNew(J(), 2));
  const std::uint64_t travel = patch.size() + packed.size();
  std::uint64_t most = 0;
  for (const RunProgress& p : host.progress) {
    if (p.phase != RunPhase::Download) continue;
    EXPECT_EQ(p.totalBytes, travel);
    // Adds the bytes of finished downloads to those of the current one. The highest sum must equal
    // the two patches exactly, so progress neither stops short nor overshoots.
    most = std::max<std::uint64_t>(most, p.doneBytes + p.received);
  }
  EXPECT_EQ(most, travel);
  EXPECT_FALSE(std::filesystem::exists(J()));
}

// Every way a patch can fail: the run takes the whole file, says why, and succeeds.
TEST_F(InstallPatchTest, AFailingPatchFallsBackToTheWholeFileAndSaysWhy) {
  if (!ZstdAvailable()) GTEST_SKIP() << "no libzstd in this build";
  const std::string oldData = Lines("1.0", 3000);
  std::string newData = oldData;
  newData.replace(1000, 30, "und hier ist etwas ganz anders");
  const std::string good = MakeZstdPatch(oldData, newData, 3);
  std::string corrupt = good;
  // Flips bits in 16 bytes but keeps the length. The list below hashes these corrupt bytes, so the
  // download itself passes its checks and the damage shows only when the patch is applied.
  for (std::size_t k = corrupt.size() / 2; k < corrupt.size() / 2 + 16; ++k) corrupt[k] ^= 0x5a;

  struct Case {
    const char* name;
    std::string installed;  // "" for none
    std::string patch;      // what the server has
    std::optional<std::uint64_t> listedSize;
    bool missing = false;           // 404 for the patch
    std::string changeBeforeApply;  // "remove" or "modify" the target once the patch is in
    std::string line;               // the start of the line that says why
  };
  const std::string name = "lib/data.bin";
  const std::string unusable = "Der Patch für " + P(name) + " ist nicht verwendbar: ";
  const std::vector<Case> cases = {
      {"base differs (modified locally)", oldData + "lokal geändert", good, {}, false, "",
       "Kein Patch für " + P(name) + " verwendbar: keiner passt zur installierten Datei. Lade die ganze Datei."},
      {"base file missing", "", good, {}, false, "",
       "Kein Patch für " + P(name) + " verwendbar: die installierte Datei fehlt oder ist nicht lesbar. Lade die ganze Datei."},
      {"patch corrupt", oldData, corrupt, {}, false, "", unusable},
      {"patch size wrong", oldData, good, good.size() + 10, false, "",
       unusable + "Dateigröße stimmt nicht überein"},
      {"patch missing (404)", oldData, good, {}, true, "", unusable + "HTTP/1.1 404 Not Found"},
      {"target removed before the patch is applied", oldData, good, {}, false, "remove",
       unusable + "Die installierte Datei ist nicht lesbar ("},
      {"target changed before the patch is applied", oldData, good, {}, false, "modify",
       unusable + "Das Ergebnis hat nicht die SHA-256-Prüfsumme der Datei " + P(name)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree.Prog());
    std::filesystem::create_directories(tree.Prog());
    host = RecordingHost{};
    files.clear();
    // The previous case's handler refers to that iteration's target, which no longer exists, so it
    // must not be called during this case.
    fake.onEvent = nullptr;
    if (!c.installed.empty()) Installed(name, c.installed, 0600);
    const std::string full = OfferListed(name, newData);
    const std::string patchName = "patch" + std::to_string(++patches_);
    WriteFile(tree.Srv() + patchName, c.patch);
    if (c.missing) server.Route("/patches/" + patchName, Reply::Status(404));
    else server.ServeFile("/patches/" + patchName, tree.Srv() + patchName);
    // The base is the hash of oldData in each case, whatever is installed. That is what makes the
    // first two cases, with an altered file and with none, find no fitting patch.
    files.back().Patches.push_back({server.Url("/patches/" + patchName), H(oldData),
                                    c.listedSize.value_or(c.patch.size()), H(c.patch)});
    const std::string target = P(name);
    if (!c.changeBeforeApply.empty())
      fake.onEvent = [&, how = c.changeBeforeApply](const std::string& event) {
        // Waits for the rename that gives the patch its final name. By then the check has accepted
        // the installed file as the base; a change before the check would only repeat the first
        // case. The length test comes first because size() - 6 would wrap around for a shorter
        // event.
        if (event.size() < 6 || event.compare(event.size() - 6, 6, ".patch") != 0 ||
            event.rfind("rename ", 0) != 0)
          return;
        // The modified file keeps the old length, so its size gives nothing away and the hash of
        // the result has to catch it.
        if (how == "remove") std::filesystem::remove(target);
        else WriteFile(target, std::string(oldData.size(), 'x'), 0600);
      };
    // The server's record runs on across the cases, so the check needs the difference, not the
    // total.
    const std::size_t before = Fetched(full);

    Run();

    ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
    EXPECT_EQ(ReadFileBytes(target), newData);
    EXPECT_EQ(Fetched(full), before + 1) << "the whole file, once";
    EXPECT_TRUE(LoggedStart(c.line)) << ::testing::PrintToString(host.log);
    EXPECT_TRUE(Logged("Beginne Download von " + full));
    EXPECT_FALSE(std::filesystem::exists(J()));
  }
}

// The check is where a cancel that comes early ends the run: before anything is fetched.
TEST_F(InstallPatchTest, ACancelDuringTheCheckEndsTheRunBeforeAnyDownload) {
  Installed("Vellumark", "Programm 1.4", 0755);
  OfferListed("Vellumark", "Programm 1.4");
  OfferListed("doc/help.txt", "Hilfe 1.4");
  const DirSnapshot before = Snapshot(tree.Prog());
  struct CancellingHost : RecordingHost {
    InstallRun* run = nullptr;
    void Progress(const RunProgress& p) override {
      RecordingHost::Progress(p);
      // Cancels from inside the run's own progress call, at the first report of the check, so no
      // timing is involved.
      if (p.phase == RunPhase::Check) run->Cancel();
    }
  } cancelling;
  {
    InstallSession session(tree.Prog());
    InstallRun cancelled(cancelling, files, tree.Prog());
    // The run needs the host when it is constructed, so the host can learn of the run only
    // afterwards, but before InstallUpdate sends the first progress.
    cancelling.run = &cancelled;
    cancelled.InstallUpdate();
  }
  EXPECT_TRUE(cancelling.Failed());
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_NE(std::find(cancelling.log.begin(), cancelling.log.end(), "Starte Rollback ..."),
            cancelling.log.end());
}

}  // namespace
}  // namespace vel::test
