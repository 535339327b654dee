/*
 * Compares lit triangles with a plain C++ version of the fixed-function lighting formula. A Scene
 * holds the lights, the material and a normal in eye space; LitColour computes the expected colour
 * from it, and Lighting::Draw turns the same Scene into GL state and reads back one pixel. One
 * test tries random scenes, the other the highlight of directional lights. GL state carries over
 * between draws, so Draw sets again whatever a scene can change.
 */
#include "tests/gles1/ffgen/shader_fixture.h"

namespace {

float Dot(const Vec4& a, const Vec4& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec4 Unit(const Vec4& v)
{
    const float fLength = std::sqrt(Dot(v, v));
    // A zero vector stays zero. The half vector of a light shining from straight behind, (0, 0,
    // -1) + (0, 0, 1), depends on this.
    return EachChannel([&](int c) { return fLength != 0 ? v[c] / fLength : 0; });
}

// The defaults describe a directional light, as the fourth component of position is zero, with no
// cone and no attenuation: a cutoff of 180 means no spotlight, and the attenuation is constant 1,
// linear 0, quadratic 0.
struct Light {
    GLenum eName = GL_LIGHT0;
    Vec4 ambient{}, diffuse{}, specular{}, position{};
    Vec4 spotDirection{0, 0, -1};
    float fSpotExponent = 0;
    float fCutoff = 180;
    Vec4 attenuation{1};
};

struct Scene {
    std::vector<Light> lights;
    Vec4 modelAmbient{}, emission{}, ambient{}, diffuse{}, specular{};
    float fShininess = 0;
    bool bColourMaterial = false;
    bool bTwoSided = false;
    bool bBackFace = false;
    Vec4 colour{};
    Vec4 normal{0, 0, 1}; // in eye space
};

// In eye space, as the lights are given.
constexpr Vec4 kVertex{-1, -1, -3, 1};

// Sums emission, ambient light and the share of each light at kVertex. The sum isn't clamped here;
// ToRgba does that at the end, as clamping after each light could change the result.
Vec4 LitColour(const Scene& scene)
{
    const Vec4& ambient = scene.bColourMaterial ? scene.colour : scene.ambient;
    const Vec4& diffuse = scene.bColourMaterial ? scene.colour : scene.diffuse;
    // The normal is turned round only for a back face under two-sided lighting.
    const float fSign = scene.bTwoSided && scene.bBackFace ? -1 : 1;
    const Vec4 n = Unit(EachChannel([&](int c) { return fSign * scene.normal[c]; }));

    Vec4 sum = EachChannel([&](int c) { return scene.emission[c] + ambient[c] * scene.modelAmbient[c]; });
    for (const Light& light : scene.lights) {
        const float w = light.position[3];
        // A position with w = 0 is a direction and has no attenuation. Otherwise it is divided by
        // w first, so (2, 0, 0, 2) is the point (1, 0, 0).
        const Vec4 toLight =
            EachChannel([&](int c) { return w != 0 ? light.position[c] / w - kVertex[c] : light.position[c]; });
        const float d = std::sqrt(Dot(toLight, toLight));
        const Vec4 l = Unit(toLight);

        float fScale = w != 0 ? 1 / Dot(light.attenuation, {1, d, d * d}) : 1;
        // The spot direction points away from the light and l points towards it, hence the minus
        // sign. Outside the cone the light adds nothing, its ambient part included.
        if (const float fCosine = -Dot(l, Unit(light.spotDirection)); light.fCutoff != 180)
            fScale *= fCosine >= std::cos(light.fCutoff * M_PI / 180) ? std::pow(fCosine, light.fSpotExponent) : 0;

        const float fDiffuse = std::max(Dot(n, l), 0.0f);
        // There is no highlight on a surface turned away from the light. The viewer is taken to be
        // infinitely far along +z, so the half vector is l + (0, 0, 1).
        const float fSpecular =
            fDiffuse > 0 ? std::pow(std::max(Dot(n, Unit({l[0], l[1], l[2] + 1})), 0.0f), scene.fShininess) : 0;
        for (int c = 0; c < 3; ++c) {
            sum[c] += fScale * (ambient[c] * light.ambient[c] + fDiffuse * diffuse[c] * light.diffuse[c] +
                                fSpecular * scene.specular[c] * light.specular[c]);
        }
    }
    // Lights have no say in alpha: it is the diffuse alpha, or the current colour's under colour
    // material.
    sum[3] = diffuse[3];
    return sum;
}

class Lighting : public ShaderTest {
protected:
    // Must run while the modelview matrix is the identity, because GL transforms positions and
    // spot directions by the matrix current at the call.
    static void SetLights(const Scene& scene)
    {
        // Lights from the scene drawn before would otherwise stay on.
        for (GLenum eName = GL_LIGHT0; eName <= GL_LIGHT7; ++eName)
            glDisable(eName);
        for (const Light& light : scene.lights) {
            glEnable(light.eName);
            glLightfv(light.eName, GL_AMBIENT, light.ambient.data());
            glLightfv(light.eName, GL_DIFFUSE, light.diffuse.data());
            glLightfv(light.eName, GL_SPECULAR, light.specular.data());
            glLightfv(light.eName, GL_POSITION, light.position.data());
            glLightfv(light.eName, GL_SPOT_DIRECTION, light.spotDirection.data());
            glLightf(light.eName, GL_SPOT_EXPONENT, light.fSpotExponent);
            glLightf(light.eName, GL_SPOT_CUTOFF, light.fCutoff);
            for (int i = 0; i < 3; ++i)
                glLightf(light.eName, GL_CONSTANT_ATTENUATION + i, light.attenuation[i]);
        }
    }

    static void SetMaterial(const Scene& scene)
    {
        // While colour material is on, ambient and diffuse follow the current colour, so it has to
        // be off when they are set. The colour comes last, for the tracking to pick it up.
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, scene.emission.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, scene.ambient.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, scene.diffuse.data());
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, scene.specular.data());
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, scene.fShininess);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene.modelAmbient.data());
        glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, scene.bTwoSided);
        SetEnabled(GL_COLOR_MATERIAL, scene.bColourMaterial);
        SetColour(scene.colour);
    }

    // Draws a flat triangle that takes its colour from kVertex, under a modelview matrix that is neither symmetric nor
    // a rotation: it takes (x, y, z) to (-y, 2x, z / 2 - 2).
    static Rgba Draw(const Scene& scene)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(-1, 1, -1, 1, 0, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetLights(scene);
        SetMaterial(scene);

        glTranslatef(0, 0, -2);
        glRotatef(90, 0, 0, 1);
        glScalef(2, 1, 0.5f);
        // GL takes normals to eye space by the inverse transpose of the matrix. Multiplying by the
        // plain transpose here undoes that and gives back scene.normal, apart from its length,
        // which GL_NORMALIZE corrects.
        glNormal3f(2 * scene.normal[1], -scene.normal[0], scene.normal[2] / 2);
        // In eye space these are (5, -1, -3), (-1, 5, -3) and (-1, -1, -3). The triangle covers
        // the window, and its last vertex, which sets the colour in flat shading, is kVertex.
        const float afVertices[] = {-0.5f, -5, -2, 2.5f, 1, -2, -0.5f, 1, -2};

        glEnable(GL_LIGHTING);
        glEnable(GL_NORMALIZE);
        glShadeModel(GL_FLAT);
        // The triangle runs counter-clockwise on screen, so calling clockwise the front makes it a
        // back face without moving a vertex.
        glFrontFace(scene.bBackFace ? GL_CW : GL_CCW);
        glVertexPointer(3, GL_FLOAT, 0, afVertices);
        glEnableClientState(GL_VERTEX_ARRAY);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return Centre();
    }

    Light AnyLight(GLenum eName)
    {
        Light light{eName, AnyVector(0, 0.1f), AnyVector(0, 0.6f), Flip() ? AnyVector(0, 0.6f) : Vec4{},
                    AnyVector(-3, 3)};
        // Half the lights are directional, and w = 2 checks the division by w.
        light.position[3] = OneOf({0.0f, 0.0f, 1.0f, 2.0f});
        light.attenuation = {Between(0.5f, 1), Between(0, 0.1f), Between(0, 0.02f)};
        if (Flip()) {
            light.spotDirection = {Between(-1, 1), Between(-1, 1), Between(-2, 0)};
            light.fSpotExponent = OneOf({0.0f, 1.0f, 3.5f});
            light.fCutoff = Between(30, 90);
        }
        return light;
    }
};

