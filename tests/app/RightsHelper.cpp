// The wizard's flow on the real platform, for a test that runs it as a user without
// rights (setpriv): the window is a test view, every question is answered Yes, and each
// box is printed as "<caption>: <text>" on one line ("\r" shown as " | "). Its arguments
// are the wizard's. The stand-in pkexec and polkit's actions come from RIGHTS_PKEXEC and
// RIGHTS_ACTIONS through the test build's hook; the update server is a closed port.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine/TUpdate.h"
#include "platform/fake/FakeUi.h"
#include "platform/posix/Elevation.h"
#include "tests/wizard/TestView.h"
#include "wizard/WizardFlow.h"

int main(int argc, char** argv) {
  vel::ElevationTool tool;
  if (const char* pkexec = std::getenv("RIGHTS_PKEXEC")) tool.pkexec = pkexec;
  if (const char* actions = std::getenv("RIGHTS_ACTIONS")) tool.actions = actions;
  vel::UseElevationTool(tool);
  vel::SetUpdateServerHost("127.0.0.1:9");

  vel::FakeUi user;
  user.answers.assign(8, vel::MsgResult::Yes);
  vel::ScopedUi shown(user);
  vel::test::TestView view;
  {
    vel::WizardFlow flow(view, std::vector<std::string>(argv + 1, argv + argc));
    flow.FormShow();
    if (view.open) flow.btNextClick();
  }
  for (const vel::ShownMessage& box : user.messages) {
    std::string text = box.text;
    for (std::size_t at; (at = text.find('\r')) != std::string::npos;) text.replace(at, 1, " | ");
    std::cout << box.caption << ": " << text << "\n";
  }
  std::cout << (view.open ? "window open\n" : "window closed\n");
  return 0;
}
