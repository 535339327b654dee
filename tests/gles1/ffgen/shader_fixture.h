// A small window, and the means to compare what a draw leaves in it with the formulas of the standard.
#pragma once

#include "tests/support/gl/gl_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using Vec4 = std::array<float, 4>;

// The calls inside the braces run in order from 0 to 3, so a function that draws random numbers
// gives the same vector with every compiler.
template <typename Function>
Vec4 EachChannel(Function function)
{
    return {function(0), function(1), function(2), function(3)};
}

inline float Saturate(float fValue)
{
    return std::clamp(fValue, 0.0f, 1.0f);
}

inline Rgba ToRgba(const Vec4& colour)
{
    // Clamps before rounding, so the cast to a byte can't wrap: 0.5 gives 127.5 and becomes 128,
    // and 1.7 becomes 255.
    const auto byte = [&](int c) { return static_cast<uint8_t>(std::lround(255 * Saturate(colour[c]))); };
    return {byte(0), byte(1), byte(2), byte(3)};
}

inline Vec4 ToVec4(Rgba colour)
{
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
}

inline void SetColour(const Vec4& colour)
{
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
}

class ShaderTest : public GLTest {
protected:
    static constexpr int kSize = 16;

    void SetUp() override { StartWindow(); }

    void StartWindow(PixelFormat eFormat = PixelFormat::BGRA8)
    {
        Start({.uWidth = kSize, .uHeight = kSize, .eFormat = eFormat});
        // Dithering is on by default in GL and could shift a colour by a step, depending on the
        // pixel.
        glDisable(GL_DITHER);
    }

    static Rgba Centre() { return ReadPixel(kSize / 2, kSize / 2); }

    static Rgba DrawnColour()
    {
        DrawRect();
        return Centre();
    }

    // Binds a new texture to the active unit, and enables it.
    static void UseTexture(GLenum eFormat, int iSize, const void* pvTexels)
    {
        BindNew(GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, eFormat, iSize, iSize, 0, eFormat, GL_UNSIGNED_BYTE, pvTexels);
    }

    static void BindNew(GLenum eTarget)
    {
        GLuint uName;
        glGenTextures(1, &uName);
        glBindTexture(eTarget, uName);
        // The default minifying filter needs mipmaps, and a texture with only level 0 would count
        // as incomplete. Nearest also returns texels unmixed.
        glTexParameteri(eTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(eTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glEnable(eTarget);
    }

    static void SetEnabled(GLenum eCapability, bool bEnabled) { (bEnabled ? glEnable : glDisable)(eCapability); }

    // The generator's sequence is the same everywhere; the standard's distributions are not.
    uint32_t Below(size_t uLimit) { return m_random() % uLimit; }
    bool Flip() { return Below(2) != 0; }
    // Moves in thousandths of the range and stops one step short of fHigh: Between(0, 1) is at
    // most 0.999.
    float Between(float fLow, float fHigh) { return fLow + (fHigh - fLow) * static_cast<float>(Below(1000)) / 1000; }
    Vec4 AnyVector(float fLow, float fHigh)
    {
        return EachChannel([&](int) { return Between(fLow, fHigh); });
    }
    Rgba AnyRgba() { return ToRgba(AnyVector(0, 1)); }

    template <typename T>
    T OneOf(std::initializer_list<T> choices)
    {
        return choices.begin()[Below(choices.size())];
    }

    // Has the default seed, and each test has its own fixture, so a failing case number means the
    // same scene on every run, whatever other tests ran before.
    std::mt19937 m_random;
};
