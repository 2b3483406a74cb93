// Downloads that are cut off: within a run each is continued where it broke off, and a
// run that ends before its downloads are complete leaves them in the journal's folder,
// where the next run that offers the same files continues them. Whatever is found there
// under a partial's names is input: odd entries are removed, never opened through, and
// the file is downloaded afresh; a continued file whose hash is wrong starts over once.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "RangeFiles.h"
#include "RunFixture.h"
#include "engine/crypto/Sha256.h"
#include "install/Partials.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// Bytes that differ all along, so a piece in the wrong place changes the hash.
std::string Content(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A host that can act on a report, as a run that is ended from outside.
class ActingHost : public RecordingHost {
 public:
  std::function<void(const RunProgress&)> onProgress;
  void Progress(const RunProgress& p) override {
    RecordingHost::Progress(p);
    if (onProgress) onProgress(p);
  }
};

class ResumeTest : public RunFixture {
 public:
  // A file the update lists (by size and hash unless told otherwise), served by served.
  std::string Listed(const std::string& target, const std::string& content, bool checked = true) {
    const std::string path = "/r/" + std::to_string(files.size() + 1);
    served.Add(path, content);
    files.push_back({P(target), server.Url(path), "", ""});
    if (checked) {
      files.back().Size = content.size();
      files.back().Sha256 = Sha256::Hex(content);
    }
    return files.back().URL;
  }

  // One more start of the wizard with the same list.
  void RunWith(InstallHost& with) {
    for (rUpdateFiles& f : files) f.TempFile = f.BackupFile = "";
    InstallSession session(tree.Prog());
    ASSERT_EQ(session.state(), InstallSession::State::Ready);
    InstallRun(with, files, tree.Prog()).InstallUpdate();
  }

  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const RangeFiles::Seen& s : served.Requests()) ranges.push_back(s.range);
    return ranges;
  }

  std::string PartialOf(std::size_t i) const { return PartialFile(J(), files[i].Sha256); }
  std::string RecordOf(std::size_t i) const { return PartialRecordFile(J(), files[i].Sha256); }

  static bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  RangeFiles served{server};
};

TEST_F(ResumeTest, EachFileCutAtNinetyPercentIsContinuedInTheSameRun) {
  const std::vector<std::string> contents{Content(2 << 20, 1), Content(700 * 1024, 2),
                                          Content(90 * 1024, 3)};
  Installed("Vellumark", "alt", 0755);
  Listed("Vellumark", contents[0]);
  Listed("lib/data.bin", contents[1]);
  Listed("doc/help.txt", contents[2], /*checked=*/false);  // continued within the run all the same
  served.CutFirstAnswersAt(0.9);

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), contents[0]);
  EXPECT_EQ(ReadFileBytes(P("lib/data.bin")), contents[1]);
  EXPECT_EQ(ReadFileBytes(P("doc/help.txt")), contents[2]);
  std::uint64_t release = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    release += contents[i].size();
    const std::uint64_t cut = contents[i].size() * 9 / 10;
    EXPECT_TRUE(Has(host.log, "Verbindung unterbrochen, setze Download von " + files[i].URL +
                                  " ab Byte " + std::to_string(cut) + " fort (Versuch 1 von 3)."))
        << i << ::testing::PrintToString(host.log);
  }
  EXPECT_LT(served.BodyBytesSent(), release * 112 / 100) << "only the lost bytes come again";
  EXPECT_EQ(served.BodyBytesSent(), release) << "here nothing was lost on the way";
  // Nothing is kept once the release is in.
  EXPECT_FALSE(fs::exists(J()));
}

