// Downloads that do not complete, whatever the way: the run rolls back before anything
// was backed up or deleted, and leaves neither files nor temporary files behind.

#include "RunFixture.h"

namespace vel::test {
namespace {

// Drives installs against a test server whose replies break in a chosen way, then compares the
// log, the file entries and the program folder with what is expected. The parameterized test puts
// the broken reply between two good files, so a finished download, the failure and a parallel
// download meet in one run. The other tests use a refused connection, call DownloadFile directly
// or set the free space. A snapshot has to be taken after Installed and before Run, because
// comparing with it is what shows that the folder did not change.
struct BrokenDownload {
  const char* name;
  std::function<Reply()> reply;  // what the server answers for the second file
  std::string errorStart;        // how the log line's error text begins ("" = any)
};
void PrintTo(const BrokenDownload& c, std::ostream* os) { *os << c.name; }

class DownloadTest : public RunFixture {};

class DownloadFailureTest : public RunFixture,
                            public ::testing::WithParamInterface<BrokenDownload> {};

TEST_P(DownloadFailureTest, SecondOfThreeFailsRollbackCleansUpTheFirstOnly) {
  Installed("Vellumark", "altes Programm", 0755);
  Installed("doc/help.txt", "alte Hilfe", 0644);
  // Gives RedirectChainTooLong enough hops: the file's own reply leads to /loop/0, and /loop/0 to
  // /loop/15 each lead on, so 17 redirects stand in a row against the limit of 14 in the expected
  // error.
  for (int i = 0; i < 16; ++i)
    server.Route("/loop/" + std::to_string(i), Reply::Redirect("/loop/" + std::to_string(i + 1)));
  const DirSnapshot before = Snapshot(tree.Prog());

  const std::string url1 = Offer("Vellumark", "neues Programm");
  const std::string url2 = OfferBroken("doc/help.txt", GetParam().reply());
  const std::string url3 = Offer("plugins/new.bin", "neu");

  Run();

  // The third file downloads beside the second; its line, if it began, comes before
  // the failure, which is the second's.
  const bool thirdBegan = host.log.size() > 2 && host.log[2] == "Beginne Download von " + url3;
  const std::size_t at = thirdBegan ? 3 : 2;
  // Stops the test here, because the checks below index log[at] and start a range at at + 1. An
  // EXPECT would carry on and read past the end of a short log.
  ASSERT_GT(host.log.size(), at) << ::testing::PrintToString(host.log);
  EXPECT_EQ(host.log[0], "Beginne Download von " + url1);
  EXPECT_EQ(host.log[1], "Beginne Download von " + url2);
  const std::string failure = "Fehler beim Download der Datei " + url2 + " aufgetreten: ";
  EXPECT_EQ(host.log[at].substr(0, failure.size()), failure);
  EXPECT_GT(host.log[at].size(), failure.size()) << "the error needs a reason";
  EXPECT_EQ(host.log[at].substr(failure.size(), GetParam().errorStart.size()),
            GetParam().errorStart);
  // Compares the whole rest of the log, so a line the third download wrote after the failure would
  // also fail the test.
  EXPECT_EQ(std::vector<std::string>(host.log.begin() + at + 1, host.log.end()),
            std::vector<std::string>{"Starte Rollback ..."} + CleanupLines() +
                std::vector<std::string>{kFailed});
  // The finished first file keeps its temporary name in the entry even though the file itself is
  // gone. The second never gets one. The third is not checked, since how far it came depends on
  // timing.
  EXPECT_NE(files[0].TempFile, "");
  EXPECT_EQ(files[1].TempFile, "");
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty()) << "the failed download's own file is removed too";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadFailureTest,
    ::testing::Values(
        BrokenDownload{"NotFound", [] { return Reply::Status(404, "weg"); },
                       "HTTP/1.1 404 Not Found"},
        BrokenDownload{"ServerError", [] { return Reply::Status(500); },
                       "HTTP/1.1 500 Internal Server Error"},
        BrokenDownload{"RedirectWithoutLocation",
                       [] { return Reply::Raw("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"); },
                       ""},
        BrokenDownload{"RedirectChainTooLong", [] { return Reply::Redirect("/loop/0"); },
                       "Zu viele Weiterleitungen (mehr als 14)"},
        BrokenDownload{
            "ShorterThanAnnounced",
            [] { return Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nnur ein Teil"); },
            ""},
        BrokenDownload{"ChunkedBodyCutOff",
                       [] {
                         // Chunk sizes are hexadecimal: the first chunk is complete with 5 bytes,
                         // the second announces 20, which is 32 bytes, and ends after 13.
                         return Reply::Raw(
                             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nHallo\r\n20\r\nabgeschnitten");
                       },
                       ""},
        BrokenDownload{"ConnectionDropped", [] { return Reply::Raw(""); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, RefusedConnectionIsAFailedDownload) {
  RefusingPort port;
  Installed("Vellumark", "alt", 0755);
  const DirSnapshot before = Snapshot(tree.Prog());
  files.push_back(
      {P("Vellumark"), "http://127.0.0.1:" + std::to_string(port.Port()) + "/x", "", ""});

  Run();

  EXPECT_EQ(host.log.size(), 5u);
  // rfind with position 0 can match only at the start of the line, so this is a prefix test; the
  // reason after it is left open.
  EXPECT_EQ(
      host.log[1].rfind("Fehler beim Download der Datei " + files[0].URL + " aufgetreten: ", 0),
      0u);
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty());
}

TEST_F(DownloadTest, DownloadIntoATargetThatCannotBeCreatedThrows) {
  const std::string url = Offer("a.bin", "neu");
  InstallRun run(host, files, tree.Prog());
  // Called without InstallUpdate around it, so the exception reaches the test instead of becoming
  // a failure line and a rollback. That is why the log holds just the line written at the start.
  EXPECT_THROW(run.DownloadFile(url, tree.Root() + "missing/dir/file"), std::runtime_error);
  EXPECT_EQ(host.log, std::vector<std::string>{"Beginne Download von " + url});
}

TEST_F(DownloadTest, DownloadNeverWritesIntoAFileThatExists) {
  const std::string url = Offer("a.bin", "kurz");
  const std::string target = tree.Tmp() + "target";
  // Longer than the four bytes on offer, so overwriting the start, truncating and appending would
  // each show in the final comparison.
  WriteFile(target, "ein viel längerer alter Inhalt", 0600);
  InstallRun run(host, files, tree.Prog());
  EXPECT_THROW(run.DownloadFile(url, target), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(target), "ein viel längerer alter Inhalt");
}

TEST_F(DownloadTest, TooLittleRoomForTheListedSizesStopsBeforeTheFirstByte) {
  Installed("Vellumark", "alt", 0755);
  const DirSnapshot before = Snapshot(tree.Prog());
  Offer("Vellumark", std::string(3000, 'n'));
  Offer("doc/help.txt", std::string(2000, 'h'));
  files[0].Size = 3000;
  files[1].Size = 2000;
  // The lists ask for 3000 + 2000 bytes on top of the reserve and 1000 are there, so 4000 are
  // missing: 4000 / 1024 is 3.906, logged as 3,9 KB.
  fake.freeSpace = (1u << 20) + 1000;  // the reserve and 1000 bytes

  Run();

  EXPECT_EQ(host.log.front(), "Update fehlgeschlagen. Nicht genug freier Speicherplatz in " +
                                  tree.Prog() + ": es fehlen 3,9 KB.");
  ExpectRolledBackState();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

}  // namespace
}  // namespace vel::test
