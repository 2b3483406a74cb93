/*
 * Copies the token's group list into a local buffer and compares its entries with a freshly built
 * Administrators SID. The token can be closed before the comparison because the list and the SIDs
 * it points to lie in that buffer.
 */
#include "platform/win32/WinAdminToken.h"

#include "platform/win32/Win32.h"

#include <vector>

namespace vel {

bool TokenListsAdministrators() {
  bool answer = false;
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    // ERROR_NO_TOKEN means the thread does not impersonate; after any other error the process's
    // token could speak for a different user.
    if (GetLastError() != ERROR_NO_TOKEN) return false;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  }
  // Aligned for the TOKEN_GROUPS it receives.
  std::vector<DWORD_PTR> buffer(1024 / sizeof(DWORD_PTR));
  DWORD needed = 0;
  const BOOL read = GetTokenInformation(token, TokenGroups, buffer.data(), 1024, &needed);
  CloseHandle(token);
  if (!read) return false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &admins))
    return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, admins)) {
      answer = true;
      break;
    }
  }
  FreeSid(admins);
  return answer;
}

}  // namespace vel
