// A listed file whose download has the listed length but other bytes: only the SHA-256
// from the file list can tell, so the run must hand it to the download. The run then
// fails like any other download, rolls back and installs nothing.

#include "RunFixture.h"
#include "engine/crypto/Sha256.h"

namespace vel::test {
namespace {

class DownloadHashTest : public RunFixture {
 protected:
  // A file the list names by size and SHA-256 of `listed` while the server sends `served`.
  std::string OfferListed(const std::string& target, const std::string& listed,
                          const std::string& served) {
    const std::string url = Offer(target, served);
    files.back().Size = listed.size();
    files.back().Sha256 = Sha256::Hex(listed);
    return url;
  }
};

TEST_F(DownloadHashTest, SameLengthOtherBytesFailsTheRunAndRollsBack) {
  Installed("Vellumark", "altes Programm", 0755);
  Installed("doc/help.txt", "alte Hilfe", 0644);
  const DirSnapshot before = Snapshot(tree.Prog());

  const std::string listedHelp = "neue Hilfe, Seite 1 von 1";
  std::string servedHelp = listedHelp;
  servedHelp[servedHelp.size() / 2] ^= 0x20;  // one bit in the middle; the length stays
  ASSERT_EQ(servedHelp.size(), listedHelp.size());

  // The first file is what the list says, so its check passes; the third downloads
  // beside the second.
  const std::string url1 = OfferListed("Vellumark", "neues Programm", "neues Programm");
  const std::string url2 = OfferListed("doc/help.txt", listedHelp, servedHelp);
  const std::string url3 = OfferListed("plugins/new.bin", "neu", "neu");

  Run();

  EXPECT_EQ(Snapshot(tree.Prog()), before) << "the installed files are as they were";
  ExpectRolledBackState();
  EXPECT_TRUE(TempLeft().empty());
  const bool thirdBegan = host.log.size() > 2 && host.log[2] == "Beginne Download von " + url3;
  const std::size_t at = thirdBegan ? 3 : 2;
  ASSERT_GT(host.log.size(), at) << ::testing::PrintToString(host.log);
  EXPECT_EQ(host.log[0], "Beginne Download von " + url1);
  EXPECT_EQ(host.log[1], "Beginne Download von " + url2);
  EXPECT_EQ(host.log[at], "Fehler beim Download der Datei " + url2 +
                              " aufgetreten: Prüfsumme stimmt nicht überein (SHA-256 erwartet " +
                              Sha256::Hex(listedHelp) + ", erhalten " + Sha256::Hex(servedHelp) +
                              ")");
  EXPECT_EQ(std::vector<std::string>(host.log.begin() + at + 1, host.log.end()),
            std::vector<std::string>{"Starte Rollback ..."} + CleanupLines() +
                std::vector<std::string>{kFailed});
  EXPECT_NE(files[0].TempFile, "");
  EXPECT_EQ(files[1].TempFile, "");
}

}  // namespace
}  // namespace vel::test
