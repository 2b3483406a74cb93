#include "platform/UserInterface.h"

namespace vel {

UserInterface& DefaultUserInterface();  // the system's own (posix/ or win32/NativePlatform.cpp)

namespace {
UserInterface* g_current = nullptr;
}  // namespace

UserInterface& ui() { return g_current ? *g_current : DefaultUserInterface(); }

ScopedUi::ScopedUi(UserInterface& u) : previous_(g_current) { g_current = &u; }
ScopedUi::~ScopedUi() { g_current = previous_; }

}  // namespace vel
