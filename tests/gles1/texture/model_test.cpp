// Random texture calls against a model of plain arrays. The window is modelled too: draws go to it without being read
// back at once, and copies come from it.
#include <atomic>
#include <random>
#include <thread>

#include "tests/gles1/texture/texture_fixture.h"

namespace {

// Runs a job only when the application has stopped making progress, so everything that may stay queued does.
class ReluctantDevice {
public:
    void NoteProgress() { ++m_uProgress; }

private:
    // Looks at the counter about every 500 microseconds and runs one job if it has not moved since
    // the last look. A step that waits for the device makes no progress, so jobs are let through
    // one by one until it can go on.
    void Run(const std::stop_token& stop)
    {
        const DeviceHold hold;
        for (uint64_t uSeen = 0; !stop.stop_requested(); uSeen = m_uProgress) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (uSeen == m_uProgress)
                sim::RunJobs(1);
        }
    }

    // Written by the test's thread and read by the device's. It starts at 1, unlike uSeen, so the
    // first look runs no job. It is declared before the thread because the thread reads it from
    // the start and is joined before it is destroyed.
    std::atomic<uint64_t> m_uProgress = 1;
    std::jthread m_thread{[this](const std::stop_token& stop) { Run(stop); }};
};

// Averages one channel of the texels at top left, top right, bottom left and bottom right, with
// the rounding that belongs to the format. With bPair the source is one texel wide or high, and
// top left and bottom right are the two distinct texels.
uint8_t HalveChannel(GLenum eFormat, int iRow, std::array<int, 4> q, bool bPair)
{
    const auto [tl, tr, bl, br] = q;
    // Halving before adding loses a bit when both are odd: 255 and 255 give 254.
    const auto Halves = [](int a, int b) { return a / 2 + b / 2; };
    switch (eFormat) {
    case GL_LUMINANCE: return static_cast<uint8_t>(bPair ? (tl + br + 1) / 2 : (tl + tr + bl + br + 2) / 4);
    case GL_LUMINANCE_ALPHA: return static_cast<uint8_t>(bPair ? (tl + br) / 2 : (tl + tr + bl + br) / 4);
    case GL_RGB:
        // The row's parity is added to the four-texel case alone. Four texels of 3 give 2 in an
        // even row and 3 in an odd one, and 254 + 1 still fits a byte.
        return static_cast<uint8_t>(bPair ? Halves(tl, br) : Halves(Halves(tl, bl), Halves(tr, br)) + iRow % 2);
    // The columns are averaged first, and each division truncates: 1, 0, 0, 3 gives 0 and 1, then
    // 0.
    default: return static_cast<uint8_t>(bPair ? (tl + br) / 2 : ((tl + bl) / 2 + (tr + br) / 2) / 2);
    }
}

Picture Halve(const Picture& from, GLenum eFormat)
{
    // Odd sizes round down, so 37x21 becomes 18x10 and the last column and row have no influence.
    Picture to(std::max(from.iWidth / 2, 1), std::max(from.iHeight / 2, 1));
    // A side of one texel has no neighbour to read, so its offset is 0 and the same texel is taken
    // again.
    const int dx = from.iWidth > 1, dy = from.iHeight > 1;
    for (int y = 0; y < to.iHeight; ++y) {
        for (int x = 0; x < to.iWidth; ++x) {
            for (const auto c : {&Rgba::r, &Rgba::g, &Rgba::b, &Rgba::a}) {
                to.At(x, y).*c = HalveChannel(eFormat, y,
                                              {from.At(2 * x, 2 * y).*c, from.At(2 * x + dx, 2 * y).*c,
                                               from.At(2 * x, 2 * y + dy).*c, from.At(2 * x + dx, 2 * y + dy).*c},
                                              !dx || !dy);
            }
        }
    }
    // The loop averages alpha even for a format without it, and the RGB rounding would leave 254
    // there, so the format is applied last.
    return to.As(eFormat);
}

// Makes each change twice, once through GL and once in plain arrays. One seeded generator makes
// the choices, so a seed repeats its whole sequence, and adding or removing a single Below changes
// what follows it.
class Model {
public:
    static constexpr int kWindowSide = 128;

