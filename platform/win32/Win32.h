#pragma once
// <windows.h> for the program's Windows sources, without the macros that would rename
// the Platform operations of the same names (DeleteFile, CopyFile, MessageBox): their
// W functions are called by name.

#include <windows.h>

#undef DeleteFile
#undef CopyFile
#undef MessageBox

// Newer than the MinGW headers: what Windows says of a folder where a file is expected.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif
