/*
 * Checks the administrator decision from two sides. A table of made-up credentials goes straight
 * into IsAdministrator, so those rows give the same answer under any account, while the last test
 * asks the real platform about the running process and skips unless its effective user id is root.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/posix/AdminGroup.h"
#include "platform/NativePlatform.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct AdminCase {
  const char* label;
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
  std::vector<gid_t> adminGroups;
  bool expected;
};

std::ostream& operator<<(std::ostream& os, const AdminCase& c) { return os << c.label; }

class AdminDecision : public ::testing::TestWithParam<AdminCase> {};

TEST_P(AdminDecision, RootOrAMemberOfAnAdministratorsGroup) {
  const AdminCase& c = GetParam();
  EXPECT_EQ(IsAdministrator(c.uid, c.gid, c.groups, c.adminGroups), c.expected);
}

// Group numbers mean nothing by themselves: {27} against an empty administrator list is false. The
// primary group counts without being repeated among the supplementary ones, as gid 10 with no
// groups against {10} shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminDecision,
    ::testing::Values(AdminCase{"root", 0, 0, {}, {}, true},
                      AdminCase{"root without admin groups on the system", 0, 100, {100}, {}, true},
                      AdminCase{"supplementary sudo member", 1000, 1000, {24, 27, 1000}, {27}, true},
                      AdminCase{"wheel as primary group", 1000, 10, {}, {10}, true},
                      AdminCase{"one of several admin groups", 1000, 1000, {4}, {27, 10, 4}, true},
                      AdminCase{"standard user", 1000, 1000, {24, 1000}, {27, 10}, false},
                      AdminCase{"no admin group exists", 1000, 1000, {27}, {}, false}),
    vel::test::ByLabel());

TEST(AdminGroup, TheProcessAnswerMatchesItsCredentials) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  EXPECT_TRUE(NativePlatform().IsAdmin());
}

}  // namespace
}  // namespace vel
