/*
 * Drives the matrix calls of a GL context with random arguments and compares the results with a
 * double precision model kept alongside. Step makes one GL call and the same change to the model;
 * Check then reads back the current matrix, the stack depth and, for the modelview, the inverse as
 * seen through a clip plane. Both depend on the same mode, unit and stacks, so a Check belongs
 * after each Step. The remaining tests make fixed calls and partly read the context's own fields,
 * for matrix classes, singular matrices, palette entries and exact queries.
 */
#include "gles1/context/context.h"
#include "tests/gles1/context/queries.h"

#include <cmath>
#include <map>
#include <numbers>
#include <random>

namespace {

using Matrices = GLTest;

// Row by row, as the standard prints them.
using Model = std::array<std::array<double, 4>, 4>;
constexpr Model kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

Model operator*(const Model& a, const Model& b)
{
    Model product{};
    // One counter holds the row in i / 16, the column in i / 4 % 4 and the summed index in i % 4.
    // For i = 27 these are 1, 2 and 3, so a[1][3] * b[3][2] goes into product[1][2].
    for (int i = 0; i < 64; i++)
        product[i / 16][i / 4 % 4] += a[i / 16][i % 4] * b[i % 4][i / 4 % 4];
    return product;
}

Model Rotation(double dDegrees, double x, double y, double z)
{
    // A zero axis would divide by zero here. Step passes 1 as the z component, so its axes have a
    // length of at least 1.
    const double dLength = std::hypot(x, y, z), dAngle = dDegrees * std::numbers::pi / 180;
    const double u[] = {x / dLength, y / dLength, z / dLength};
    const double skew[3][3] = {{0, -u[2], u[1]}, {u[2], 0, -u[0]}, {-u[1], u[0], 0}};
    Model rotation = kIdentity;
    for (int r = 0; r < 3; r++) {
        // Keeps the part along the axis, scales the rest by the cosine and adds the cross product
        // times the sine. For 90 degrees about z, [0][1] becomes -1 and [1][0] becomes 1.
        for (int c = 0; c < 3; c++)
            rotation[r][c] = u[r] * u[c] + std::cos(dAngle) * ((r == c) - u[r] * u[c]) + std::sin(dAngle) * skew[r][c];
    }
    return rotation;
}

class MatrixModel {
public:
    // Makes one random call, and the same change to the model.
    void Step()
    {
        Model& top = Stack().back();
        const float x = Number(), y = Number(), z = Number();
        // Number gives -0.75 to 0.75, so w, h and n lie between 1.25 and 2.75. That keeps the
        // sizes positive and n below f, as glOrtho and glFrustum need.
        const double w = 2 + x, h = 2 + y, n = 2 + z, f = 4;
        const auto fixed = [](double d) { return static_cast<GLfixed>(d * 0x10000); };
        const bool bFixed = m_random() % 2;

        switch (m_random() % 11) {
        case 0: return glMatrixMode(m_eMode = std::array{GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}[m_random() % 3]);
        case 1: return glActiveTexture(GL_TEXTURE0 + (m_uUnit = m_random() % 4));
        case 2: return Push();
        case 3: return Pop();
        case 4: top = kIdentity; return glLoadIdentity();
        case 5:
            top = top * Model{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}}};
            return bFixed ? glTranslatex(fixed(x), fixed(y), fixed(z)) : glTranslatef(x, y, z);
        case 6:
            top = top * Model{{{w / 2, 0, 0, 0}, {0, h / 2, 0, 0}, {0, 0, n / 2, 0}, {0, 0, 0, 1}}};
            return bFixed ? glScalex(fixed(w / 2), fixed(h / 2), fixed(n / 2)) : glScalef(w / 2, h / 2, n / 2);
        case 7:
            top = top * Rotation(x * 200, y, z, 1);
            return bFixed ? glRotatex(fixed(x * 200), fixed(y), fixed(z), fixed(1)) : glRotatef(x * 200, y, z, 1);
        case 8:
            // Left is y and right is y + w. With x = 0 and y = 0.5 the sides are 0.5 and 2.5, so
            // the x offset is -(1 + 2) / 2 = -1.5.
            top = top * Model{{{2 / w, 0, 0, -(2 * y + w) / w},
                               {0, 2 / h, 0, -(2 * x + h) / h},
                               {0, 0, -2 / (f - n), -(f + n) / (f - n)},
                               {0, 0, 0, 1}}};
            return bFixed ? glOrthox(fixed(y), fixed(y + w), fixed(x), fixed(x + h), fixed(n), fixed(f))
                          : glOrthof(y, y + w, x, x + h, n, f);
        case 9:
            // Model and context both restart from the identity, so a frustum is not multiplied
            // onto earlier projections.
            top = kIdentity * Model{{{2 * n / w, 0, (2 * y + w) / w, 0},
                                     {0, 2 * n / h, (2 * x + h) / h, 0},
                                     {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                                     {0, 0, -1, 0}}};
            glLoadIdentity();
            return bFixed ? glFrustumx(fixed(y), fixed(y + w), fixed(x), fixed(x + h), fixed(n), fixed(f))
                          : glFrustumf(y, y + w, x, x + h, n, f);
        default: return LoadOrMultiply(top);
        }
    }