    // IsCube reads m_eTarget, which must therefore be declared before m_faces. The clear brings
    // the real window to the blue that m_window starts with.
    Model(GLenum eTarget, uint32_t uSeed) : m_eTarget(eTarget), m_random(uSeed), m_faces(IsCube() ? 6 : 1)
    {
        ClearTo(kBlue);
        m_uName = NewTexture(eTarget);
        DefineBase();
    }

    void Step()
    {
        using Call = void (Model::*)();
        // Repeating an entry makes it likelier: 5 calls in 15 are draws and 2 are partial uploads.
        static constexpr Call kCalls[] = {
            &Model::Draw,     &Model::Draw,      &Model::Draw,         &Model::Draw,         &Model::Draw,
            &Model::Image,    &Model::SubImage,  &Model::SubImage,     &Model::CopyImage,    &Model::CopySubImage,
            &Model::Generate, &Model::FillChain, &Model::ToggleFilter, &Model::Occasionally, &Model::RenderInto,
        };
        m_iFace = Below(std::ssize(m_faces));
        // Half of the steps go straight to the base, and the others choose from the whole chain,
        // the base included.
        m_iLevel = Below(2) ? 0 : Below(ChainLength());
        (this->*kCalls[Below(std::size(kCalls))])();
    }

    // Also shows every level that a filter can reach.
    testing::AssertionResult Check()
    {
        // The loops use the members that Draw reads and leave m_iFace past the end, which is
        // harmless because Step chooses both anew.
        for (m_iFace = 0; m_iFace < std::ssize(m_faces); ++m_iFace) {
            for (m_iLevel = 0; m_iLevel < (m_bMipmapped ? ChainLength() : 1); ++m_iLevel)
                Draw();
        }
        return SamePicture(ReadPicture(0, 0, kWindowSide, kWindowSide), m_window);
    }

private:
    struct Level {
        GLenum eFormat = 0;
        Picture picture;
    };

    int Below(size_t uLimit) { return static_cast<int>(m_random() % uLimit); }
    bool IsCube() const { return m_eTarget != GL_TEXTURE_2D; }
    GLenum Face() const { return IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + m_iFace : GL_TEXTURE_2D; }
    Level& Current() { return m_faces[m_iFace][m_iLevel]; }
    int Width(int iLevel) const { return std::max(m_iWidth >> iLevel, 1); }
    int Height(int iLevel) const { return std::max(m_iHeight >> iLevel, 1); }
    // A longer side of 40 gives 6 levels: 40, 20, 10, 5, 2 and 1.
    int ChainLength() const { return std::bit_width(static_cast<uint32_t>(std::max(m_iWidth, m_iHeight))); }

    // A level that is undefined, or left from a base of another size or format, makes the texture
    // incomplete. Without mipmaps the base level of each face is enough.
    bool IsComplete() const
    {
        for (const auto& levels : m_faces) {
            for (int i = 0; i < (m_bMipmapped ? ChainLength() : 1); ++i) {
                const Picture& picture = levels[i].picture;
                if (levels[i].eFormat != m_eFormat || picture.iWidth != Width(i) || picture.iHeight != Height(i))
                    return false;
            }
        }
        return true;
    }

