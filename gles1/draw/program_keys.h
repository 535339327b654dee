// Condenses GL state into the keys of the generated programs. State that a program does not depend on leaves its key
// alone, so that it makes no second copy of the program.
#pragma once

#include "gles1/ffgen/blend_key.h"
#include "gles1/ffgen/tnl_key.h"

struct GLES1Context;

// Both need the enabled texture units to have been validated.
FFTNLKey BuildFFTNLKey(const GLES1Context& gc);
FFBKey BuildFFBKey(const GLES1Context& gc);

enum class AlphaTestEffect { PassesAll, RejectsSome, RejectsAll };

AlphaTestEffect ClassifyAlphaTest(const GLES1Context& gc);