TEST_F(ResumeTest, ARunEndedAtNinetyPercentLeavesThePartialAndTheNextRunFetchesOnlyTheRest) {
  const std::string big = Content(20 << 20, 7);
  Installed("Vellumark", "alt", 0755);
  const DirSnapshot before = Snapshot(tree.Prog());
  Listed("Vellumark", big);
  served.Pace(10, std::chrono::milliseconds(100));

  ActingHost first;
  bool ended = false;
  first.onProgress = [&](const RunProgress& p) {
    if (ended || p.step != RunProgress::Step::BodyReceived) return;
    if (static_cast<std::uint64_t>(p.received) < big.size() * 9 / 10) return;
    ended = true;
    throw std::runtime_error("Das Programm wird beendet");
  };
  RunWith(first);

  ASSERT_TRUE(first.Failed());
  EXPECT_TRUE(Has(first.log, "Update fehlgeschlagen. Fehler: Das Programm wird beendet"));
  {
    const DirSnapshot now = Snapshot(tree.Prog());
    for (const auto& [name, entry] : before) EXPECT_EQ(now.at(name), entry) << name;
  }
  ASSERT_TRUE(fs::exists(PartialOf(0)));
  ASSERT_TRUE(fs::exists(RecordOf(0)));
  const std::uint64_t kept = fs::file_size(PartialOf(0));
  EXPECT_GE(kept, big.size() * 9 / 10);
  EXPECT_LT(kept, big.size());
  EXPECT_EQ(big.compare(0, kept, ReadFileBytes(PartialOf(0))), 0) << "the kept bytes are the file's";

  served.ResetCounts();
  served.Pace(1, std::chrono::milliseconds(0));
  RecordingHost second;
  RunWith(second);

  ASSERT_TRUE(second.Succeeded()) << ::testing::PrintToString(second.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), big);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
  EXPECT_EQ(served.BodyBytesSent(), big.size() - kept);
  EXPECT_EQ(second.log.front(), "Beginne Download von " + files[0].URL);
  EXPECT_FALSE(fs::exists(PartialOf(0)));
  EXPECT_FALSE(fs::exists(RecordOf(0)));
}

// A run that fails for another file keeps the complete download for the next run too.
TEST_F(ResumeTest, ACompleteDownloadOfAFailedRunIsKeptAndOnlyConfirmedNextTime) {
  const std::string program = Content(300 * 1024, 11);
  Listed("Vellumark", program);
  const std::string url2 = OfferBroken("doc/help.txt", Reply::Status(404, "weg"));

  Run();

  ASSERT_TRUE(host.Failed());
  EXPECT_TRUE(Has(host.log, "Behalte " + PartialOf(0) + " für den nächsten Versuch"))
      << ::testing::PrintToString(host.log);
  EXPECT_EQ(fs::file_size(PartialOf(0)), program.size());

  server.Route(url2.substr(url2.find("/broken/")), Reply::Ok("Hilfe"));
  served.ResetCounts();
  RecordingHost second;
  RunWith(second);

  ASSERT_TRUE(second.Succeeded()) << ::testing::PrintToString(second.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), program);
  // One byte is asked for again, so that the answer still says what the file is.
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=" + std::to_string(program.size() - 1) + "-"});
  EXPECT_EQ(served.BodyBytesSent(), 1u);
}

TEST_F(ResumeTest, AContinuedFileWithTheWrongHashStartsOverOnce) {
  const std::string content = Content(400 * 1024, 21);
  Listed("Vellumark", content);
  ASSERT_EQ(::mkdir(J().c_str(), 0700), 0);
  std::string wrong = content.substr(0, 300 * 1024);
  wrong[1000] ^= 0x01;
  WriteFile(PartialOf(0), wrong, 0600);
  WriteFile(RecordOf(0),
            FormatPartialRecord({files[0].URL, content.size(), files[0].Sha256, "\"v1\""}), 0600);

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), content);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=307200-", ""}));
  const std::string startOver = "Die fortgesetzte Datei " + files[0].URL + " ist fehlerhaft (";
  ASSERT_GE(host.log.size(), 2u);
  EXPECT_EQ(host.log[0], "Beginne Download von " + files[0].URL);
  EXPECT_EQ(host.log[1].substr(0, startOver.size()), startOver);
  EXPECT_NE(host.log[1].find("). Beginne den Download von vorn."), std::string::npos);
  EXPECT_NE(host.log[2], "Beginne Download von " + files[0].URL) << "one line per file";
}

