#pragma once
// A wizard window started as Vellumark starts it, with the platform faked (answers,
// boxes, clipboard), a real update server on loopback and a real program directory.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FakePlatform.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "wizard/TfrmMain.h"

namespace vel::test {

struct Announcement {
  std::string version = "1.4.0.2";
  std::string info;
  std::string website;
  std::vector<std::string> files;  // "URL;target" entries of [UpdateFiles]
};

class WizardFixture : public ::testing::Test {
 protected:
  WizardFixture();
  ~WizardFixture() override;

  // The update information the server answers with.
  void Announce(const Announcement& a);
  // The window, shown, with its start checks done.
  std::unique_ptr<TfrmMain> Open(const std::vector<std::string>& args);
  std::unique_ptr<TfrmMain> Open() { return Open({"-enableUpdate", programFile}); }
  // Clicks Next with the mouse, as a user does; nothing happens while it is disabled.
  static void ClickNext(TfrmMain& form);
  static std::vector<std::string> LogLines(const TfrmMain& form);
  // Requests the server saw for update information.
  std::size_t InformationRequests() const;

  FakePlatform fake;
  ScopedPlatform installed{fake};
  LoopbackServer server;
  TempDir dir;
  std::string programDir;   // with trailing '/'
  std::string programFile;  // version 1.0.0.0
};

}  // namespace vel::test
