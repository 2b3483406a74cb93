// `update --help` and `update --version`: the choice from the command line, and the real
// program printing without a window.
#include "app/ProgramInfo.h"

#include <gtest/gtest.h>

#include "engine/UpdateRequest.h"
#include "tests/app/ProgramRun.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct InfoCase {
  const char* label;
  std::vector<std::string> argv;  // argv[0] included
  InfoRequest request;
};

class InfoChoice : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoChoice, OnlyTheWholeFirstArgumentAsks) {
  // The choice depends on argument 1 alone and on its exact spelling, so the arguments behind it
  // neither help nor hinder.
  EXPECT_EQ(SelectsInfo(CommandLine(GetParam().argv)), GetParam().request);
}

// Several rows protect the other modes: "--help" behind -enableUpdate is a program file's name,
// and "--version" behind -uninstallHelper is a watch file's name. An empty first argument hides
// what follows it, because CommandLine stops counting there.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoChoice,
    ::testing::Values(InfoCase{"help", {"update", "--help"}, InfoRequest::Help},
                      InfoCase{"version", {"update", "--version"}, InfoRequest::Version},
                      InfoCase{"help with more arguments", {"update", "--help", "x"}, InfoRequest::Help},
                      InfoCase{"help in capitals", {"update", "--HELP"}, InfoRequest::None},
                      InfoCase{"single dash", {"update", "-help"}, InfoRequest::None},
                      InfoCase{"help with a value", {"update", "--help=all"}, InfoRequest::None},
                      InfoCase{"help as program file", {"update", "-enableUpdate", "--help"},
                               InfoRequest::None},
                      InfoCase{"version after the helper switch",
                               {"update", "-uninstallHelper", "--version", "s"}, InfoRequest::None},
                      InfoCase{"help after an empty argument", {"update", "", "--help"},
                               InfoRequest::None},
                      InfoCase{"no arguments", {"update"}, InfoRequest::None}),
    vel::test::ByLabel());

TEST(ProgramInfo, UsageNamesBothModesAndTheServer) {
  const std::string usage = UsageText("updates.example:8080");
  EXPECT_TRUE(usage.starts_with("Aufruf: update -enableUpdate <Programmdatei>\n")) << usage;
  EXPECT_NE(usage.find("update -uninstallHelper <Wartedatei> <Startdatei>"), std::string::npos);
  EXPECT_NE(usage.find("--version"), std::string::npos);
  EXPECT_TRUE(usage.ends_with("Update-Server: http://updates.example:8080/\n")) << usage;
}

// The usage names the server as the update request addresses it: a host that carries its
// scheme keeps it (no "http://https://"), a bare host gets "http://".
struct ServerCase {
  const char* label;
  const char* host;
  const char* line;  // the usage's last line
};

class UsageServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(UsageServer, NamesTheAddressTheRequestUses) {
  const ServerCase& c = GetParam();
  const std::string usage = UsageText(c.host);
  EXPECT_TRUE(usage.ends_with(std::string("Update-Server: ") + c.line + "\n")) << usage;
  // The real request address is built from the same host, so the usage text cannot drift away from
  // what the program contacts. The version is just a filler, as only the start of the address is
  // compared.
  const std::string request = UpdateRequestUrl(c.host, "1.0.0.0", "");
  const std::string named = std::string(c.line);
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // request begins with the address that the usage names.
  EXPECT_EQ(request.rfind(named, 0), 0u) << request;
  // A single "://" in the whole text rules out a doubled scheme, wherever it might appear.
  EXPECT_EQ(usage.find("://"), usage.rfind("://")) << usage;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageServer,
    ::testing::Values(ServerCase{"bare host", "updates.example", "http://updates.example/"},
                      ServerCase{"bare host with port", "updates.example:8080", "http://updates.example:8080/"},
                      ServerCase{"https host", "https://updates.example", "https://updates.example/"},
                      ServerCase{"https host with slash", "https://updates.example/", "https://updates.example/"},
                      ServerCase{"http host", "http://updates.example:8080", "http://updates.example:8080/"},
                      ServerCase{"scheme in capitals", "HTTPS://Updates.example", "HTTPS://Updates.example/"}),
    vel::test::ByLabel());