// What may stand under a partial's names by the next run; each must end in a download
// from the first byte that installs the right file and changes nothing outside.
struct Planted {
  const char* name;
  // Plants for entry 0 of t; outside is a file outside the program folder.
  std::function<void(ResumeTest& t, const std::string& outside)> plant;
};
void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class PlantedPartialTest : public ResumeTest, public ::testing::WithParamInterface<Planted> {
 public:
  std::string GoodRecord() const {
    return FormatPartialRecord({files[0].URL, *files[0].Size, files[0].Sha256, "\"v1\""});
  }
};

const std::string kServed = Content(64 * 1024, 31);

const Planted kPlanted[] = {
    {"PartialIsALinkOutside",
     [](ResumeTest& t, const std::string& outside) {
       fs::create_symlink(outside, t.PartialOf(0));
       WriteFile(t.RecordOf(0),
                 static_cast<PlantedPartialTest&>(t).GoodRecord(), 0600);
     }},
    {"PartialIsAHardLinkOutside",
     [](ResumeTest& t, const std::string& outside) {
       fs::create_hard_link(outside, t.PartialOf(0));
       WriteFile(t.RecordOf(0),
                 static_cast<PlantedPartialTest&>(t).GoodRecord(), 0600);
     }},
    {"PartialIsAFolder",
     [](ResumeTest& t, const std::string&) {
       fs::create_directory(t.PartialOf(0));
       WriteFile(t.RecordOf(0),
                 static_cast<PlantedPartialTest&>(t).GoodRecord(), 0600);
     }},
    {"PartialIsAPipe",
     [](ResumeTest& t, const std::string&) {
       ::mkfifo(t.PartialOf(0).c_str(), 0600);
       WriteFile(t.RecordOf(0),
                 static_cast<PlantedPartialTest&>(t).GoodRecord(), 0600);
     }},
    {"RecordIsALinkToARecordOutside",
     [](ResumeTest& t, const std::string& outside) {
       WriteFile(outside, static_cast<PlantedPartialTest&>(t).GoodRecord(), 0600);
       WriteFile(t.PartialOf(0), kServed.substr(0, 1000), 0600);
       fs::create_symlink(outside, t.RecordOf(0));
     }},
    {"RecordOversized",
     [](ResumeTest& t, const std::string&) {
       WriteFile(t.PartialOf(0), kServed.substr(0, 1000), 0600);
       std::string record = static_cast<PlantedPartialTest&>(t).GoodRecord();
       record.insert(record.find("\nEnde"), std::string(20000, 'x'));
       WriteFile(t.RecordOf(0), record, 0600);
     }},
    {"RecordForAnotherAddress",
     [](ResumeTest& t, const std::string&) {
       WriteFile(t.PartialOf(0), kServed.substr(0, 1000), 0600);
       WriteFile(t.RecordOf(0),
                 FormatPartialRecord({"http://127.0.0.1:1/anders", kServed.size(), t.files[0].Sha256,
                                      "\"v1\""}),
                 0600);
     }},
    {"RecordTorn",
     [](ResumeTest& t, const std::string&) {
       WriteFile(t.PartialOf(0), kServed.substr(0, 1000), 0600);
       const std::string record = static_cast<PlantedPartialTest&>(t).GoodRecord();
       WriteFile(t.RecordOf(0), record.substr(0, record.size() - 3), 0600);
     }},
    {"PartialWithoutRecord",
     [](ResumeTest& t, const std::string&) {
       WriteFile(t.PartialOf(0), kServed.substr(0, 1000), 0600);
     }},
};

TEST_P(PlantedPartialTest, IsRemovedAndTheFileDownloadedFromItsFirstByte) {
  Listed("Vellumark", kServed);
  const std::string outside = tree.Root() + "outside/secret";
  WriteFile(outside, "Inhalt außerhalb", 0600);
  ASSERT_EQ(::mkdir(J().c_str(), 0700), 0);
  GetParam().plant(*this, outside);
  const DirSnapshot outsideBefore = Snapshot(tree.Root() + "outside/");
  const std::string outsideText = ReadFileBytes(outside);

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), kServed);
  EXPECT_EQ(Ranges(), std::vector<std::string>{""}) << "from the first byte";
  EXPECT_EQ(Snapshot(tree.Root() + "outside/"), outsideBefore);
  EXPECT_EQ(ReadFileBytes(outside), outsideText);
  EXPECT_FALSE(fs::exists(fs::symlink_status(PartialOf(0))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(RecordOf(0))));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedPartialTest, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// A partial longer than the file: cut to one byte short, and the hash decides.
