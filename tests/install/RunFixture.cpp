/*
 * Fills the update's shared file list and builds the log lines a run should leave. Offer and
 * OfferBroken each set up an answer on the loopback server and append an entry pointing to it, so
 * list order is call order. After the run, CleanupLines and ExpectRolledBackState read that list
 * and the host's log.
 */
#include "RunFixture.h"

#include <algorithm>
#include <filesystem>

namespace vel::test {

const std::string RunFixture::kFailed =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT "
    "durchgeführt werden.";

// The comma operator runs the reset before files is bound to the shared list.
RunFixture::RunFixture() : files((ResetUpdateState(), TUpdate().GetUpdateFiles())) {}

RunFixture::~RunFixture() { ResetUpdateState(); }

std::string RunFixture::Offer(const std::string& target, const std::string& content) {
  const std::string name = std::to_string(++served_);
  WriteFile(tree.Srv() + name, content);
  server.ServeFile("/files/" + name, tree.Srv() + name);
  files.push_back({P(target), server.Url("/files/" + name), "", ""});
  return files.back().URL;
}

std::string RunFixture::OfferBroken(const std::string& target, Reply reply) {
  // The counter is shared with Offer: after one Offer this path is /broken/2.
  const std::string path = "/broken/" + std::to_string(++served_);
  server.Route(path, std::move(reply));
  files.push_back({P(target), server.Url(path), "", ""});
  return files.back().URL;
}

void RunFixture::Installed(const std::string& target, const std::string& content, unsigned mode) {
  WriteFile(P(target), content, mode);
}

std::vector<std::string> RunFixture::CleanupLines(const std::vector<std::size_t>& movedIn) const {
  std::vector<std::string> lines{"Lösche temporäre Dateien"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool gone = std::find(movedIn.begin(), movedIn.end(), i) != movedIn.end();
    // Indexes count from 0: with three staged files and movedIn {1}, lines follow for 0 and 2; an
    // entry with an empty TempFile gets none.
    if (!files[i].TempFile.empty() && !gone) lines.push_back("Lösche " + files[i].TempFile);
  }
  return lines;
}

void RunFixture::ExpectRolledBackState() const {
  EXPECT_EQ(host.log.back(), kFailed);
  EXPECT_TRUE(host.Failed());
  EXPECT_EQ(host.logLinesAtEnd, host.log.size()) << "the failure line is the last";
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_FALSE(std::filesystem::exists(J())) << "nothing of the run stays in the program folder";
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vel::test
