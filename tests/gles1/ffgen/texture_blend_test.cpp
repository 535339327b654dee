/*
 * Checks the texture environment and the alpha test by working out the expected colour on the CPU
 * and comparing it with a drawn pixel. In the first two tests a Units value describes the state:
 * Draw turns it into GL calls, while CombinedColour runs the same value through Combine, unit by
 * unit, handing each result to the next. Both sides rely on kTexels, so BindTexels has to run
 * before Draw. The other two tests set GL state directly and carry their own formulas.
 */
#include "tests/gles1/ffgen/shader_fixture.h"

#include <functional>

namespace {

constexpr int kUnits = 4;

// The defaults pass on the alpha of the unit's own texture. That suits the alpha half of a unit; a
// colour half that should show RGB needs its operand changed to GL_SRC_COLOR.
struct Combiner {
    GLenum eFunction = GL_REPLACE;
    std::array<GLenum, 3> aeSource{GL_TEXTURE, GL_TEXTURE, GL_TEXTURE};
    std::array<GLenum, 3> aeOperand{GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
    float fScale = 1;

    int ArgumentCount() const { return eFunction == GL_REPLACE ? 1 : eFunction == GL_INTERPOLATE ? 3 : 2; }
};

struct Unit {
    bool bEnabled = false;
    Vec4 constant{};
    Combiner colour, alpha;
};

using Units = std::array<Unit, kUnits>;

// The units differ in every channel, so reading the wrong unit's texel shows in the result.
constexpr std::array<Rgba, kUnits> kTexels{
    {{200, 90, 30, 160}, {40, 220, 120, 70}, {130, 60, 250, 230}, {170, 180, 100, 20}}};

bool NamesDisabledUnit(const Units& units, const Combiner& combiner)
{
    // Only the arguments that the function reads count. The subtraction is unsigned: GL_TEXTURE
    // lies below GL_TEXTURE0 and wraps to a huge number, and GL_CONSTANT gives 182, so the one
    // comparison rejects both before units is indexed.
    return std::any_of(
        combiner.aeSource.begin(), combiner.aeSource.begin() + combiner.ArgumentCount(),
        [&](GLenum eSource) { return eSource - GL_TEXTURE0 < kUnits && !units[eSource - GL_TEXTURE0].bEnabled; });
}

Vec4 Combine(const Combiner& combiner, const std::function<Vec4(GLenum)>& source)
{
    std::array<Vec4, 3> args;
    for (int i = 0; i < 3; ++i) {
        const Vec4 value = source(combiner.aeSource[i]);
        const GLenum eOperand = combiner.aeOperand[i];
        args[i] = EachChannel([&](int c) {
            // The alpha operands spread channel 3 over all four channels; the colour operands keep
            // each channel apart.
            const float f = value[eOperand == GL_SRC_ALPHA || eOperand == GL_ONE_MINUS_SRC_ALPHA ? 3 : c];
            return eOperand == GL_SRC_ALPHA || eOperand == GL_SRC_COLOR ? f : 1 - f;
        });
    }

    const auto function = [&](int c) {
        const float a = args[0][c], b = args[1][c];
        switch (combiner.eFunction) {
        case GL_REPLACE: return a;
        case GL_MODULATE: return a * b;
        case GL_ADD: return a + b;
        case GL_ADD_SIGNED: return a + b - 0.5f;
        case GL_INTERPOLATE: return std::lerp(b, a, args[2][c]);
        case GL_SUBTRACT: return a - b;
        }
        // Both DOT3 functions have no case above and end here. The sum ignores c, so all four
        // channels get the same value.
        float fDot = 0;
        for (int i = 0; i < 3; ++i)
            fDot += 4 * (args[0][i] - 0.5f) * (args[1][i] - 0.5f);
        return fDot;
    };
    // The scale comes before the clamp: a sum of 0.9 at scale 2 becomes 1.8 and then 1, while a
    // negative difference becomes 0.
    return EachChannel([&](int c) { return Saturate(combiner.fScale * function(c)); });
}

Vec4 CombinedColour(const Units& units, const Vec4& primary)
{
    Vec4 previous = primary;
    for (int iUnit = 0; iUnit < kUnits; ++iUnit) {
        const Unit& unit = units[iUnit];
        // A skipped unit leaves previous alone, so the next one sees the result from before it.
        // For the first unit that is the primary colour.
        if (!unit.bEnabled || NamesDisabledUnit(units, unit.colour) || NamesDisabledUnit(units, unit.alpha))
            continue;

        const auto source = [&](GLenum eSource) {
            switch (eSource) {
            case GL_PRIMARY_COLOR: return primary;
            case GL_PREVIOUS: return previous;
            case GL_CONSTANT: return unit.constant;
            default: return ToVec4(kTexels[eSource == GL_TEXTURE ? iUnit : eSource - GL_TEXTURE0]);
            }
        };
        Vec4 result = Combine(unit.colour, source);
        // GL_DOT3_RGBA writes its dot product to alpha as well, so the alpha combiner's result is
        // not used then, although its sources can still get the unit skipped.
        if (unit.colour.eFunction != GL_DOT3_RGBA)
            result[3] = Combine(unit.alpha, source)[3];
        previous = result;
    }
    return previous;
}

class TextureBlend : public ShaderTest {
protected:
    static void BindTexels()
    {
        for (int iUnit = 0; iUnit < kUnits; ++iUnit) {
            glActiveTexture(GL_TEXTURE0 + iUnit);
            UseTexture(GL_RGBA, 1, &kTexels[iUnit]);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        }
    }