TEST_F(ResumeTest, APartialLongerThanTheFileIsCutAndTheHashDecides) {
  const std::string content = Content(50 * 1024, 41);
  Listed("Vellumark", content);
  ASSERT_EQ(::mkdir(J().c_str(), 0700), 0);
  WriteFile(PartialOf(0), content + "noch mehr", 0600);
  WriteFile(RecordOf(0), FormatPartialRecord({files[0].URL, content.size(), files[0].Sha256, "\"v1\""}),
            0600);

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), content);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=" + std::to_string(content.size() - 1) + "-"});
}

// Partials of a release that is no longer offered go at the start of the next run.
TEST_F(ResumeTest, PartialsOfAReleaseNoLongerOfferedAreRemoved) {
  Listed("Vellumark", Content(10 * 1024, 51));
  ASSERT_EQ(::mkdir(J().c_str(), 0700), 0);
  const std::string other = Sha256::Hex("eine ältere Version");
  WriteFile(PartialFile(J(), other), "eine ältere", 0600);
  WriteFile(PartialRecordFile(J(), other),
            FormatPartialRecord({"http://127.0.0.1:1/alt", 19, other, "\"alt\""}), 0600);
  served.Add("/bremse", "");
  const std::string started = "Beginne Download von " + files[0].URL;
  bool checked = false;
  ActingHost watching;
  watching.onProgress = [&](const RunProgress& p) {
    if (checked || p.phase != RunPhase::Download) return;
    checked = true;
    EXPECT_FALSE(fs::exists(PartialFile(J(), other))) << "gone before the downloads";
    EXPECT_FALSE(fs::exists(PartialRecordFile(J(), other)));
  };

  RunWith(watching);

  ASSERT_TRUE(watching.Succeeded());
  EXPECT_TRUE(checked);
}

// With several files under way and a failing one in the middle, the log reads as one
// download after the other: the lines that began, in list order, each once; the failure
// of the first file in list order that failed, though a later one failed first; the
// rollback. Nothing of the files stopped after it.
TEST_F(ResumeTest, TheFirstFailureInListOrderIsReportedAndNothingFollowsIt) {
  std::vector<std::string> urls;
  for (int i = 1; i <= 3; ++i) urls.push_back(Offer("f" + std::to_string(i), "Datei " + std::to_string(i)));
  Reply slowRefusal;
  slowRefusal.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n";
  slowRefusal.trickle = {"w", "e", "g"};
  slowRefusal.pause = std::chrono::milliseconds(200);
  urls.push_back(OfferBroken("f4", slowRefusal));
  urls.push_back(Offer("f5", "Datei 5"));
  urls.push_back(OfferBroken("f6", Reply::Status(404, "auch weg")));
  for (int i = 7; i <= 8; ++i) urls.push_back(Offer("f" + std::to_string(i), "Datei " + std::to_string(i)));

  Run();

  ASSERT_TRUE(host.Failed());
  std::size_t began = 0;
  while (began < host.log.size() && began < urls.size() &&
         host.log[began] == "Beginne Download von " + urls[began])
    ++began;
  ASSERT_GE(began, 4u) << ::testing::PrintToString(host.log);
  ASSERT_LT(began, host.log.size());
  EXPECT_EQ(host.log[began].rfind("Fehler beim Download der Datei " + urls[3] + " aufgetreten: ", 0), 0u)
      << ::testing::PrintToString(host.log);
  EXPECT_EQ(std::vector<std::string>(host.log.begin() + began + 1, host.log.end()),
            std::vector<std::string>{"Starte Rollback ..."} + CleanupLines() +
                std::vector<std::string>{kFailed});
  EXPECT_EQ(files[3].TempFile, "");
  EXPECT_EQ(files[5].TempFile, "");
  ExpectRolledBackState();
}

}  // namespace
}  // namespace vel::test
