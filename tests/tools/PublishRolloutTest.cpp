// update-publish --rollout: the version patterns nginx's map compares localVersion with
// (number by number, not as text), the description's refusals, and what it writes.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/TempDir.h"
#include "tests/tools/PublishRun.h"
#include "tools/publish/Rollout.h"

namespace fs = std::filesystem;
using vel::publish::VersionBelowPattern;
using vel::test::ReadFileBytes;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

TEST(PublishRolloutTest, VersionPatternsCompareNumberByNumber) {
  struct Case {
    const char* bound;
    const char* version;
    bool below;
  };
  const Case cases[] = {
      {"1.2.0.0", "1.1.0.0", true},      {"1.2.0.0", "1.1.65535.65535", true}, {"1.2.0.0", "1.2.0.0", false},
      {"1.2.0.0", "1.10.0.0", false},    {"1.2.0.0", "0.99.0.0", true},        {"1.2.0.0", "2.0.0.0", false},
      {"1.2.0.0", "1.2.0.1", false},     {"1.2.3.4", "1.2.3.3", true},         {"1.2.3.4", "1.2.3.4", false},
      {"1.2.3.4", "1.2.2.9", true},      {"1.2.3.4", "1.2.4.0", false},        {"10.0.0.0", "9.9.9.9", true},
      {"10.0.0.0", "10.0.0.0", false},   {"10.0.0.0", "1.0.0.0", true},        {"200.0.0.0", "199.5.0.0", true},
      {"200.0.0.0", "99.0.0.0", true},   {"200.0.0.0", "201.0.0.0", false},    {"200.0.0.0", "1000.0.0.0", false},
      {"1.0.0.0", "0.0.0.0", true},      {"0.0.0.1", "0.0.0.0", true},         {"0.0.0.0", "0.0.0.0", false},
      {"65535.0.0.0", "65534.9.9.9", true},
      // Not a version as wizards send it: never below anything (the default answer).
      {"1.2.0.0", "1.1", false},         {"1.2.0.0", "01.1.0.0", false},       {"1.2.0.0", "1.1.0.0x", false},
      {"1.2.0.0", "", false},            {"1.2.0.0", "1.1.0.0.0", false},      {"1.2.0.0", "1.1.0.123456", false},
  };
  for (const Case& c : cases) {
    const std::regex pattern(VersionBelowPattern(c.bound));
    EXPECT_EQ(std::regex_match(c.version, pattern), c.below) << c.version << " below " << c.bound << ": "
                                                             << VersionBelowPattern(c.bound);
  }
}

// Follows one description through to both results: the answer files copied under update/answers,
// and the nginx text in answers.conf.
TEST(PublishRolloutTest, WritesTheAnswersAndTheMaps) {
  TempDir tmp;
  WriteFile(tmp / "a/web.php", "[General]\nCurrentVersion=2.0.0.0\nUpdateWebsite=https://example.com\n");
  WriteFile(tmp / "a/old.php", "[General]\nCurrentVersion=1.2.0.0\n");
  WriteFile(tmp / "a/new.php", "[General]\nCurrentVersion=1.4.0.0\n");
  // Paths are relative to rollout.ini's own folder. The [Rollout] line gives a tenth of the
  // clients due for "old" the answer "new" instead.
  WriteFile(tmp / "rollout.ini",
            "# steps\n[Answers]\nweb = a/web.php\nold = a/old.php\nnew = a/new.php\n"
            "[Versions]\nbelow 1.0.0.0 = web\nbelow 1.2.0.0 = old\nothers = old\n[Rollout]\nold = new 10%\n");
  fs::create_directories(tmp / "published");
  const auto r = vel::test::Publish({"--rollout", (tmp / "rollout.ini").string(), "--nginx-config",
                                     (tmp / "answers.conf").string(), (tmp / "published").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(tmp / "published/update/answers/new.php"), "[General]\nCurrentVersion=1.4.0.0\n");
  EXPECT_TRUE(fs::exists(tmp / "published/update/answers/web.php"));
  const std::string conf = ReadFileBytes(tmp / "answers.conf");
  for (const std::string& part : std::vector<std::string>{
           "split_clients \"${remote_addr}-new\" $vellumark_rollout_old {\n    10% new;\n    * old;\n}",
           "map $arg_localVersion $vellumark_answer {\n    default $vellumark_rollout_old;\n",
           "\"~" + VersionBelowPattern("1.0.0.0") + "\" web;  # below 1.0.0.0\n",
           "\"~" + VersionBelowPattern("1.2.0.0") + "\" $vellumark_rollout_old;  # below 1.2.0.0\n"})
    EXPECT_NE(conf.find(part), std::string::npos) << part << "\n" << conf;
  EXPECT_LT(conf.find("below 1.0.0.0"), conf.find("below 1.2.0.0"));
}

TEST(PublishRolloutTest, RefusesADescriptionItCannotFollow) {
  TempDir tmp;
  WriteFile(tmp / "a.php", "[General]\nCurrentVersion=1.4.0.0\n");
  fs::create_directories(tmp / "published");
  const std::string answers = "[Answers]\na = a.php\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // Each row breaks one rule, and the error is searched for as a part of stderr.
  const Case cases[] = {
      {answers + "[Versions]\nbelow 1.0.0.0 = a\n", "has no 'others = answer' in [Versions]"},
      {answers + "[Versions]\nothers = b\n", "uses answer 'b', which [Answers] does not name"},
      {answers + "[Versions]\nbelow x = a\nothers = a\n", "line 4: "},
      {answers + "[Versions]\nothers = a\nbelow 1.0.0.0 = a\n", "'others' must be the last line of [Versions]"},
      {answers + "[Versions]\nothers = a\n[Rollout]\na = a 120%\n", "the share must be 0% to 100%"},
      {answers + "[Versions]\nothers = a\n[Rollout]\na = a\n", "expected 'answer = new answer N%'"},
      {"[Answers]\nA/b = a.php\n[Versions]\nothers = A/b\n", "is not made of a-z, 0-9"},
      {"[Answers]\na = missing.php\n[Versions]\nothers = a\n", "cannot be read"},
      {answers + "[Elsewhere]\n", "unknown section [Elsewhere]"},
  };
  for (const Case& c : cases) {
    WriteFile(tmp / "rollout.ini", c.text);
    const auto r = vel::test::Publish({"--rollout", (tmp / "rollout.ini").string(), "--nginx-config",
                                       (tmp / "answers.conf").string(), (tmp / "published").string()});
    EXPECT_EQ(r.code, 1) << c.text;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.text << "\n" << r.err;
    // The rows share one folder, so a config written by a refused run would show up here, and in
    // the rows after it too.
    EXPECT_FALSE(fs::exists(tmp / "answers.conf")) << c.text;
  }
}

}  // namespace
