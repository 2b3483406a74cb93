#pragma once
// The wizard's flow started as Vellumark starts it, drawn by a TestView, with the
// platform faked (answers, boxes, clipboard), a real update server on loopback and a
// real program directory.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeUi.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/TestView.h"
#include "wizard/WizardFlow.h"

namespace vel::test {

struct Announcement {
  std::string version = "1.4.0.2";
  std::string info;
  std::string website;
  std::vector<std::string> files;  // "URL;target" entries of [UpdateFiles]
};

// The flow and what it showed.
struct Wizard {
  explicit Wizard(std::vector<std::string> args, WizardFlow::Clock clock = WizardFlow::SteadySeconds)
      : flow(view, std::move(args), std::move(clock)) {}
  TestView view;
  WizardFlow flow;

  // A click on Next, as the window passes it on: nothing while it is disabled or gone.
  void ClickNext() {
    if (view.open && view.nextEnabled) flow.btNextClick();
  }
  // The window's close box.
  void CloseBox() {
    if (flow.FormCloseQuery()) view.CloseWindow();
  }
};

class FlowFixture : public ::testing::Test {
 protected:
  FlowFixture();
  ~FlowFixture() override;

  // The update information the server answers with.
  void Announce(const Announcement& a);
  // The flow, its window shown, with its start checks done.
  std::unique_ptr<Wizard> Open(const std::vector<std::string>& args);
  std::unique_ptr<Wizard> Open() { return Open({"-enableUpdate", programFile}); }
  // Requests the server saw for update information.
  std::size_t InformationRequests() const;

  WizardFlow::Clock clock = WizardFlow::SteadySeconds;  // the flows Open makes read it
  FakePlatform fake;
  ScopedPlatform installed{fake};
  FakeUi user;  // what the user is shown and answers
  ScopedUi shown{user};
  LoopbackServer server;
  TempDir dir;
  std::string programDir;   // with trailing '/'
  std::string programFile;  // version 1.0.0.0
};

}  // namespace vel::test
