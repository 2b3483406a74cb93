#pragma once
// Whether the calling thread's security token lists the built-in Administrators group.

namespace vel {

// The thread's token (open-as-self), else the process's; the group list must fit in
// 1024 bytes. Group attributes are not looked at: a group present only for deny checks
// (an administrator without elevation) counts. Every failure gives false.
bool TokenListsAdministrators();

}  // namespace vel
