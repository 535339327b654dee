#include "common/services/device_memory.h"
#include "tests/gles1/texture/reference_texels.h"
#include "tests/gles1/texture/texture_fixture.h"

namespace {

using enum PixelFormat;

class CompressedTextures : public TextureTest {};

void UploadCompressed(int iLevel, GLenum eFormat, int iWidth, int iHeight, const std::vector<uint8_t>& data)
{
    glCompressedTexImage2D(GL_TEXTURE_2D, iLevel, eFormat, iWidth, iHeight, 0, static_cast<GLsizei>(data.size()),
                           data.data());
}

TEST_F(CompressedTextures, PalettedChainsOfOddSizesDecodeByTheExtension)
{
    constexpr PixelFormat kEntryLayouts[] = {RGB8, RGBA8, B5G6R5, A4B4G4R4, A1B5G5R5};
    constexpr std::pair<int, int> kLevels[] = {{5, 9}, {2, 4}, {1, 2}, {1, 1}};

    for (GLenum eFormat = GL_PALETTE4_RGB8_OES; eFormat <= GL_PALETTE8_RGB5_A1_OES; ++eFormat) {
        const size_t uBits = eFormat < GL_PALETTE8_RGB8_OES ? 4 : 8;
        const PixelFormat eEntry = kEntryLayouts[(eFormat - GL_PALETTE4_RGB8_OES) % 5];
        const size_t uPaletteBytes = ReferenceBytes(eEntry) << uBits;
        const std::vector<uint8_t> data = RandomBytes(uPaletteBytes + (uBits == 4 ? 23 + 4 + 1 + 1 : 56), eFormat);

        NewTexture();
        SetMinFilter(GL_NEAREST_MIPMAP_NEAREST);
        UploadCompressed(-3, eFormat, 5, 9, data);
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(Texture().Level(0, 3).bGPUOnly) << "a complete chain is uploaded at once";

        // A palette of 24-bit entries must also survive the read-back that a change of the base level forces.
        UploadCompressed(0, GL_ETC1_RGB8_OES, 4, 4, RandomBytes(8));
        Sample(1, 1);
        UploadCompressed(0, eFormat, 5, 9, {data.begin(), data.begin() + uPaletteBytes + (45 * uBits + 7) / 8});

        const uint8_t* pIndices = &data[uPaletteBytes];
        for (const auto& [iWidth, iHeight] : kLevels) {
            Picture expected(iWidth, iHeight);
            for (size_t i = 0; i < expected.texels.size(); ++i) {
                const size_t uIndex = uBits == 8 ? pIndices[i] : i % 2 ? pIndices[i / 2] % 16 : pIndices[i / 2] / 16;
                const uint32_t uEntry = LoadReference(eEntry, &data[uIndex * ReferenceBytes(eEntry)]);
                expected.texels[i] = std::bit_cast<Rgba>(ConvertReference(eEntry, RGBA8, uEntry));
            }
            EXPECT_PICTURE(Sample(iWidth, iHeight), expected, 1) << std::hex << eFormat << " at width " << iWidth;
            pIndices += (expected.texels.size() * uBits + 7) / 8;
        }
    }
}

// Blocks in the individual mode, whose two halves lie side by side.
Picture DecodeETC1(const std::vector<uint8_t>& blocks, int iWidth, int iHeight)
{
    constexpr int kModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
    Picture picture(iWidth, iHeight);
    for (int y = 0; y < iHeight; ++y) {
        for (int x = 0; x < iWidth; ++x) {
            const uint8_t* const b = &blocks[(y / 4 * ((iWidth + 3) / 4) + x / 4) * 8];
            const bool bLeft = x % 4 < 2;
            const int iBit = x % 4 * 4 + y % 4;
            const int iStep = kModifiers[b[3] >> (bLeft ? 5 : 2) & 7][(b[6] << 8 | b[7]) >> iBit & 1];
            const int iModifier = (b[4] << 8 | b[5]) >> iBit & 1 ? -iStep : iStep;
            const auto Channel = [&](int i) {
                return static_cast<uint8_t>(std::clamp((bLeft ? b[i] >> 4 : b[i] & 15) * 17 + iModifier, 0, 255));
            };
            picture.At(x, y) = {Channel(0), Channel(1), Channel(2), 255};
        }
    }
    return picture;
}

std::vector<uint8_t> RandomETC1(int iWidth, int iHeight)
{
    std::vector<uint8_t> blocks = RandomBytes((iWidth + 3) / 4 * ((iHeight + 3) / 4) * 8, iWidth);
    for (size_t i = 3; i < blocks.size(); i += 8)
        blocks[i] &= ~3;
    return blocks;
}

TEST_F(CompressedTextures, ETC1ImagesOfAnySizeAndTheirChainsDecodeByTheExtension)
{
    for (const uint32_t uTQEnables : {0xDFu, 0u}) {
        StartUncompressed(uTQEnables);
        for (const auto& [iWidth, iHeight] : {std::pair{2, 2}, {8, 2}, {5, 5}, {37, 21}}) {
            NewTexture();
            UploadCompressed(0, GL_ETC1_RGB8_OES, iWidth, iHeight, RandomETC1(iWidth, iHeight));
            EXPECT_PICTURE(Sample(iWidth, iHeight), DecodeETC1(RandomETC1(iWidth, iHeight), iWidth, iHeight));
        }

        SetMinFilter(GL_NEAREST_MIPMAP_NEAREST);
        for (int i = 1; i < 6; ++i)
            UploadCompressed(i, GL_ETC1_RGB8_OES, 37 >> i, std::max(21 >> i, 1),
                             RandomETC1(37 >> i, std::max(21 >> i, 1)));
        for (int i = 0; i < 6; ++i) {
            const int iWidth = 37 >> i, iHeight = std::max(21 >> i, 1);
            EXPECT_PICTURE(Sample(iWidth, iHeight), DecodeETC1(RandomETC1(iWidth, iHeight), iWidth, iHeight)) << i;
        }

        // A page map that counted texels would leave parts of this one unbacked.
        NewTexture();
        UploadCompressed(0, GL_ETC1_RGB8_OES, 4096, 33, RandomETC1(4096, 33));
        Sample(4, 4);
    }
}

TEST_F(CompressedTextures, ZOLTCBlocksSurviveUploadAndReadBack)
{
    const struct {
        GLenum eFormat;
        int iWidth, iHeight;
        size_t uClientBlocks;
        std::vector<std::pair<size_t, size_t>> kept; // block of the host copy, and of the client's data
    } kCases[] = {
        {GL_COMPRESSED_RGBA_ZOLTC_4BPP_QAV, 16, 8, 8, {{0, 0}, {1, 1}, {2, 2}, {5, 5}, {6, 6}, {7, 7}}},
        {GL_COMPRESSED_RGB_ZOLTC_4BPP_QAV, 12, 8, 6, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {GL_COMPRESSED_RGB_ZOLTC_4BPP_QAV, 12, 12, 9, {{1, 1}, {4, 4}, {6, 6}, {8, 8}}},
        {GL_COMPRESSED_RGBA_ZOLTC_2BPP_QAV, 8, 16, 8, {{0, 0}, {1, 2}, {2, 4}, {3, 6}}},
    };

    // The stand-in cannot sample these blocks. Asking for an image does all that a draw would, and is then refused.
    const auto Validate = [this] {
        EGLImageSourceInfo sImage;
        sim::GLESInterface()->pfnGetImageSource(&Context(), EGL_GL_TEXTURE_2D_KHR, Texture().uName, 0, &sImage);
    };
    sim::CaptureMessages();
    for (const uint32_t uTQEnables : {0xDFu, 0u}) {
        StartUncompressed(uTQEnables);
        for (const auto& c : kCases) {
            const std::vector<uint8_t> data = RandomBytes(c.uClientBlocks * 8, 2);
            NewTexture();
            UploadCompressed(0, c.eFormat, c.iWidth, c.iHeight, RandomBytes(data.size(), 1));
            Validate();
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c.iWidth, c.iHeight, c.eFormat,
                                      static_cast<GLsizei>(data.size()), data.data());
            Validate();
            ASSERT_TRUE(Texture().Level(0, 0).bGPUOnly);

            // Storage without a chain is unloaded under a mipmap filter.
            SetMinFilter(GL_NEAREST_MIPMAP_NEAREST);
            Validate();
            ASSERT_TRUE(Texture().Level(0, 0).psHostCopy);
            const CPUMapping host(*Texture().Level(0, 0).psHostCopy);
            for (const auto& [uHost, uClient] : c.kept)
                EXPECT_EQ(std::memcmp(host.Get() + uHost * 8, &data[uClient * 8], 8), 0)
                    << c.iWidth << " block " << uHost;
        }
    }
}

TEST_F(CompressedTextures, UpdatesOfAnotherKindAreRefused)
{
    const std::vector<uint8_t> data = RandomBytes(32);
    NewTexture();
    UploadCompressed(0, GL_COMPRESSED_RGB_ZOLTC_2BPP_QAV, 8, 8, data);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_COMPRESSED_RGB_ZOLTC_4BPP_QAV, 32, data.data());
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 4, 8, GL_COMPRESSED_RGB_ZOLTC_2BPP_QAV, 32, data.data());
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 8, 8);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});

    sim::SetHint("AllowZOLTC", 0u);
    Start();
    UploadCompressed(0, GL_COMPRESSED_RGB_ZOLTC_2BPP_QAV, 8, 8, data);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
}