    static void Apply(const Combiner& combiner, GLenum eFunction, GLenum eSource0, GLenum eOperand0, GLenum eScale)
    {
        glTexEnvi(GL_TEXTURE_ENV, eFunction, combiner.eFunction);
        glTexEnvf(GL_TEXTURE_ENV, eScale, combiner.fScale);
        for (int i = 0; i < 3; ++i) {
            // The enums for arguments 0 to 2 are consecutive, for colour and alpha alike.
            glTexEnvi(GL_TEXTURE_ENV, eSource0 + i, combiner.aeSource[i]);
            glTexEnvi(GL_TEXTURE_ENV, eOperand0 + i, combiner.aeOperand[i]);
        }
    }

    static Rgba Draw(const Units& units, const Vec4& primary)
    {
        // Disabled units are set up too, so no state is left over from an earlier case.
        for (int iUnit = 0; iUnit < kUnits; ++iUnit) {
            glActiveTexture(GL_TEXTURE0 + iUnit);
            SetEnabled(GL_TEXTURE_2D, units[iUnit].bEnabled);
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, units[iUnit].constant.data());
            Apply(units[iUnit].colour, GL_COMBINE_RGB, GL_SRC0_RGB, GL_OPERAND0_RGB, GL_RGB_SCALE);
            Apply(units[iUnit].alpha, GL_COMBINE_ALPHA, GL_SRC0_ALPHA, GL_OPERAND0_ALPHA, GL_ALPHA_SCALE);
        }
        SetColour(primary);
        return DrawnColour();
    }

    Combiner AnyCombiner(bool bAlpha)
    {
        constexpr GLenum kFunctions[] = {GL_REPLACE,     GL_MODULATE, GL_ADD,      GL_ADD_SIGNED,
                                         GL_INTERPOLATE, GL_SUBTRACT, GL_DOT3_RGB, GL_DOT3_RGBA};
        // The two dot products stand last in the list because they are no alpha functions; a range
        // of 6 leaves them out.
        Combiner combiner{.eFunction = kFunctions[Below(bAlpha ? 6 : 8)],
                          .fScale = OneOf({1.0f, 1.0f, 1.0f, 2.0f, 4.0f})};
        for (int i = 0; i < 3; ++i) {
            combiner.aeSource[i] = OneOf<GLenum>(
                {GL_PRIMARY_COLOR, GL_PREVIOUS, GL_PREVIOUS, GL_CONSTANT, GL_TEXTURE, GL_TEXTURE0 + Below(kUnits)});
            combiner.aeOperand[i] = bAlpha ? GL_SRC_ALPHA + Below(2) : GL_SRC_COLOR + Below(4);
        }
        return combiner;
    }
};

TEST_F(TextureBlend, AnyCombinersOnAnyUnitsFollowTheFormulas)
{
    BindTexels();
    for (int iCase = 0; iCase < 400; ++iCase) {
        Units units;
        for (Unit& unit : units)
            unit = {Below(3) != 0, AnyVector(0, 1), AnyCombiner(false), AnyCombiner(true)};
        const Vec4 primary = AnyVector(0, 1);
        ASSERT_THAT(Draw(units, primary), ColourNear(ToRgba(CombinedColour(units, primary)))) << "case " << iCase;
    }
}

TEST_F(TextureBlend, UnitThatNamesADisabledOneIsSkippedButCanBeRead)
{
    BindTexels();
    Units units;
    // Unit 0 is off, so unit 2 is skipped and the primary green comes through.
    units[2] = {.bEnabled = true, .colour = {.aeSource = {GL_TEXTURE0, GL_TEXTURE, GL_TEXTURE}}};
    EXPECT_EQ(Draw(units, ToVec4(kGreen)), kGreen);

    const Combiner readsUnit2{.aeSource = {GL_TEXTURE2, GL_TEXTURE, GL_TEXTURE}};
    // Unit 2 is enabled, though skipped, so its texture may still be read. Colour needs
    // GL_SRC_COLOR to pass RGB, while alpha keeps the default operand; together they return the
    // texel unchanged.
    units[3] = {true, {}, readsUnit2, readsUnit2};
    units[3].colour.aeOperand[0] = GL_SRC_COLOR;
    EXPECT_EQ(Draw(units, ToVec4(kGreen)), kTexels[2]);
}

TEST_F(TextureBlend, ClassicModesDependOnTheBaseFormat)
{
    constexpr Vec4 f{0.9f, 0.4f, 0.2f, 0.6f};
    constexpr Vec4 kConstant{0.1f, 0.8f, 0.5f, 0.3f};
    const Vec4 t = ToVec4(kTexels[0]);
    // All formats read the same bytes 200, 90, 30, 160 from the start. GL_ALPHA thus takes 200 as
    // its alpha, and GL_LUMINANCE_ALPHA takes 200 and 90.
    const struct {
        GLenum eFormat;
        Vec4 texel;
        bool bHasColour, bHasAlpha;
    } formats[] = {
        {GL_ALPHA, {0, 0, 0, t[0]}, false, true},
        {GL_LUMINANCE, {t[0], t[0], t[0], 1}, true, false},
        {GL_LUMINANCE_ALPHA, {t[0], t[0], t[0], t[1]}, true, true},
        {GL_RGB, {t[0], t[1], t[2], 1}, true, false},
        {GL_RGBA, t, true, true},
    };
    SetColour(f);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kConstant.data());

