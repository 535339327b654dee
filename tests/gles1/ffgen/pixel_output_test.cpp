/*
 * Checks what happens to a colour on its way into the window: blending, logic ops and colour
 * masks, each against a formula worked out in C++. Each case first calls Prepare, which clears the
 * window to a random colour and sets the mask, then draws or clears over it and reads the centre.
 * Masked and Stored turn the formula's result into the pixel expected, allowing for the channels
 * kept and for a format without alpha. The whole suite runs for each combination of window format
 * and UseU8Accum hint.
 */
#include "tests/gles1/ffgen/shader_fixture.h"

#include <bit>

namespace {

// AnyBlend picks factors by position, so the order matters: the first eight serve as destination
// factors, and sources leave out the two source-colour entries at 6 and 7.
constexpr GLenum kFactors[] = {GL_ZERO,
                               GL_ONE,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_SRC_ALPHA_SATURATE};
constexpr GLenum kEquations[] = {GL_FUNC_ADD_OES, GL_FUNC_SUBTRACT_OES, GL_FUNC_REVERSE_SUBTRACT_OES};

struct Blend {
    GLenum eEquation, eSource, eDest;
};

float Factor(GLenum eFactor, const Vec4& s, const Vec4& d, int c)
{
    switch (eFactor) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_SRC_COLOR: return s[c];
    case GL_ONE_MINUS_SRC_COLOR: return 1 - s[c];
    case GL_SRC_ALPHA: return s[3];
    case GL_ONE_MINUS_SRC_ALPHA: return 1 - s[3];
    case GL_DST_COLOR: return d[c];
    case GL_ONE_MINUS_DST_COLOR: return 1 - d[c];
    case GL_DST_ALPHA: return d[3];
    case GL_ONE_MINUS_DST_ALPHA: return 1 - d[3];
    // Only GL_SRC_ALPHA_SATURATE is left: min(source alpha, 1 - destination alpha) for colour, and
    // 1 for alpha.
    default: return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
    }
}

// Can run from -1 to 2, since it is ToRgba that clamps the result.
float Blended(const Blend& blend, const Vec4& s, const Vec4& d, int c)
{
    const float fSource = s[c] * Factor(blend.eSource, s, d, c);
    const float fDest = d[c] * Factor(blend.eDest, s, d, c);
    return blend.eEquation == GL_FUNC_ADD_OES        ? fSource + fDest
           : blend.eEquation == GL_FUNC_SUBTRACT_OES ? fSource - fDest
                                                     : fDest - fSource;
}

void SetColourMask(uint32_t uMask)
{
    glColorMask((uMask & 1) != 0, (uMask & 2) != 0, (uMask & 4) != 0, (uMask & 8) != 0);
}

// Bits 0 to 3 stand for red, green, blue and alpha, as in SetColourMask. A mask of 5 takes red and
// blue from the written colour, green and alpha from the kept one.
Rgba Masked(uint32_t uMask, Rgba written, Rgba kept)
{
    return {(uMask & 1 ? written : kept).r, (uMask & 2 ? written : kept).g, (uMask & 4 ? written : kept).b,
            (uMask & 8 ? written : kept).a};
}

struct Target {
    PixelFormat eFormat;
    bool bUseU8Accum;
};

class PixelOutput : public ShaderTest, public testing::WithParamInterface<Target> {
protected:
    void SetUp() override
    {
        // Replaces the base SetUp, which would start a window in the default format, and sets the
        // hint before the window starts.
        sim::SetHint("UseU8Accum", GetParam().bUseU8Accum);
        StartWindow(GetParam().eFormat);
    }

    static Rgba Stored(Rgba colour)
    {
        // This format stores no alpha, and reading it back gives 255. The same value serves as
        // destination alpha in the formulas.
        if (GetParam().eFormat == PixelFormat::BGRX8)
            colour.a = 255;
        return colour;
    }

