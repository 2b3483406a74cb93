#pragma once
// Answers per version and rollout in steps, chosen by the web server: a rollout
// description names the update-information files (answers) a published folder serves,
// which answer a wizard gets by the localVersion it sends, and which share of the
// wizards that would get one answer get another instead (by client address). From it
// update-publish copies the answers into <folder>/update/answers/<name>.php and writes
// nginx's `map` and `split_clients` (for nginx's http block) that set $vellumark_answer
// to the answer's name; the shipped vellumark-update-rollout.conf serves that file.
//
// The description (INI; '#' or ';' starts a comment line):
//   [Answers]                       name = information file, relative to the description
//   web = web/update/update.php
//   current = 1.3/update/update.php
//   new = 1.4/update/update.php
//   [Versions]                      first line whose bound the version is below wins
//   below 1.0.0.0 = web
//   others = current
//   [Rollout]                       of the wizards that would get `current`, 10 % get `new`
//   current = new 10%

#include <filesystem>
#include <string>
#include <vector>

namespace vel::publish {

struct RolloutStep {
  std::string from;
  std::string to;
  int percent = 0;  // 0..100
};

struct RolloutDescription {
  std::vector<std::pair<std::string, std::filesystem::path>> answers;  // name, file
  std::vector<std::pair<std::string, std::string>> below;  // version bound (a.b.c.d), answer
  std::string others;                                      // answer for every other version
  std::vector<RolloutStep> steps;
};

// Throws std::runtime_error naming the line when the description is not one.
RolloutDescription ReadRolloutDescription(const std::filesystem::path& file);

// A PCRE (and ECMAScript) pattern that matches exactly the versions "a.b.c.d" (numbers
// without leading zeros, each 0..65535) that compare below bound, number by number.
std::string VersionBelowPattern(const std::string& bound);

// The nginx text for the http block.
std::string NginxAnswerMaps(const RolloutDescription& description, const std::string& source);

// Copies the answers into <published>/update/answers/<name>.php, then writes nginxConfig.
void PublishRollout(const std::filesystem::path& descriptionFile, const std::filesystem::path& published,
                    const std::filesystem::path& nginxConfig);

// update-publish --rollout DESCRIPTION --nginx-config FILE <published folder>; -1 when
// args are not this command.
int RunRolloutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vel::publish