// Without any display, as a packaging script or a user on a console runs it.
struct RunCase {
  const char* label;
  std::vector<std::string> args;
  // An empty value checks nothing, since every text starts with "". The row without a display
  // relies on that and is judged by its standard error.
  std::string stdoutStart;
  std::string stderrHas;  // "": standard error stays empty
};

class ProgramInfoRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ProgramInfoRun, PrintsOnStandardOutputAndEndsWithZero) {
  test::TempDir dir;
  const test::Outcome outcome = test::RunUpdate(GetParam().args, dir);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.stdoutText.starts_with(GetParam().stdoutStart)) << outcome.stdoutText;
  // For help and version, standard error has to be empty, not just free of a certain text, so a
  // stray toolkit warning about the missing display would fail the test.
  if (GetParam().stderrHas.empty())
    EXPECT_EQ(outcome.stderrText, "");
  else
    EXPECT_NE(outcome.stderrText.find(GetParam().stderrHas), std::string::npos) << outcome.stderrText;
}

// VEL_PROGRAM_VERSION is a string literal from the build and is joined to its neighbours at
// compile time, so the expected line follows the program's version without an edit here.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramInfoRun,
    ::testing::Values(
        RunCase{"help", {"--help"}, "Aufruf: update -enableUpdate <Programmdatei>\n", ""},
        RunCase{"version", {"--version"}, "update (Vellumark Auto Update) " VEL_PROGRAM_VERSION "\n", ""},
        // The wizard's own start check is untouched: it still needs a display first.
        RunCase{"help as program file", {"-enableUpdate", "--help"}, "",
                "Vellumark Auto Update: Es ist keine grafische Oberfläche verfügbar"}),
    vel::test::ByLabel());

TEST(ProgramInfoOutput, VersionIsTheWholeOutput) {
  test::TempDir dir;
  // The table above only compares how the output starts; equality here also catches anything
  // printed after the version line.
  EXPECT_EQ(test::RunUpdate({"--version"}, dir).stdoutText,
            "update (Vellumark Auto Update) " VEL_PROGRAM_VERSION "\n");
}

#if VEL_TEST_HOOKS
// Tests and demos point this build at a server of their own.
TEST(ProgramInfoOutput, HelpNamesTheUpdateServerInUse) {
  test::TempDir dir;
  const test::Outcome outcome =
      test::RunUpdate({"--help"}, dir, {"VELLUMARK_UPDATE_HOST=updates.example:8080"});
  EXPECT_TRUE(outcome.stdoutText.ends_with("Update-Server: http://updates.example:8080/\n"))
      << outcome.stdoutText;
}

TEST(ProgramInfoOutput, HelpKeepsTheSchemeTheServerNames) {
  test::TempDir dir;
  const test::Outcome outcome =
      test::RunUpdate({"--help"}, dir, {"VELLUMARK_UPDATE_HOST=https://updates.example:8443"});
  EXPECT_TRUE(outcome.stdoutText.ends_with("Update-Server: https://updates.example:8443/\n"))
      << outcome.stdoutText;
}
#endif

// The wizard as packaged asks its built-in server whatever the environment names.
TEST(ShippedProgram, IgnoresTheUpdateServerNamedInTheEnvironment) {
  test::TempDir dir;
  // Runs the packaged build twice, with and without the variable, and compares the two outputs.
  const test::Outcome plain = test::RunUpdateProgram(VEL_SHIPPED_UPDATE_PROGRAM, {"--help"}, dir);
  const test::Outcome steered = test::RunUpdateProgram(
      VEL_SHIPPED_UPDATE_PROGRAM, {"--help"}, dir, {"VELLUMARK_UPDATE_HOST=updates.example:8080"});
  EXPECT_EQ(steered.exitCode, 0);
  // These two checks give the comparison below its meaning: without them, two runs that both
  // printed nothing would count as equal.
  EXPECT_NE(plain.stdoutText.find("Update-Server: "), std::string::npos) << plain.stdoutText;
  // Here VELLUMARK_UPDATE_HOST is a macro holding the built-in server. Inside the quoted entry
  // above the same letters are the variable's name, as macros are not expanded within string
  // literals.
  EXPECT_NE(plain.stdoutText.find(VELLUMARK_UPDATE_HOST), std::string::npos) << plain.stdoutText;
  EXPECT_EQ(steered.stdoutText, plain.stdoutText);
}

}  // namespace
}  // namespace vel