// The paletted and ETC1 extensions allow no sub-image of their levels; a format that is not compressed at all is
// another error.
TEST_F(CompressedTextures, SubImagesOfPalettedAndETC1LevelsAreInvalidOperations)
{
    const std::vector<uint8_t> texels = RandomBytes(4 * 4 * 4);
    for (const auto& [eFormat, iBytes] :
         {std::pair{GLenum{GL_PALETTE4_RGB8_OES}, 56}, {GL_PALETTE8_RGBA8_OES, 1040}, {GL_ETC1_RGB8_OES, 8}}) {
        const std::vector<uint8_t> data = RandomBytes(iBytes);
        NewTexture();
        UploadCompressed(0, eFormat, 4, 4, data);
        ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR});

        for (const GLenum eSubFormat : {eFormat, GLenum{GL_PALETTE4_RGB8_OES}, GLenum{GL_ETC1_RGB8_OES}}) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, eSubFormat, iBytes, data.data());
            EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << std::hex << eFormat << " by " << eSubFormat;
        }
        for (const GLenum eNotCompressed : {GLenum{GL_RGBA}, GLenum{0}}) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, eNotCompressed, iBytes, data.data());
            EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM}) << std::hex << eFormat << " by " << eNotCompressed;
        }
        for (const GLenum eClientFormat : {GLenum{GL_RGB}, GLenum{GL_RGBA}}) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, eClientFormat, GL_UNSIGNED_BYTE, texels.data());
            EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << std::hex << eFormat << " by " << eClientFormat;
        }
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
        EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION}) << std::hex << eFormat;
    }
}

} // namespace
