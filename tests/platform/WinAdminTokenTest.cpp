// The administrators check through the thread's or the process's token. Wine's user is
// an administrator, and stays one while the thread impersonates itself.
#include <gtest/gtest.h>
#include "platform/win32/Win32.h"

#include "platform/Platform.h"

namespace vel {
namespace {

TEST(AdminTokenTest, ProcessTokenListsAdministrators) { EXPECT_TRUE(platform().IsAdmin()); }

TEST(AdminTokenTest, ThreadTokenIsAskedWhileImpersonating) {
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  HANDLE token = nullptr;
  const bool threadHasToken = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  if (token) CloseHandle(token);
  const bool admin = platform().IsAdmin();
  RevertToSelf();
  EXPECT_TRUE(threadHasToken);
  EXPECT_TRUE(admin);
}

}  // namespace
}  // namespace vel
