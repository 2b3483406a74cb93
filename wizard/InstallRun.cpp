#include "wizard/InstallRun.h"
