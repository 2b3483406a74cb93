#pragma once
// <windows.h> for the program's Windows sources, without the macros that would rename
// the Platform operations of the same names (DeleteFile, CopyFile, MessageBox): their
// W functions are called by name.

#include <windows.h>

#undef DeleteFile
#undef CopyFile
#undef MessageBox
