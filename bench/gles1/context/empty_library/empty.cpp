// The least that a call into a shared library can cost.
#include "common/services/export.h"

NJ_EXPORT void EmptyFunction(unsigned) {}