    // At each of these sizes, a quad of a level's size selects that level.
    void DefineBase()
    {
        constexpr std::pair<int, int> kSizes[] = {{32, 32}, {20, 20}, {4, 4},  {37, 21},
                                                  {9, 5},   {40, 1},  {8, 64}, {70, 34}};
        constexpr GLenum kFormats[] = {GL_RGBA, GL_RGB, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
        // Cube maps choose among the first three sizes, which are the square ones, so a new size
        // must not be put in front of them unless it is square too.
        std::tie(m_iWidth, m_iHeight) = kSizes[Below(IsCube() ? 3 : std::size(kSizes))];
        m_eFormat = kFormats[Below(std::size(kFormats))];
        // Image works on the current level. The levels above the base are left as they are, so
        // they may no longer fit it.
        m_iLevel = 0;
        for (m_iFace = 0; m_iFace < std::ssize(m_faces); ++m_iFace)
            Image();
    }

    void Image()
    {
        Current() = {m_eFormat, Picture::Random(Width(m_iLevel), Height(m_iLevel), m_random()).As(m_eFormat)};
        Upload(Current().picture, m_iLevel, m_eFormat, Face());
    }

    void FillChain()
    {
        for (m_iFace = 0; m_iFace < std::ssize(m_faces); ++m_iFace) {
            for (m_iLevel = 1; m_iLevel < ChainLength(); ++m_iLevel)
                Image();
        }
    }

    void CopyImage()
    {
        // The widest level is 70, so Below gets at least 58 and the rectangle stays inside the
        // window.
        const int w = Width(m_iLevel), h = Height(m_iLevel), x = Below(kWindowSide - w), y = Below(kWindowSide - h);
        Current() = {m_eFormat, m_window.Crop(x, y, w, h).As(m_eFormat)};
        glCopyTexImage2D(Face(), m_iLevel, m_eFormat, x, y, w, h, 0);
    }

    // Levels left over from an earlier base are updated too.
    template <typename Update>
    void UpdatePart(Update update)
    {
        Picture& picture = Current().picture;
        // The level was never defined, so there is nothing that GL could update.
        if (picture.texels.empty())
            return;
        const bool bWhole = Below(4) == 0;
        const int w = bWhole ? picture.iWidth : 1 + Below(picture.iWidth);
        const int h = bWhole ? picture.iHeight : 1 + Below(picture.iHeight);
        // The 1 keeps the limit above zero for a whole-level update and lets a smaller part touch
        // the far edge.
        const int x = Below(picture.iWidth - w + 1), y = Below(picture.iHeight - h + 1);
        // The callback makes the GL call and returns what it wrote. The level's own format is
        // applied, which can differ from m_eFormat in a leftover level.
        picture.Paste(x, y, update(x, y, w, h).As(Current().eFormat));
    }

    void SubImage()
    {
        UpdatePart([&](int x, int y, int w, int h) {
            const Picture part = Picture::Random(w, h, m_random());
            UploadPart(x, y, part, m_iLevel, Current().eFormat, Face());
            return part;
        });
    }

    void CopySubImage()
    {
        UpdatePart([&](int x, int y, int w, int h) {
            const int iFromX = Below(kWindowSide - w), iFromY = Below(kWindowSide - h);
            glCopyTexSubImage2D(Face(), m_iLevel, x, y, iFromX, iFromY, w, h);
            return m_window.Crop(iFromX, iFromY, w, h);
        });
    }

    // The texture stays attached afterwards.
    void RenderInto()
    {
        if (m_eFormat != GL_RGBA && m_eFormat != GL_RGB)
            return;
        // The attachment below is level 0, so UpdatePart must work on that level too.
        m_iLevel = 0;
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, Face(), m_uName, 0);
        UpdatePart([&](int x, int y, int w, int h) {
            const Rgba colour = std::bit_cast<Rgba>(static_cast<uint32_t>(m_random()));
            // The scissor confines the clear to the rectangle that the model pastes.
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, y, w, h);
            ClearTo(colour);
            glDisable(GL_SCISSOR_TEST);
            return Picture(w, h, colour);
        });
        // An upload may follow while the framebuffer is still bound and the clear may still be
        // queued.
        if (Below(2))
            SubImage();
        glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    }

    void Generate()
    {
        glGenerateMipmapOES(m_eTarget);
        for (auto& levels : m_faces) {
            // Each level is made from the rounded one before it, not from the base, so the order
            // of the loop matters.
            for (int i = 1; i < ChainLength(); ++i)
                levels[i] = {m_eFormat, Halve(levels[i - 1].picture, m_eFormat)};
        }
    }

    void ToggleFilter()
    {
        m_bMipmapped = !m_bMipmapped;
        SetMinFilter(m_bMipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST, m_eTarget);
    }

    void Occasionally()
    {
        // Half of these calls flush, a third give the texture a new base, and a sixth start again
        // with a new texture.
        if (Below(2))
            return glFlush();
        if (Below(3) == 0) {
            glDeleteTextures(1, &m_uName);
            m_uName = NewTexture(m_eTarget);
            m_faces.assign(m_faces.size(), {});
            m_bMipmapped = false;
        }
        DefineBase();
    }

    void Draw()
    {
        if (!m_bMipmapped)
            m_iLevel = 0;
        // From an odd pixel on, the first quad of pixels would take its level of detail on a neighbouring cube face.
        const int w = Width(m_iLevel), h = Height(m_iLevel);
        const int x = Below(kWindowSide - w) & ~1, y = Below(kWindowSide - h) & ~1;
        DrawTexture(x, y, w, h, Face());
        // GL treats an incomplete texture as if texturing were off, which leaves the quad white.
        m_window.Paste(x, y, IsComplete() ? Current().picture : Picture(w, h, kWhite));
    }

    GLenum m_eTarget;
    std::mt19937 m_random;
    std::vector<std::array<Level, kMaxTextureLevels>> m_faces;
    Picture m_window{kWindowSide, kWindowSide, kBlue};
    GLuint m_uName = 0;
    GLenum m_eFormat = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iFace = 0;
    int m_iLevel = 0;
    bool m_bMipmapped = false;
};

