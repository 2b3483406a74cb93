// The way out while the wizard waits for the network: the search for updates and the
// run's downloads go on while the window handles its events, and "Abbrechen" or the
// close box (after a question) stop them at once, leaving the installation as it was.
// Once old files move, neither stops the run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "engine/TUpdate.h"
#include "tests/wizard/FlowFixture.h"

namespace vel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kFailureLine =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT durchgeführt werden.";
const char* const kSearchStopped = "Suche nach Updates abgebrochen.";
const char* const kStopSearchQuestion = "Soll die Suche nach Updates abgebrochen werden?";
const char* const kStopUpdateQuestion = "Soll das Update abgebrochen werden?";

// Within a second, with room for a loaded machine.
constexpr auto kPromptly = 3s;

const std::string kInformation =
    "[General]\r\nCurrentVersion=1.4.0.2\r\nInfo=\r\nUpdateWebsite=\r\n[UpdateFiles]\r\n";

// A 200 answer whose body arrives in the pieces given, `pause` before each.
Reply Trickle(const std::string& body, std::size_t pieceSize, std::chrono::milliseconds pause) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += pieceSize) pieces.push_back(body.substr(at, pieceSize));
  return Reply::Slow(pieces, pause);
}

// A server that sends one byte a second: no stall limit ever ends the wait.
Reply OneByteASecond(const std::string& body) { return Trickle(body, 1, 1000ms); }

// A user acting on the window from outside: each step is posted to the window after
// its delay (counted from the step before) and runs when the window handles its events.
class User {
 public:
  using Step = std::pair<std::chrono::milliseconds, std::function<void()>>;
  User(TestView& view, std::vector<Step> steps)
      : thread_([&view, steps = std::move(steps)] {
          for (const Step& step : steps) {
            std::this_thread::sleep_for(step.first);
            view.Post(step.second);
          }
        }) {}
  ~User() { thread_.join(); }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

 private:
  std::thread thread_;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// The names in the program folder (the staging folder aside).
std::set<std::string> ProgramFolder(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).generic_string();
    if (name.rfind(".vellumark-update", 0) != 0) names.insert(name);
  }
  return names;
}

class StopFlow : public FlowFixture {
 protected:
  // The program (replaced, arrives at once) and a help file in a new folder, which
  // arrives as `help` says.
  std::unique_ptr<Wizard> OpenOnOfferWithHelp(Reply help) {
    server.Route("/files/vellumark", Reply::Ok("neue Version"));
    server.Route("/files/help.txt", std::move(help));
    Announcement a;
    a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark",
               HelpUrl() + ";%VELLUMARK_PATH%doc/help.txt"};
    Announce(a);
    auto w = Open();
    w->ClickNext();
    EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
    return w;
  }
  std::string HelpUrl() const { return server.Url("/files/help.txt"); }

  void ExpectInstallationAsItWas() {
    EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
    EXPECT_EQ(ProgramFolder(programDir), std::set<std::string>{"vellumark"});
  }
  // The rollback's lines after both downloads began, the failure line last.
  void ExpectRolledBack(const std::vector<std::string>& log) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), kFailureLine);
    const std::size_t rollback = IndexOf(log, "Starte Rollback ...");
    ASSERT_LT(rollback, log.size());
    EXPECT_LT(IndexOf(log, "Beginne Download von " + server.Url("/files/vellumark")), rollback);
    EXPECT_LT(IndexOf(log, "Beginne Download von " + HelpUrl()), rollback);
    EXPECT_LT(rollback, IndexOf(log, "Lösche temporäre Dateien"));
    EXPECT_FALSE(Contains(log, "Alte Programmdateien sichern (für eventuelles Rollback)."));
  }
};

// --- the search for updates ------------------------------------------------------------

