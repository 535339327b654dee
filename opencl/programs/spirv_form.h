// The check that a SPIR-V module is whole before a program keeps it: its header, and instructions that lie within the
// module and give it the sections that every module needs. Nothing here takes a lock.
#pragma once

#include <cstdint>
#include <span>

// The first word of every module, in the host's byte order.
inline constexpr uint32_t kSPIRVMagic = 0x07230203;

bool OCL_IsWellFormedSPIRV(std::span<const uint8_t> module);