struct Paths {
    const char* pszName;
    uint32_t uTQEnables;
    bool bCompression;
    bool bSparse;
    bool bQueueFailsOften;
};

constexpr Paths kPaths[] = {
    {"Compressed", 0xDF, true, true, false},   {"Sparse", 0xDF, false, true, false},
    {"CPUSparse", 0, false, true, false},      {"CPUPlain", 0, false, false, false},
    {"FailingQueue", 0xDF, false, true, true},
};

class TextureModel : public TextureTest, public testing::WithParamInterface<std::tuple<Paths, GLenum>> {};

TEST_P(TextureModel, RandomCallsShowWhatTheModelHolds)
{
    const auto [sPaths, eTarget] = GetParam();
    sim::SetHint("TQEnables", sPaths.uTQEnables);
    sim::SetHint("DisableFBCDC", !sPaths.bCompression);
    sim::SetHint("EnableSparseTextureAlloc", sPaths.bSparse);
    sim::CaptureMessages();
    Start({.uWidth = Model::kWindowSide, .uHeight = Model::kWindowSide, .uDepthBits = 0, .uStencilBits = 0});

    ReluctantDevice device;
    // The seed is multiplied by the shuffle flag, so an ordinary run gets 0 plus uTQEnables and
    // repeats exactly, while a shuffled run tries a new sequence.
    Model model(eTarget, testing::UnitTest::GetInstance()->random_seed() * GTEST_FLAG_GET(shuffle) + sPaths.uTQEnables);
    for (uint32_t uStep = 1; uStep <= 400; ++uStep) {
        // The failure is renewed at every third step: steps 3, 6 and 9 name TQMQueueTransfer and
        // step 12 names TQMBlitData. The step must still raise no GL error and show the right
        // texels.
        if (sPaths.bQueueFailsOften && uStep % 3 == 0) {
            sim::StopFailing();
            sim::FailCall(uStep % 4 ? "TQMQueueTransfer" : "TQMBlitData", 1 + uStep % 2);
        }
        model.Step();
        device.NoteProgress();
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << "step " << uStep;
        // Reading the window back makes the application wait for its draws, so doing it at every
        // step would leave little queued.
        if (uStep % 20 == 0) {
            ASSERT_TRUE(model.Check()) << "step " << uStep;
        }
    }
    sim::StopFailing();
}

INSTANTIATE_TEST_SUITE_P(, TextureModel,
                         testing::Combine(testing::ValuesIn(kPaths),
                                          testing::Values(GLenum{GL_TEXTURE_2D}, GLenum{GL_TEXTURE_CUBE_MAP_OES})),
                         [](const auto& sInfo) {
                             return std::get<0>(sInfo.param).pszName +
                                    std::string(std::get<1>(sInfo.param) == GL_TEXTURE_2D ? "2D" : "Cube");
                         });

} // namespace
