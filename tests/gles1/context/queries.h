// glGet* as functions that return their answer.
#pragma once

#include "tests/support/gl/gl_fixture.h"

#include <array>

// The -1 comes back when a refused query writes nothing. Use it for names with a single value, as
// there is room for one.
inline GLint GetInteger(GLenum ePName)
{
    GLint iValue = -1;
    glGetIntegerv(ePName, &iValue);
    return iValue;
}

// N must cover the values the name returns, because glGetFloatv is not told the size.
template <size_t N>
std::array<float, N> GetFloats(GLenum ePName)
{
    std::array<float, N> afValues{};
    glGetFloatv(ePName, afValues.data());
    return afValues;
}

// The error flag must be clear beforehand, since an older error would be reported in place of this
// call's.
#define EXPECT_GL_ERROR(call, error)                                                                                   \
    do {                                                                                                               \
        call;                                                                                                          \
        EXPECT_EQ(glGetError(), GLenum{error}) << #call;                                                               \
    } while (false)
