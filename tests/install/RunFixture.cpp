#include "RunFixture.h"

#include <filesystem>

namespace vel::test {

const std::string RunFixture::kFailed =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT "
    "durchgeführt werden.";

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
  const std::string path = "/broken/" + std::to_string(++served_);
  server.Route(path, std::move(reply));
  files.push_back({P(target), server.Url(path), "", ""});
  return files.back().URL;
}

void RunFixture::Installed(const std::string& target, const std::string& content, unsigned mode) {
  WriteFile(P(target), content, mode);
}

std::vector<std::string> RunFixture::CleanupLines() const {
  std::vector<std::string> lines{"Lösche temporäre Dateien"};
  for (const rUpdateFiles& f : files) {
    if (!f.TempFile.empty()) lines.push_back("Lösche " + f.TempFile);
    if (!f.BackupFile.empty()) lines.push_back("Lösche " + f.BackupFile);
  }
  return lines;
}

void RunFixture::ExpectRolledBackState() const {
  EXPECT_EQ(host.log.back(), kFailed);
  EXPECT_EQ(host.page, "step2");
  EXPECT_TRUE(host.nextEnabled);
  EXPECT_EQ(host.nextCaption, "Beenden");
  EXPECT_TRUE(host.copyLogVisible);
  EXPECT_TRUE(fake.sleeps.empty());
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace vel::test