    // Gives the window a new colour, and sets the mask for the next draw.
    Rgba Prepare(uint32_t uMask)
    {
        const Rgba colour = AnyRgba();
        // Clears obey the colour mask, so one left over from the previous case would keep old
        // channels and make the returned colour wrong.
        SetColourMask(15);
        ClearTo(colour);
        SetColourMask(uMask);
        return Stored(colour);
    }

    // Only some factors are allowed on each side.
    Blend AnyBlend()
    {
        // Nine source factors are allowed: 0 to 5 map to themselves, and 6 to 8 move on to 8 to
        // 10, past the source colours.
        const uint32_t uSource = Below(9);
        return {kEquations[Below(3)], kFactors[uSource < 6 ? uSource : uSource + 2], kFactors[Below(8)]};
    }
};

TEST_P(PixelOutput, AnyBlendUnderAnyMaskFollowsTheFormula)
{
    glEnable(GL_BLEND);
    for (int iCase = 0; iCase < 300; ++iCase) {
        const uint32_t uMask = Flip() ? 15 : Below(16);
        const Rgba dest = Prepare(uMask);
        const Vec4 source = AnyVector(0, 1);
        const Blend colour = AnyBlend();
        const Blend alpha = Flip() ? colour : AnyBlend();
        glBlendEquationSeparateOES(colour.eEquation, alpha.eEquation);
        glBlendFuncSeparateOES(colour.eSource, colour.eDest, alpha.eSource, alpha.eDest);
        SetColour(source);

        const Vec4 blended =
            EachChannel([&](int c) { return Blended(c < 3 ? colour : alpha, source, ToVec4(dest), c); });
        ASSERT_THAT(DrawnColour(), ColourNear(Stored(Masked(uMask, ToRgba(blended), dest)))) << "case " << iCase;
    }
}

TEST_P(PixelOutput, LogicOpsFollowTheirTruthTables)
{
    glEnable(GL_COLOR_LOGIC_OP);
    // Blending is on as well, adding source and destination, to show that the logic op takes its
    // place.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (GLenum eOp = GL_CLEAR; eOp <= GL_SET; ++eOp) {
        // Each op runs with all channels on and then with a random partial mask from 1 to 14.
        for (const uint32_t uMask : {15u, 1 + Below(14)}) {
            const Rgba dest = Prepare(uMask);
            const Rgba source = AnyRgba();
            glLogicOp(eOp);
            glColor4ub(source.r, source.g, source.b, source.a);

            // The low four bits of an op's name are its truth table.
            const auto s = std::bit_cast<uint32_t>(source), d = std::bit_cast<uint32_t>(dest);
            // GL_XOR is 0x1506, and its bits 2 and 4 give (s & ~d) | (~s & d). All 32 bits are
            // worked at once, and the comparison is exact, because colours go in as bytes.
            const uint32_t uResult =
                (eOp & 1 ? s & d : 0) | (eOp & 2 ? s & ~d : 0) | (eOp & 4 ? ~s & d : 0) | (eOp & 8 ? ~s & ~d : 0);
            EXPECT_EQ(DrawnColour(), Stored(Masked(uMask, std::bit_cast<Rgba>(uResult), dest)))
                << uMask << " " << std::hex << eOp;
        }
    }
}

TEST_P(PixelOutput, ClearUnderAMaskKeepsTheOtherChannels)
{
    for (uint32_t uMask = 0; uMask < 16; ++uMask) {
        const Rgba dest = Prepare(uMask);
        const Rgba colour = AnyRgba();
        ClearTo(colour);
        EXPECT_EQ(Centre(), Stored(Masked(uMask, colour, dest))) << uMask;
    }
}

INSTANTIATE_TEST_SUITE_P(, PixelOutput,
                         testing::Values(Target{PixelFormat::BGRA8, false}, Target{PixelFormat::BGRA8, true},
                                         Target{PixelFormat::BGRX8, false}, Target{PixelFormat::BGRX8, true}));

} // namespace
