// The Win32 wizard window under Wine on a virtual display: every control of the form's
// table with the table's text, font and tab stop, at the table's place at 96 dpi and
// scaled at 150 %; its pages, keys, texts, progress and close rules, driven by a scripted
// flow that records what the window reports.
#include <gtest/gtest.h>

#include "platform/win32/Win32.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/WinTermination.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinUi.h"
#include "tests/support/CaseName.h"
#include "tests/wizard/PagePrint.h"
#include "wizard/WizardTexts.h"
#include "wizard/win32/Win32Form.h"
#include "wizard/win32/WindowDpi.h"

namespace vel::win32 {
namespace {

// Runs the real Win32 form against a scripted flow: tests send it messages or call its methods,
// then read the result back from the control windows or from the flow's list of events. The
// fixture creates and shows the form and pumps its messages before each test body, so the list
// already starts with "FormShow". The form lives on the test's thread: messages sent from there
// are handled at once, while calls posted from other threads wait until ProcessEvents runs.
// Expected places, texts and tab stops come from the same table the form is described by, with
// some numbers written out as a cross-check. The tests at the end need no form and look at the
// clipboard, the choice of the dpi source and a message text.
struct ScriptedFlow : FormEvents {
  std::vector<std::string> events;
  // The answer to the next close question. The question is recorded either way, so refused
  // attempts can be counted.
  bool allowClose = true;
  void FormShow() override { events.push_back("FormShow"); }
  void btNextClick() override { events.push_back("btNextClick"); }
  void lblUpdateWebsiteClick() override { events.push_back("lblUpdateWebsiteClick"); }
  void btCopyLogClick() override { events.push_back("btCopyLogClick"); }
  void btCancelClick() override { events.push_back("btCancelClick"); }
  bool FormCloseQuery() override {
    events.push_back("FormCloseQuery");
    return allowClose;
  }
};

std::wstring TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // The length leaves out the terminating null that GetWindowTextW writes, so the buffer is one
  // longer and is cut back afterwards: "Neu" needs 4 characters and ends with 3.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The control's place in the window's client area.
RECT PlaceOf(HWND form, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // GetWindowRect answers in screen coordinates. The null source window stands for the screen, and
  // the rectangle is converted as two points, hence the 2.
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Reads the control's own style bit. IsWindowVisible would also depend on the parent window.
bool Visible(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

class Win32FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<Win32Form>(flow_);
    form_->Show();
    Pump();
  }
  void TearDown() override { form_.reset(); }

  void Pump() {
    // Several rounds, because handling one message can post another. The false keeps a round from
    // waiting when nothing is pending.
    for (int i = 0; i < 3; ++i) form_->ProcessEvents(false);
  }
  // A key as the keyboard delivers it to the focused control.
  void Key(WPARAM key) {
    MSG msg{};
    // Without a focused window on this thread the key goes to the form itself, so there is a
    // target in either case.
    msg.hwnd = GetFocus() ? GetFocus() : form_->Handle();
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    msg.lParam = 1;
    // The form sees the key first, as in a message loop. Tab, Enter and Escape are decided there,
    // and only what it leaves is dispatched to the control.
    if (!form_->PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Pump();
  }
  HWND C(Ctl id) { return form_->Control(id); }
  RECT Client() {
    RECT r;
    GetClientRect(form_->Handle(), &r);
    return r;
  }
  LONG FontHeight(Ctl id) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(C(id), WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font.lfHeight;
  }
  void ChangeDpi(unsigned dpi) {
    RECT r;
    GetWindowRect(form_->Handle(), &r);
    // The suggested rectangle is simply the present one, so a new client size after this message
    // comes from the form's own scaling and not from the rectangle.
    SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
  }

  // Declared before the form, which is constructed with a reference to it and therefore has to be
  // destroyed first.
  ScriptedFlow flow_;
  std::unique_ptr<Win32Form> form_;
};

// The control's place from the table, its edges scaled to dpi.
RECT Scaled(const form::Rect96& place, unsigned dpi) {
  const int d = static_cast<int>(dpi);
  // Right and bottom are scaled as edges, not as sizes. At 144 dpi btCancel runs from 405 to 480,
  // giving 608 and 720, a width of 112; scaling its width of 75 alone would give 113 and move the
  // right edge.
  return RECT{MulDiv(place.x, d, 96), MulDiv(place.y, d, 96), MulDiv(place.x + place.w, d, 96),
              MulDiv(place.y + place.h, d, 96)};
}

// Every control that is a window of its own (the form paints the panels).
std::vector<form::Control> ControlWindows() {
  // Containers are left out because they have no window handle to ask for a place, text or style.
  std::vector<form::Control> windows;
  for (const form::Control& c : form::Controls())
    if (!form::IsContainer(c.kind)) windows.push_back(c);
  return windows;
}

class Win32FormPlaceTest : public Win32FormTest, public ::testing::WithParamInterface<form::Control> {};

// Fixed-size controls exactly; a label sized to its caption from its place on, at least
// as wide as its caption. A version stands right of its place where a wide face pushes
// its caption into it.
void ExpectPlace(HWND form, HWND control, const form::Control& c, unsigned dpi) {
  const RECT want = Scaled(form::ClientPlace(c), dpi);
  const RECT got = PlaceOf(form, control);
  // The two version labels may be moved to the right by a wide caption beside them, but never to
  // the left of their place.
  if (c.id == Ctl::lblOwnVersion || c.id == Ctl::lblNewVersion) EXPECT_GE(got.left, want.left);
  else EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.top, want.top);
  if (!form::SizedToCaption(c.kind)) {
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
  } else {
    EXPECT_GT(got.right, got.left) << "a label is as wide as its caption";
  }
}

TEST_P(Win32FormPlaceTest, StandsWhereTheFormPutsItAtEachScale) {
  const form::Control& c = GetParam();
  // The steps below compare against the table at 96 dpi, so the test makes no sense on a display
  // that starts at another scale.
  ASSERT_EQ(form_->Dpi(), 96u);
  ExpectPlace(form_->Handle(), C(c.id), c, 96);
  ChangeDpi(144);
  ExpectPlace(form_->Handle(), C(c.id), c, 144);
  // Going back has to give the table's exact pixels again; rounding from the step to 144 may not
  // stay in the places.
  ChangeDpi(96);
  ExpectPlace(form_->Handle(), C(c.id), c, 96);
}

INSTANTIATE_TEST_SUITE_P(Controls, Win32FormPlaceTest, ::testing::ValuesIn(ControlWindows()), test::ByLabel());

// A few places written out, so that the scaling itself is checked against numbers.
TEST_F(Win32FormTest, PlacesScaleByTheirEdges) {
  const auto edges = [&](Ctl id) {
    const RECT r = PlaceOf(form_->Handle(), C(id));
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  EXPECT_EQ(edges(Ctl::btNext), (std::vector<LONG>{488, 380, 563, 405}));
  EXPECT_EQ(edges(Ctl::btCancel), (std::vector<LONG>{405, 380, 480, 405}));
  ChangeDpi(144);
  // Halves are rounded up: the right edge is 563 * 1.5 = 844.5, giving 845, and the bottom 405 *
  // 1.5 = 607.5, giving 608.
  EXPECT_EQ(edges(Ctl::btNext), (std::vector<LONG>{732, 570, 845, 608}));
  EXPECT_EQ(edges(Ctl::btCancel), (std::vector<LONG>{608, 570, 720, 608}));
  EXPECT_EQ(edges(Ctl::Memo1), (std::vector<LONG>{36, 194, 818, 459}));
  EXPECT_EQ(edges(Ctl::lblProgramDir), (std::vector<LONG>{60, 344, 345, 365}));
}

// What makes a typo in the window fail: every control carries the table's text, font and
// tab stop, as the window opens.
TEST_F(Win32FormTest, EveryControlShowsTheTablesTextFontAndTabStop) {
  for (const form::Control& c : ControlWindows()) {
    HWND control = C(c.id);
    ASSERT_NE(control, nullptr) << c.name;
    // The table's line breaks are converted first, as Windows edit controls hold CR LF.
    EXPECT_EQ(TextOf(control), Wide(WindowsLineBreaks(c.text))) << c.name;
    EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0, form::TakesFocus(c.kind)) << c.name;
    // RichEdit and the progress bar keep no font of their own to ask for.
    if (c.kind == Kind::RichText || c.kind == Kind::Progress) continue;
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font), 0)
        << c.name;
    // A negative lfHeight asks for the height of the characters without the internal leading, so
    // the table's positive height appears with its sign turned.
    EXPECT_EQ(font.lfHeight, -c.font.height) << c.name;
    EXPECT_EQ(font.lfWeight, c.font.bold ? FW_BOLD : FW_NORMAL) << c.name;
    EXPECT_EQ(font.lfUnderline != 0, c.font.underline) << c.name;
    EXPECT_EQ(font.lfFaceName, form_->FontFace()) << c.name;
  }
}

