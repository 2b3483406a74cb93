/*
 * Builds the form, then the flow upon it; Run blocks until closed.
 */
#include "wizard/win32/TfrmMain.h"

namespace vel::win32 {

TfrmMain::TfrmMain(std::vector<std::string> args) : form_(*this), flow_(form_, std::move(args)) {}

void TfrmMain::Run() {
  form_.Show();
  form_.RunUntilClosed();
}

}  // namespace vel::win32
