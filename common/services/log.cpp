#include "common/services/log.h"