    for (const auto& format : formats) {
        UseTexture(format.eFormat, 1, &kTexels[0]);
        for (const GLenum eMode : {GL_REPLACE, GL_MODULATE, GL_DECAL, GL_BLEND, GL_ADD}) {
            // GL_DECAL is defined for RGB and RGBA textures alone.
            if (eMode == GL_DECAL && format.eFormat != GL_RGB && format.eFormat != GL_RGBA)
                continue;
            const Vec4& s = format.texel;
            const Vec4 expected = EachChannel([&](int c) {
                // A channel that the base format lacks keeps the fragment's value, and GL_DECAL
                // always keeps the fragment's alpha.
                if (c == 3 ? !format.bHasAlpha || eMode == GL_DECAL : !format.bHasColour)
                    return f[c];
                if (eMode == GL_REPLACE)
                    return s[c];
                // Alpha is multiplied in GL_BLEND and GL_ADD too: 0.6 * 160 / 255 is about 0.38
                // for GL_RGBA.
                if (eMode == GL_MODULATE || c == 3)
                    return f[c] * s[c];
                return eMode == GL_ADD     ? f[c] + s[c]
                       : eMode == GL_DECAL ? std::lerp(f[c], s[c], s[3])
                                           : std::lerp(f[c], kConstant[c], s[c]);
            });
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, eMode);
            EXPECT_THAT(DrawnColour(), ColourNear(ToRgba(expected))) << std::hex << format.eFormat << " " << eMode;
        }
    }
}

TEST_F(TextureBlend, AlphaTestKeepsWhatComparesTrue)
{
    glEnable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 0.5f);
    // Each reference is paired with how the alpha of 0.5 compares to it: 0.5 is less than 0.75.
    const std::pair<float, GLenum> references[] = {{0.75f, GL_LESS}, {0.5f, GL_EQUAL}, {0.25f, GL_GREATER}};

    // The low three bits of a function's name say whether less, equal and greater pass.
    for (GLenum eFunction = GL_NEVER; eFunction <= GL_ALWAYS; ++eFunction) {
        for (const auto& [fReference, eRelation] : references) {
            ClearTo(kClear);
            glAlphaFunc(eFunction, fReference);
            // GL_NEVER is 0x200, a bit that all eight functions share, so the masked value is
            // compared with it and not with zero. GL_LEQUAL, 0x203, and GL_EQUAL, 0x202, give
            // 0x202: the draw must show.
            EXPECT_EQ(DrawnColour() != kClear, (eFunction & eRelation) != GL_NEVER)
                << fReference << " " << std::hex << eFunction;
        }
    }
}

} // namespace