    void Check()
    {
        // The matrix and stack depth names run in the same order as the three modes, so one offset
        // picks either.
        const GLenum ePName = GL_MODELVIEW_MATRIX + (m_eMode - GL_MODELVIEW);
        const auto afActual = GetFloats<16>(ePName);
        // GL returns the matrix column by column: element 12 is row 0, column 3.
        for (int i = 0; i < 16; i++)
            ASSERT_NEAR(afActual[i], Stack().back()[i % 4][i / 4], 1e-3) << i;
        ASSERT_EQ(GetInteger(GL_MODELVIEW_STACK_DEPTH + (m_eMode - GL_MODELVIEW)), GLint(Stack().size()));
        if (m_eMode == GL_MODELVIEW)
            CheckInverse();
    }

private:
    // A multiple of 1/256 inside -1 to 1, which both argument types hold exactly.
    float Number() { return static_cast<float>(static_cast<int>(m_random() % 385) - 192) / 256; }

    std::vector<Model>& Stack()
    {
        // A missing stack is created holding one identity, as in a new context. The unit counts
        // only in texture mode; otherwise the key uses 0, so changing units leaves the modelview
        // and projection stacks alone.
        return m_stacks.try_emplace({m_eMode, m_eMode == GL_TEXTURE ? m_uUnit : 0}, 1, kIdentity).first->second;
    }

    void Push()
    {
        // Taken before the call, because a push onto a full stack must raise an error and leave
        // the depth as it was.
        const bool bFull = Stack().size() == (m_eMode == GL_MODELVIEW ? 16u : m_eMode == GL_TEXTURE ? 4u : 2u);
        glPushMatrix();
        EXPECT_EQ(glGetError(), GLenum(bFull ? GL_STACK_OVERFLOW : GL_NO_ERROR));
        if (!bFull)
            Stack().push_back(Stack().back());
    }

    void Pop()
    {
        glPopMatrix();
        EXPECT_EQ(glGetError(), GLenum(Stack().size() == 1 ? GL_STACK_UNDERFLOW : GL_NO_ERROR));
        if (Stack().size() > 1)
            Stack().pop_back();
    }

    void LoadOrMultiply(Model& top)
    {
        Model operand = kIdentity;
        float afElements[16];
        // Each element moves by at most 0.1875. The diagonal stays at 0.8125 or more, above the
        // 0.5625 the rest of a row can add up to, so the operand is invertible, which CheckInverse
        // relies on.
        for (int i = 0; i < 16; i++)
            afElements[i] = static_cast<float>(operand[i % 4][i / 4] += Number() / 4);
        const bool bLoad = m_random() % 2;
        top = bLoad ? operand : top * operand;
        (bLoad ? glLoadMatrixf : glMultMatrixf)(afElements);
    }

    // An eye-space plane times the modelview matrix is the plane that was passed.
    void CheckInverse()
    {
        const float afPlane[] = {Number(), Number(), Number(), Number()};
        float afEye[4];
        glClipPlanef(GL_CLIP_PLANE2, afPlane);
        glGetClipPlanef(GL_CLIP_PLANE2, afEye);
        // Only row 0 of the left operand is filled, so row 0 of the product is the plane carried
        // back to object space.
        const Model back = Model{{{afEye[0], afEye[1], afEye[2], afEye[3]}}} * Stack().back();
        for (int i = 0; i < 4; i++)
            ASSERT_NEAR(back[0][i], afPlane[i], 1e-2);
    }

    // A fixed seed makes a failing step number reproducible.
    std::mt19937 m_random{1};
    GLenum m_eMode = GL_MODELVIEW;
    uint32_t m_uUnit = 0;
    std::map<std::pair<GLenum, uint32_t>, std::vector<Model>> m_stacks;
};

TEST_F(Matrices, RandomCallsFollowADoublePrecisionModel)
{
    MatrixModel model;
    for (int i = 0; i < 5000; i++) {
        model.Step();
        // An ASSERT inside Check returns from Check alone; this wrapper ends the test at the first
        // wrong step.
        ASSERT_NO_FATAL_FAILURE(model.Check()) << "step " << i;
    }
}

