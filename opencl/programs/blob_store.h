// The files of the binary cache, in .shaders under the working directory. One process-wide mutex serialises loads and
// stores. Every failure is a miss or a store that does not happen; a load also reports a folder or an entry that it
// passes over because others could have changed it.
#pragma once

#include "opencl/programs/hashes.h"

#include <vector>

// The limit of one payload, and of all files together.
inline constexpr size_t kBlobCacheLimit = 20 << 20;

void BinaryCacheStore(uint64_t uKey, ByteSpan payload);

// Empty on a miss.
std::vector<uint8_t> BinaryCacheLoad(uint64_t uKey);
