// The record through which the built-in functions reach the runner.
#pragma once

#include "sim/cvxwriter/builtins/overloads.h"

#include "sim/compute/kernel_abi.h"

extern global struct KernelEnvironment cvx_environment;

generic void* __cvx_address(uint high);

// Remembers which memory a local argument has, so that generic pointers into it are known for local ones.
void __cvx_note_local_block(uint reg, generic void* block, uint bytes);