TEST_F(StopFlow, AbbrechenEndsATricklingSearchAndTheNextSearchAsksAgain) {
  server.Route("/update/update.php", OneByteASecond(kInformation));
  auto w = Open();
  TestView& view = w->view;
  int ticks = 0;
  bool alive = true;  // at every tick: searching, Abbrechen shown, Next disabled, busy
  const auto tick = [&] {
    ++ticks;
    alive = alive && w->flow.Searching() && view.cancelVisible && !view.nextEnabled && view.busy;
  };
  Clock::time_point clicked;
  {
    User user(view, {{100ms, tick}, {100ms, tick}, {100ms, tick}, {100ms, tick}, {400ms, [&] {
                        clicked = Clock::now();
                        w->flow.btCancelClick();
                      }}});
    w->ClickNext();
  }
  EXPECT_LT(Clock::now() - clicked, kPromptly);
  EXPECT_EQ(ticks, 4) << "the window did not handle its events while the search waited";
  EXPECT_TRUE(alive);

  EXPECT_EQ(view.pagesShown, std::vector<Page>{Page::Standard});
  EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_FALSE(view.cancelVisible);
  EXPECT_FALSE(view.busy);
  EXPECT_FALSE(w->flow.Searching());
  EXPECT_EQ(view.log, std::vector<std::string>{kSearchStopped});
  EXPECT_EQ(w->flow.LogLines(), view.log);
  EXPECT_TRUE(user.messages.empty()) << "a search the user stopped is no error";
  EXPECT_TRUE(view.open);
  EXPECT_EQ(InformationRequests(), 1u);
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");

  // Stopped once is not stopped for good: Next searches again.
  Announce({});
  w->ClickNext();
  EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
  EXPECT_EQ(InformationRequests(), 2u);
  EXPECT_TRUE(user.messages.empty());
}

struct CloseSearchCase {
  const char* name;
  MsgResult answer;
  bool stops;  // Ja: the search is stopped; Nein: it goes on to its end first
};

class CloseDuringSearch : public StopFlow, public ::testing::WithParamInterface<CloseSearchCase> {};

