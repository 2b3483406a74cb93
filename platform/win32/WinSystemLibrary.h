#pragma once
// DLLs of the system folder, loaded while the program runs instead of imported.
//
// For an imported DLL that is not one of the system's KnownDLLs, Windows looks in the
// program's own folder first. update.exe is often started from a folder that others can
// write to (a downloads folder, a share): a version.dll or winhttp.dll put there would
// run its code inside the wizard, with the wizard's rights. Such DLLs are therefore
// loaded here, from the system folder only, and their functions reached through tables.

#include <string>

#include "platform/win32/Win32.h"

namespace vel {

// The module of a DLL from the system folder, or nullptr with the system's reason in
// GetLastError. Loading again only counts up the module's references.
HMODULE LoadSystemLibrary(const wchar_t* name);

// One DLL of the system folder, loaded for the rest of the process's life (its functions
// are kept in tables that live as long).
class SystemLibrary {
 public:
  // Throws std::runtime_error with a German text naming the DLL when it cannot be loaded.
  explicit SystemLibrary(const wchar_t* name);

  // The function of that name; throws std::runtime_error with a German text naming it
  // when the DLL lacks it. Fn is the function's pointer type (see VEL_SYSTEM_FUNCTION).
  template <class Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(Address(name)));
  }

 private:
  FARPROC Address(const char* name) const;

  HMODULE module_;
  std::string name_;  // UTF-8, for the messages
};

}  // namespace vel

// The function of a SystemLibrary, typed as the system's header declares it.
#define VEL_SYSTEM_FUNCTION(library, function) (library).Function<decltype(&function)>(#function)
