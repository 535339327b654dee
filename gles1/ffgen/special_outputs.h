// The parts of a mixed background shader that write render targets without sampling them.
#pragma once

#include "gles1/ffgen/instruction_array.h"
#include "gles1/ffgen/special_shader.h"

// Zeroes the outputs that the description names, sparing channels that they share with earlier outputs.
void InitialiseOutputs(InstructionArray& code, const SpecialObjectDesc& desc);

// Copies values that are packed already, and lie one behind the other from the clear-colour constant on. False for a
// register format that has no layout.
bool WriteConstantOutputs(InstructionArray& code, const SpecialObjectDesc& desc);