TEST_P(CloseDuringSearch, AsksThenEndsTheProgramWithoutShowingAnything) {
  const CloseSearchCase& c = GetParam();
  // Nein waits for the answer, which then arrives in about a second.
  server.Route("/update/update.php",
               c.stops ? OneByteASecond(kInformation) : Trickle(kInformation, kInformation.size() / 3 + 1, 300ms));
  user.answers = {c.answer};
  auto w = Open();
  TestView& view = w->view;
  bool openAfterClose = false;
  Clock::time_point closed;
  {
    User clicks(view, {{300ms, [&] {
                          closed = Clock::now();
                          w->CloseBox();
                          openAfterClose = view.open;
                        }}});
    w->ClickNext();
  }
  if (c.stops) EXPECT_LT(Clock::now() - closed, kPromptly);
  EXPECT_TRUE(openAfterClose) << "the window closes once the search is over";
  EXPECT_FALSE(view.open);
  EXPECT_TRUE(w->flow.EndRequested());
  ASSERT_EQ(user.messages.size(), 1u) << "the question only, no error box";
  EXPECT_EQ(user.messages[0].text, kStopSearchQuestion);
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(user.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(view.pagesShown, std::vector<Page>{Page::Standard}) << "no offer once the program ends";
  EXPECT_EQ(view.log, c.stops ? std::vector<std::string>{kSearchStopped} : std::vector<std::string>{});
  // What the answer said reached the engine only when the search was let finish.
  EXPECT_EQ(TUpdate().GetNewVersion(), c.stops ? "" : "1.4.0.2");
  EXPECT_EQ(InformationRequests(), 1u);
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringSearch,
                         ::testing::Values(CloseSearchCase{"Ja", MsgResult::Yes, true},
                                           CloseSearchCase{"Nein", MsgResult::No, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the run's downloads -----------------------------------------------------------------

TEST_F(StopFlow, AbbrechenEndsATricklingDownloadWithTheRollback) {
  auto w = OpenOnOfferWithHelp(OneByteASecond(std::string(64, 'h')));
  TestView& view = w->view;
  bool shown = false;
  Clock::time_point clicked;
  {
    User user(view, {{1500ms, [&] {
                        shown = view.cancelVisible && !view.nextEnabled && view.page == Page::step2;
                        clicked = Clock::now();
                        w->flow.btCancelClick();
                      }}});
    w->ClickNext();
  }
  EXPECT_LT(Clock::now() - clicked, kPromptly);
  EXPECT_TRUE(shown) << "Abbrechen stands beside a disabled Next while the files download";

  EXPECT_EQ(w->flow.CurrentPage(), Page::step2);
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_EQ(view.nextCaption, "Beenden");
  EXPECT_TRUE(view.copyLogVisible);
  EXPECT_FALSE(view.cancelVisible);
  EXPECT_EQ(view.Label(ViewLabel::lblStatus), "Das Update wurde nicht durchgeführt.");
  ExpectRolledBack(view.log);
  EXPECT_TRUE(user.messages.empty());
  EXPECT_TRUE(view.open);
  ExpectInstallationAsItWas();

  w->ClickNext();
  EXPECT_FALSE(view.open);
}

struct CloseRunCase {
  const char* name;
  MsgResult answer;
  bool stops;  // Ja: rolled back; Nein: the update goes on and is installed
};

class CloseDuringDownloads : public StopFlow, public ::testing::WithParamInterface<CloseRunCase> {};

TEST_P(CloseDuringDownloads, AsksThenEndsTheProgramAfterTheRun) {
  const CloseRunCase& c = GetParam();
  const std::string help(8 * 1024, 'h');
  // Nein lets the download finish, in about a second.
  auto w = OpenOnOfferWithHelp(c.stops ? OneByteASecond(help) : Trickle(help, 1024, 150ms));
  user.answers = {c.answer};
  TestView& view = w->view;
  bool openAfterClose = false;
  Clock::time_point closed;
  {
    User clicks(view, {{400ms, [&] {
                          closed = Clock::now();
                          w->CloseBox();
                          openAfterClose = view.open;
                        }}});
    w->ClickNext();
  }
  if (c.stops) EXPECT_LT(Clock::now() - closed, kPromptly);
  EXPECT_TRUE(openAfterClose) << "the window closes once the run is over";
  EXPECT_FALSE(view.open);
  EXPECT_TRUE(w->flow.EndRequested());
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, kStopUpdateQuestion);
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(user.messages[0].buttons, MsgButtons::YesNo);
  if (c.stops) {
    ExpectRolledBack(view.log);
    ExpectInstallationAsItWas();
  } else {
    EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
    EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
    EXPECT_EQ(ReadFileBytes(programDir + "doc/help.txt"), help);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringDownloads,
                         ::testing::Values(CloseRunCase{"Ja", MsgResult::Yes, true},
                                           CloseRunCase{"Nein", MsgResult::No, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the run has gone past its downloads, Abbrechen and the close box no longer stop
// it: the update is installed and the program ends after it, without a question. The
// window may still show Abbrechen for a moment after the run went on (the report of the
// new phase is on its way): a click then is refused as well.
struct LateCase {
  const char* name;
  bool atReport;  // act when the window shows the backup phase; else at its first log line
};

class StopTooLate : public StopFlow, public ::testing::WithParamInterface<LateCase> {};

TEST_P(StopTooLate, TheRunFinishesAndTheProgramEndsAfterIt) {
  auto w = OpenOnOfferWithHelp(Reply::Ok("Hilfe"));
  TestView& view = w->view;
  view.lockstep = true;  // the run waits at each report until the window has handled it
  bool acted = false, cancelShown = false, openAfterClose = false;
  view.whileHandlingEvents = [&] {
    const bool backup =
        GetParam().atReport
            ? view.Label(ViewLabel::lblStatus).rfind("Alte Programmdateien werden gesichert", 0) == 0
            : !view.log.empty() && view.log.back() == "Alte Programmdateien sichern (für eventuelles Rollback).";
    if (acted || !backup) return;
    acted = true;
    cancelShown = view.cancelVisible;
    w->flow.btCancelClick();
    w->CloseBox();
    openAfterClose = view.open;
  };
  w->ClickNext();
  view.whileHandlingEvents = nullptr;

  ASSERT_TRUE(acted);
  EXPECT_EQ(cancelShown, !GetParam().atReport);
  EXPECT_TRUE(openAfterClose);
  EXPECT_TRUE(user.messages.empty()) << "no question once old files move";
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
  EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
  EXPECT_EQ(ReadFileBytes(programDir + "doc/help.txt"), "Hilfe");
  EXPECT_FALSE(view.cancelVisible);
  EXPECT_FALSE(view.open);
  EXPECT_TRUE(w->flow.EndRequested());
}

INSTANTIATE_TEST_SUITE_P(Moments, StopTooLate,
                         ::testing::Values(LateCase{"WhileAbbrechenIsStillShown", false},
                                           LateCase{"OnceTheBackupIsShown", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::test