TEST_F(Lighting, AnyMixOfLightsAndMaterialsFollowsTheFormula)
{
    for (int iCase = 0; iCase < 300; ++iCase) {
        // Values follow the order of Scene's members. Initialisers in braces are evaluated from
        // left to right, which keeps the random sequence the same everywhere.
        Scene scene{{},
                    AnyVector(0, 0.3f),
                    AnyVector(0, 0.1f),
                    AnyVector(0, 1),
                    AnyVector(0, 1),
                    AnyVector(0, 1),
                    OneOf({1.0f, 2.5f, 12.0f}),
                    Flip(),
                    Flip(),
                    Flip(),
                    AnyVector(0, 1),
                    AnyVector(-1, 1)};
        for (GLenum eName = GL_LIGHT0; eName <= GL_LIGHT7; ++eName) {
            // Every fiftieth case has all eight lights on; in the others each light has one chance
            // in four.
            if (iCase % 50 == 0 || Below(4) == 0)
                scene.lights.push_back(AnyLight(eName));
        }
        ASSERT_THAT(Draw(scene), ColourNear(ToRgba(LitColour(scene)))) << "case " << iCase;
    }
}

TEST_F(Lighting, HighlightOfADirectionalLightDependsOnlyOnItsDirection)
{
    // (1, 1, 1) and (30, 30, 30) must look alike, which fails if the viewer's direction is added
    // before the light's is normalised. (0, 0, -1) gives a zero half vector and so no highlight.
    // Diffuse light is green and specular red, which keeps the two apart.
    for (const Vec4& direction : {Vec4{1, 1, 1}, Vec4{30, 30, 30}, Vec4{0, 0, -1}}) {
        const Scene scene{.lights = {{.diffuse = {0, 1}, .specular = {1}, .position = direction}},
                          .diffuse = {1, 1, 1, 1},
                          .specular = {1, 1, 1},
                          .fShininess = 8,
                          .normal = direction};
        EXPECT_THAT(Draw(scene), ColourNear(ToRgba(LitColour(scene)))) << direction[2];
    }
}

} // namespace