TEST_F(Matrices, ClassificationFollowsTheOperations)
{
    const auto typeAfter = [&](const auto& operations) {
        glLoadIdentity();
        operations();
        return Context().sTransform.sModelView.Top().sMatrix.eType;
    };
    EXPECT_EQ(typeAfter([] { glRotatef(90, 0, 0, 2); }), MATRIX_AFFINE_2D);
    EXPECT_EQ(typeAfter([] { glRotatef(90, 0, 1, 0), glRotatef(90, 0, 0, 1); }), MATRIX_AFFINE);
    // Near -1 and far 1 give a z scale of -1 and no z offset. The next case, 0.5 and 1, gives -4
    // and -3 and falls to the plain class.
    EXPECT_EQ(typeAfter([] { glOrthof(0, 64, 0, 64, -1, 1); }), MATRIX_PIXEL_ORTHO);
    EXPECT_EQ(typeAfter([] { glOrthof(0, 64, 0, 64, 0.5f, 1); }), MATRIX_SCALE_TRANSLATE);
    // Moving by zero changes no element but still loses the pixel class: the type follows the
    // calls, not the values.
    EXPECT_EQ(typeAfter([] { glOrthof(0, 64, 0, 64, -1, 1), glTranslatef(0, 0, 0); }), MATRIX_SCALE_TRANSLATE);
    EXPECT_EQ(typeAfter([] { glFrustumf(0, 1, 0, 1, 1, 2), glRotatef(1, 0, 0, 1); }), MATRIX_GENERAL);

    EXPECT_EQ(typeAfter([] { EXPECT_GL_ERROR(glOrthof(1, 1, 0, 1, 0, 1), GL_INVALID_VALUE); }), MATRIX_IDENTITY);
    EXPECT_EQ(typeAfter([] { EXPECT_GL_ERROR(glFrustumf(0, 1, 0, 1, 0, 1), GL_INVALID_VALUE); }), MATRIX_IDENTITY);
}

TEST_F(Matrices, SingularModelViewKeepsThePreviousInverse)
{
    const float afPlane[] = {1, 0, 0, 0};
    glScalef(4, 1, 1);
    glClipPlanef(GL_CLIP_PLANE0, afPlane);
    // The zero scale leaves no inverse to compute, so the second plane must use the one for the
    // scale by 4: 1 / 4 is 0x4000 in fixed point.
    glScalef(0, 1, 1);
    glClipPlanef(GL_CLIP_PLANE1, afPlane);

    GLfixed axEye[4];
    glGetClipPlanex(GL_CLIP_PLANE1, axEye);
    EXPECT_THAT(axEye, testing::ElementsAre(0x4000, 0, 0, 0));
}

TEST_F(Matrices, PaletteEntriesAreSeparateAndHaveNoStack)
{
    glTranslatef(5, 0, 0);
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    glCurrentPaletteMatrixOES(5);
    glLoadPaletteFromModelViewMatrixOES();
    // Entry 5 must survive this pop unchanged, as the next translation has to bring its 5 to 6.
    glPopMatrix();
    glTranslatef(1, 0, 0);
    glCurrentPaletteMatrixOES(3);

    const TransformState& sTransform = Context().sTransform;
    EXPECT_EQ(sTransform.asPalette[5].sMatrix.At(0, 3), 6);
    EXPECT_EQ(sTransform.asPalette[3].sMatrix.At(0, 3), 0);
    EXPECT_EQ(sTransform.uHighestPaletteIndex, 5u);
    EXPECT_EQ(GetFloats<16>(GL_MODELVIEW_MATRIX)[12], 5);
}

TEST_F(Matrices, ExactQueriesReturnEveryBit)
{
    const float afElements[16] = {1, -0.1f, 3e20f, NAN};
    glLoadMatrixf(afElements);

    GLfixed axMantissas[16];
    GLint aiExponents[16], aiBits[16];
    // The result has one bit per element that could not be expressed, here the NaN at index 3. The
    // loop below skips that index, since a NaN never equals itself.
    EXPECT_EQ(glQueryMatrixxOES(axMantissas, aiExponents), 1u << 3);
    glGetIntegerv(GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES, aiBits);
    for (const int i : {0, 1, 2, 4}) {
        EXPECT_EQ(std::ldexp(axMantissas[i] / 65536.0, aiExponents[i]), afElements[i]);
        EXPECT_EQ(std::bit_cast<float>(aiBits[i]), afElements[i]);
    }
    EXPECT_GL_ERROR(GetFloats<16>(GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES), GL_INVALID_ENUM);
}

} // namespace
