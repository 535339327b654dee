// Marks a definition that a library's version script may export; everything else is hidden.
#pragma once

#define NJ_EXPORT extern "C" __attribute__((visibility("default")))
