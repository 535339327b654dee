#include "platform/services/debug.h"