// The dialog manager tabs through the children in their order: the table's.
TEST_F(Win32FormTest, TabStopsFollowTheTablesOrder) {
  std::vector<std::string> stops, want;
  // Walks the children in their window order, the one the dialog manager follows. Controls hidden
  // at the start take part too, as the tab stop bit does not depend on visibility.
  for (HWND child = GetWindow(form_->Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::optional<Ctl> id = ControlOfCommand(GetDlgCtrlID(child));
    ASSERT_TRUE(id) << "a child that is none of the form's controls";
    if (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) stops.push_back(form::ControlOf(*id).name);
  }
  for (const form::Control& c : form::Controls())
    if (form::TakesFocus(c.kind)) want.push_back(c.name);
  EXPECT_EQ(stops, want);
}

TEST_F(Win32FormTest, IsAFixedDialogStyleWindowOfTheFormsSizeScaledForTheMonitor) {
  HWND hwnd = form_->Handle();
  EXPECT_EQ(TextOf(hwnd), Wide(form::kForm.caption));
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // At 96 dpi the client area is the table's size unchanged; the frame and the title bar come on
  // top of it.
  EXPECT_EQ(Client().right, form::kForm.clientWidth);
  EXPECT_EQ(Client().bottom, form::kForm.clientHeight);
  EXPECT_EQ(FontHeight(Ctl::Label10), -11);
  EXPECT_EQ(FontHeight(Ctl::Label1), -16);
  EXPECT_EQ(FontHeight(Ctl::Label11), -13);

  ChangeDpi(144);
  EXPECT_EQ(form_->Dpi(), 144u);
  EXPECT_EQ(Client().right, 855);
  EXPECT_EQ(Client().bottom, 620);
  // 11 * 1.5 = 16.5 is rounded to 17, while Label1 goes from 16 to 24 without a remainder.
  EXPECT_EQ(FontHeight(Ctl::Label10), -17);
  EXPECT_EQ(FontHeight(Ctl::Label1), -24);
  // Sharp when scaled: no bitmap face above 96 dpi.
  EXPECT_NE(form_->FontFace(), L"MS Sans Serif");
}

TEST_F(Win32FormTest, CentresOnThePrimaryMonitorsWorkArea) {
  RECT work, window;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(form_->Handle(), &window);
  // One pixel of tolerance, since halving an odd sum drops the half.
  EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(Win32FormTest, OpensOnStandardWithTheWelcomeTextFocusedAndReportsFormShowOnce) {
  // The whole list is compared, so a second FormShow or any early click would show up here.
  EXPECT_EQ(flow_.events, std::vector<std::string>{"FormShow"});
  EXPECT_EQ(form_->CurrentPage(), Page::Standard);
  EXPECT_EQ(GetFocus(), C(Ctl::Memo1));
  const std::wstring welcome = TextOf(C(Ctl::Memo1));
  EXPECT_EQ(welcome.rfind(L"Dieses Programm sucht automatisch", 0), 0u);
  // The space before the line break belongs to the text, and the break has to arrive as CR LF in
  // the middle of the sentence.
  EXPECT_NE(welcome.find(L"Diese enthalten \r\nunter anderem"), std::wstring::npos);
  EXPECT_NE(welcome.find(L"geöffnet sind."), std::wstring::npos);
  EXPECT_EQ(TextOf(C(Ctl::Label11)), L"Bitte klicken Sie auf \"Weiter >\", um nach neuen Updates zu suchen.");
  EXPECT_EQ(TextOf(C(Ctl::btNext)), L"Weiter >");
  EXPECT_FALSE(Visible(C(Ctl::btCopyLog)));
  EXPECT_FALSE(Visible(C(Ctl::btCancel)));
}

TEST_F(Win32FormTest, ShowsOnlyThePageShownWithItsOwnHiddenControlsHidden) {
  for (Page page : kPages) {
    form_->ShowPage(page);
    for (const form::Control& item : ControlWindows()) {
      // Controls without a page belong to the footer, whose visibility does not follow the page.
      if (!item.page) continue;
      // Being on the shown page is not enough: a control that starts hidden stays hidden until a
      // call such as ShowInfo brings it up.
      EXPECT_EQ(Visible(C(item.id)), *item.page == page && item.visibleAtStart)
          << PageName(page) << " / " << item.name;
    }
  }
  form_->ShowPage(Page::step1);
  form_->ShowInfo("Neu");
  EXPECT_TRUE(Visible(C(Ctl::reInfo)));
  form_->SetCopyLogVisible(true);
  EXPECT_TRUE(Visible(C(Ctl::btCopyLog)));
  form_->ShowPage(Page::step2);
  // The information text was made visible on step1, yet leaving the page has to hide it along with
  // the rest.
  EXPECT_FALSE(Visible(C(Ctl::reInfo)));
  EXPECT_TRUE(Visible(C(Ctl::btCopyLog))) << "the footer belongs to every page";

  // Abbrechen stands beside Next only while the flow shows it, on whatever page.
  EXPECT_FALSE(Visible(C(Ctl::btCancel)));
  for (Page page : {Page::Standard, Page::step2}) {
    form_->ShowPage(page);
    form_->SetCancelVisible(true);
    EXPECT_TRUE(Visible(C(Ctl::btCancel))) << PageName(page);
    EXPECT_TRUE(Visible(C(Ctl::btNext))) << PageName(page);
    form_->SetCancelVisible(false);
    EXPECT_FALSE(Visible(C(Ctl::btCancel))) << PageName(page);
  }
}

TEST_F(Win32FormTest, EnterIsNextsUnlessAMultiLineTextHasTheFocus) {
  ASSERT_EQ(GetFocus(), C(Ctl::Memo1));
  Key(VK_RETURN);
  EXPECT_EQ(flow_.events.size(), 1u) << "the welcome text keeps its Enter";

  // Tab leaves the welcome text for Next, the next control that takes the focus.
  Key(VK_TAB);
  // The copy-log and cancel buttons are still hidden here, and the dialog manager skips hidden
  // controls.
  EXPECT_EQ(GetFocus(), C(Ctl::btNext)) << "focus on control " << GetDlgCtrlID(GetFocus());
  Key(VK_RETURN);
  EXPECT_EQ(flow_.events.back(), "btNextClick");

  form_->SetCopyLogVisible(true);
  SetFocus(C(Ctl::btCopyLog));
  Key(VK_RETURN);
  EXPECT_EQ(flow_.events.back(), "btCopyLogClick") << "a focused button takes Enter";
  form_->SetCancelVisible(true);
  SetFocus(C(Ctl::btCancel));
  Key(VK_RETURN);
  EXPECT_EQ(flow_.events.back(), "btCancelClick") << "a focused button takes Enter";

  // Disabled before the focus is moved off the cancel button, so that the Enter below can only be
  // meant for Next and must be swallowed.
  form_->SetNextEnabled(false);
  SetFocus(C(Ctl::Label10));  // a static: the focus stays with the window
  const std::size_t before = flow_.events.size();
  Key(VK_RETURN);
  EXPECT_EQ(flow_.events.size(), before) << "a disabled Next is not pressed";
}

TEST_F(Win32FormTest, ThePageChangeHandsTheFocusToNextOnceItIsEnabled) {
  SetFocus(C(Ctl::Memo1));
  // Next cannot take the focus while disabled. The page change must still take it away from the
  // hidden welcome text, and the form has to hand it over once Next is enabled.
  form_->SetNextEnabled(false);
  form_->ShowPage(Page::step2);
  EXPECT_NE(GetFocus(), C(Ctl::Memo1));
  form_->SetNextEnabled(true);
  EXPECT_EQ(GetFocus(), C(Ctl::btNext));
}

TEST_F(Win32FormTest, EscapeTheCloseBoxAndAltF4AskTheFlowWhichMayRefuse) {
  flow_.allowClose = false;
  Key(VK_ESCAPE);
  SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(form_->IsOpen());
  // Escape and WM_CLOSE each ask once; a refusal leaves the window open and able to ask again.
  EXPECT_EQ(std::count(flow_.events.begin(), flow_.events.end(), "FormCloseQuery"), 2);

  flow_.allowClose = true;
  // The system command that the close box and Alt+F4 produce. It ends up in the same question,
  // which is now answered with yes.
  SendMessageW(form_->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(form_->IsOpen());
}

TEST_F(Win32FormTest, CloseWindowClosesWithoutAskingAndLaterPostedCallsStillRun) {
  form_->CloseWindow();
  EXPECT_FALSE(form_->IsOpen());
  EXPECT_EQ(std::count(flow_.events.begin(), flow_.events.end(), "FormCloseQuery"), 0);
  bool ran = false;
  // Joined at once, so the call is already queued when ProcessEvents(true) starts and that waiting
  // call is sure to have something to run.
  std::thread([&] { form_->Post([&] { ran = true; }); }).join();
  form_->ProcessEvents(true);
  EXPECT_TRUE(ran);
}

TEST_F(Win32FormTest, CallsPostedFromAnotherThreadRunOnTheWindowsThreadInOrder) {
  const DWORD windowThread = GetCurrentThreadId();
  // Needs no lock, as the posted calls append to it on the window's thread alone; the atomic flag
  // below checks just that.
  std::vector<int> order;
  std::atomic<bool> wrongThread{false};
  constexpr int kCalls = 2000;
  std::thread poster([&] {
    for (int i = 0; i < kCalls; ++i)
      form_->Post([&, i] {
        if (GetCurrentThreadId() != windowThread) wrongThread = true;
        order.push_back(i);
      });
  });
  while (order.size() < static_cast<std::size_t>(kCalls)) form_->ProcessEvents(true);
  // Joined after the loop has run all 2000 calls. They refer to this test's locals, so none may be
  // left in the queue when it returns.
  poster.join();
  EXPECT_FALSE(wrongThread);
  // An ASSERT, so that one swapped call stops the check instead of reporting each of the following
  // numbers.
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

// One test for both answers: a noted request to end the process stays noted.
TEST_F(Win32FormTest, TheEndOfTheSessionWaitsForARunThatHoldsItAndEndsAtOnceWithout) {
  Platform& os = platform();
  // The noted request cannot be taken back, so the test is meaningless if an earlier one has left
  // it set.
  ASSERT_FALSE(os.TerminationRequested());
  // No run: the session may end now, and nothing is noted.
  EXPECT_EQ(SendMessageW(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_FALSE(os.TerminationRequested());

  // A run holds the end of the process on its own thread, as the installation run does.
  std::atomic<bool> release{false}, released{false}, endAnswered{false};
  std::atomic<bool> postedRanBeforeRelease{false};
  std::thread run([&] {
    os.HoldTermination(true);
    while (!release) Sleep(5);
    // Reported while the window waits for the session's end: it runs meanwhile.
    form_->Post([&] { postedRanBeforeRelease = !released; });
    // Gives the window time to run the posted call while released is still false; without the
    // pause the call could arrive too late and record the wrong answer.
    Sleep(300);
    released = true;
    os.HoldTermination(false);
    // An empty call that puts a message in the queue after the hold is gone, so a window waiting
    // for messages wakes up and can see it.
    form_->Post([] {});
  });
  while (!TerminationHeld()) Sleep(5);
  // The hold is in force by now, so the window refuses to end the session yet and notes the
  // request for the run to see.
  EXPECT_EQ(SendMessageW(form_->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
  EXPECT_TRUE(os.TerminationRequested());
  // Windows' side: the session ends regardless; the answer comes once the run let go.
  std::thread session([&] {
    // Sent from a thread of its own, because SendMessageW blocks until the window has answered and
    // this thread must go on handling the window's messages.
    SendMessageW(form_->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    endAnswered = released.load();
  });
  release = true;
  while (!session.joinable() || !released) form_->ProcessEvents(false), Sleep(1);
  // The answer may come a little after released is set. Up to 200 rounds of 5 ms keep the messages
  // moving meanwhile, since the sending thread cannot finish without them.
  for (int i = 0; i < 200 && !endAnswered; ++i) form_->ProcessEvents(false), Sleep(5);
  session.join();
  run.join();
  EXPECT_TRUE(endAnswered) << "WM_ENDSESSION was answered before the run let go";
  EXPECT_TRUE(postedRanBeforeRelease) << "the window did not keep its messages moving while it waited";
  EXPECT_TRUE(form_->IsOpen());
}

TEST_F(Win32FormTest, LabelsTakeTheirTextAndFitItThePathIsShortenedInItsPlace) {
  form_->ShowPage(Page::updateWebsite);
  // Measured before the text is set, so that the growth of the label can be checked without
  // knowing the width of the font.
  const RECT shortLink = PlaceOf(form_->Handle(), C(Ctl::lblUpdateWebsite));
  form_->SetLabel(ViewLabel::lblUpdateWebsite, "https://www.example.com/vellumark/download/neueste-version.html");
  const RECT longLink = PlaceOf(form_->Handle(), C(Ctl::lblUpdateWebsite));
  EXPECT_EQ(TextOf(C(Ctl::lblUpdateWebsite)), L"https://www.example.com/vellumark/download/neueste-version.html");
  EXPECT_GT(longLink.right - longLink.left, shortLink.right - shortLink.left);

  form_->SetLabel(ViewLabel::lblOwnVersion, "1.2.3.4");
  EXPECT_EQ(TextOf(C(Ctl::lblOwnVersion)), L"1.2.3.4");
  const std::string longPath = "C:/Programme/Vellumark/ein/sehr/langer/Ordnername/der/nicht/passt/Vellumark";
  form_->SetLabel(ViewLabel::lblProgramDir, longPath);
  EXPECT_EQ(TextOf(C(Ctl::lblProgramDir)), Wide(longPath)) << "shortened only as drawn";
  // The path's label keeps the table's right edge however long the text is; only the drawing
  // shortens it, so the full path can still be read from the control.
  EXPECT_EQ(PlaceOf(form_->Handle(), C(Ctl::lblProgramDir)).right, 230);
  form_->SetLabel(ViewLabel::lblStatus, "Datei 2 von 3: Vellumark.exe · 1,5 MB von 4,0 MB");
  EXPECT_EQ(TextOf(C(Ctl::lblStatus)), L"Datei 2 von 3: Vellumark.exe · 1,5 MB von 4,0 MB");
}

TEST_F(Win32FormTest, TheLinkAndTheButtonsReportTheirClicks) {
  form_->ShowPage(Page::updateWebsite);
  form_->SetCopyLogVisible(true);
  form_->SetCancelVisible(true);
  SendMessageW(C(Ctl::btNext), BM_CLICK, 0, 0);
  SendMessageW(C(Ctl::btCopyLog), BM_CLICK, 0, 0);
  SendMessageW(C(Ctl::btCancel), BM_CLICK, 0, 0);
  // The link is a label, so its click is made of a press and a release, both 2 pixels inside its
  // top left corner.
  SendMessageW(C(Ctl::lblUpdateWebsite), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(C(Ctl::lblUpdateWebsite), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  Pump();
  EXPECT_EQ(flow_.events, (std::vector<std::string>{"FormShow", "btNextClick", "btCopyLogClick",
                                                     "btCancelClick", "lblUpdateWebsiteClick"}));
  form_->SetNextEnabled(false);
  // A disabled button would ignore BM_CLICK by itself. Sending its notification straight to the
  // form checks that the form also looks at the state of Next.
  SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(CommandId(Ctl::btNext), BN_CLICKED),
               reinterpret_cast<LPARAM>(C(Ctl::btNext)));
  EXPECT_EQ(flow_.events.back(), "lblUpdateWebsiteClick") << "a disabled Next reports nothing";
}

std::wstring RichText(HWND edit) {
  // 1200 is the code page of UTF-16, and the length is asked for in characters, not bytes.
  GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
  const auto n = SendMessageW(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  // The buffer's size is given in bytes and includes the null: 9 characters need (9 + 1) * 2 = 20.
  GETTEXTEX get{static_cast<DWORD>((n + 1) * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr, nullptr};
  const auto got = SendMessageW(edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

bool BoldAt(HWND edit, LONG position) {
  CHARRANGE range{position, position + 1};
  // The format can only be asked for a selection, so this moves the control's selection to the one
  // character at the position.
  SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  // The mask bit says that the bold state is valid for the selection; without it the effect bit
  // means nothing.
  return (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
}

TEST_F(Win32FormTest, TheInformationTextLoadsRtfFormattedAndPlainTextAsLines) {
  form_->ShowPage(Page::step1);
  HWND info = C(Ctl::reInfo);
  form_->ShowInfo("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Neu: {\\b Fett}\\par "
                  "Zweite Zeile mit \\'fc}");
  // Rich edit separates paragraphs with a single CR. In "Neu: Fett" the bold word starts at
  // character 5, which is why positions 0 and 5 are checked below.
  EXPECT_EQ(RichText(info), L"Neu: Fett\rZweite Zeile mit ü");
  EXPECT_FALSE(BoldAt(info, 0));
  EXPECT_TRUE(BoldAt(info, 5));

  // Loaded over the RTF on purpose: plain text has to replace both the old content and its
  // formatting.
  form_->ShowInfo("Erste Zeile\rZweite Zeile mit ü");
  EXPECT_EQ(RichText(info), L"Erste Zeile\rZweite Zeile mit ü");
  EXPECT_EQ(SendMessageW(info, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_FALSE(BoldAt(info, 0)) << "nothing of the RTF's format stays";

  // Starts like RTF but is cut off. The control has to survive it and stay visible; which text
  // results is left open.
  form_->ShowInfo("{\\rtf kaputt");
  EXPECT_TRUE(Visible(info));
}

TEST_F(Win32FormTest, TheLogGrowsLineByLineAndTheBarScalesTotalsBeyondItsRange) {
  form_->ShowPage(Page::step2);
  form_->AppendLog("Erste Zeile");
  form_->AppendLog("Zweite Zeile: Übertragung");
  // The break stands between the lines and not after the last one.
  EXPECT_EQ(TextOf(C(Ctl::memoLog)), L"Erste Zeile\r\nZweite Zeile: Übertragung");

  HWND bar = C(Ctl::ProgressBar1);
  form_->SetProgress(1000, 250);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1000);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 250);
  // 6 GiB are 6442450944 bytes, more than the 2147483647 a signed 32-bit range can hold, so
  // maximum and value have to be scaled down together.
  const std::int64_t huge = std::int64_t{6} << 30;  // 6 GiB
  form_->SetProgress(huge, huge / 2);
  const auto max = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
  EXPECT_GT(max, 0);
  // Only the ratio is checked, as the scaled maximum is the form's own choice.
  EXPECT_NEAR(static_cast<double>(SendMessageW(bar, PBM_GETPOS, 0, 0)) / static_cast<double>(max), 0.5, 1e-6);
}

TEST(Win32Clipboard, TheLogGoesToTheClipboardWithCrLfLineBreaks) {
  WindowsUi().SetClipboardText("Erste Zeile\rZweite Zeile\r");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  // Copied into the string before unlocking and closing, because the memory belongs to the
  // clipboard and the pointer is not valid afterwards.
  const std::wstring text = static_cast<const wchar_t*>(GlobalLock(data));
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(text, L"Erste Zeile\r\nZweite Zeile\r\n");
}

// The window's dpi from the newest source the system has: Windows 10 asks the window,
// Windows 8.1 its monitor, Windows 7 the system. Stand-ins play each system's answers.
UINT WINAPI WindowSays120(HWND) { return 120; }
UINT WINAPI WindowSaysNothing(HWND) { return 0; }
HMONITOR askedMonitor = nullptr;
int askedType = -1;
HRESULT WINAPI MonitorSays144(HMONITOR monitor, int type, UINT* x, UINT* y) {
  askedMonitor = monitor;
  askedType = type;
  *x = *y = 144;
  return S_OK;
}
// Leaves both values unwritten, so the caller has to go by the result code before it uses them.
HRESULT WINAPI MonitorFails(HMONITOR, int, UINT*, UINT*) { return E_INVALIDARG; }

unsigned ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return static_cast<unsigned>(dpi);
}

struct DpiCase {
  const char* label;
  DpiSources sources;
  unsigned expected;  // 0: the system's dpi
};

class WindowDpiTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(WindowDpiTest, TakesTheNewestSourceThatAnswers) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Cleared for each case, or the monitor noted by an earlier case would be taken for this one's.
  askedMonitor = nullptr;
  askedType = -1;
  const DpiCase& c = GetParam();
  EXPECT_EQ(WindowDpi(window, c.sources), c.expected ? c.expected : ScreenDpi());
  // Stays null when the window's own value was enough or no monitor function was given; then there
  // is nothing to compare.
  if (askedMonitor) {
    EXPECT_EQ(askedMonitor, MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    EXPECT_EQ(askedType, 0);  // MDT_EFFECTIVE_DPI
  }
  EXPECT_EQ(WindowDpi(nullptr, c.sources), ScreenDpi());  // no window: the system's
  DestroyWindow(window);
}

// The cases walk down the fallbacks: 120 from the window wins over the monitor's 144, a window
// answer of 0 moves on to the monitor, and a failing or absent monitor function leaves the
// system's dpi.
INSTANTIATE_TEST_SUITE_P(
    Systems, WindowDpiTest,
    ::testing::Values(DpiCase{"windows 10", {WindowSays120, MonitorSays144}, 120},
                      DpiCase{"window without a value", {WindowSaysNothing, MonitorSays144}, 144},
                      DpiCase{"windows 8.1", {nullptr, MonitorSays144}, 144},
                      DpiCase{"monitor refuses", {nullptr, MonitorFails}, 0},
                      DpiCase{"windows 7", {nullptr, nullptr}, 0}),
    vel::test::ByLabel());

// Windows 8.1's way against the system's own shcore.dll gives what the window's own
// value gives.
TEST(WindowDpiSystem, TheMonitorsValueMatchesTheWindowsOwn) {
  const DpiSources& system = SystemDpiSources();
  ASSERT_NE(system.forMonitor, nullptr);
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The null first source forces the way over the monitor, while the call on the right uses the
  // sources the system really offers.
  EXPECT_EQ(WindowDpi(window, DpiSources{nullptr, system.forMonitor}), WindowDpi(window));
  DestroyWindow(window);
}

// The box for a web page that cannot be opened names no Linux program.
TEST(Win32Texts, TheLinkFailureNamesNoLinuxProgram) {
  // Puts the text together around an address, so the sentence on either side of it is checked as
  // well.
  const std::string text = std::string(texts::kNoUrlOpenerBefore) + "https://www.vellumark.example" +
                           texts::kNoUrlOpenerAfter;
  EXPECT_EQ(text.find("xdg"), std::string::npos) << text;
  EXPECT_NE(text.find("Bitte öffnen Sie die Adresse selbst in Ihrem Browser."), std::string::npos) << text;
}

}  // namespace
}  // namespace vel::win32
