// Names, argument checks, client formats, and what happens to storage when memory or the GPU is in the way.
#include "gles1/context/context.h"
#include "gles1/texture/texture_manager.h"
#include "sim/services/address_space.h"
#include "tests/gles1/texture/reference_texels.h"
#include "tests/gles1/texture/texture_fixture.h"
#include "tests/support/host_failure.h"

namespace {

using enum PixelFormat;

// The three fixtures share the set-up of TextureTest and mainly sort the tests into groups. Only
// TextureStorage adds something, a look at a counter inside the driver.
class TextureNames : public TextureTest {};
class TexImage : public TextureTest {};
class TextureStorage : public TextureTest {
protected:
    // Reads the counter from the state that contexts share, reached through the current context,
    // so a context has to be current when it is called.
    uint64_t GhostBytes() const { return Context().psSharedState->psTextureManager->uGhostBytes; }
};

TEST_F(TextureNames, BindingChecksTheTargetAndDeletionUnbindsEveryUnit)
{
    // Reads the binding of whichever unit is active. The name starts at -1 so that a query that
    // writes nothing cannot pass for the 0 of an unbound unit.
    const auto Binding = [] {
        GLint iName = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &iName);
        return static_cast<GLuint>(iName);
    };
    // The first bind fixes the kind of a texture, so this 2D name is later refused as a cube map.
    const GLuint uName = NewTexture();
    Upload(Picture(4, 4, kRed));
    glBindTexture(GL_TEXTURE_CUBE_MAP_OES, uName);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_OPERATION});
    glBindTexture(GL_TEXTURE0, uName);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
    glActiveTexture(GL_TEXTURE4);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_ENUM});
    glDeleteTextures(-1, &uName);
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});

    // The name is now held by units 0 and 2 and by a framebuffer, and one deletion has to clear
    // all three. Unit 2 stays active, so it is the first one checked below.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, uName);
    NewFramebuffer(uName);
    ASSERT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});

    glDeleteTextures(1, &uName);
    EXPECT_EQ(Binding(), 0u);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(Binding(), 0u);
    EXPECT_FALSE(glIsTexture(uName));
    EXPECT_NE(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum{GL_FRAMEBUFFER_COMPLETE_OES});
}

TEST_F(TextureNames, TextureDeletedByAnotherContextLivesWhileItIsBound)
{
    const Picture picture = Picture::Random(8, 8);
    const GLuint uName = NewTexture();
    Upload(picture);

    // The second context shares objects with the first. The deletion there frees the name, but the
    // binding in the first context still holds the texture, so drawing with it after switching
    // back must show the old texels.
    MakeCurrent(CreateContext(m_hContext), CreateWindow());
    glDeleteTextures(1, &uName);
    MakeCurrent(m_hContext, m_hSurface);
    EXPECT_PICTURE(Sample(8, 8), picture);
}

TEST_F(TexImage, RefusedCallsRaiseTheirErrorAndLeaveTheTextureAlone)
{
    // Refusals have to come before any texel is read: 8193 x 1 texels of RGB would take 24579
    // bytes, far more than there are here.
    static const std::vector<uint8_t> data(4096);
    constexpr GLenum k2D = GL_TEXTURE_2D, kByte = GL_UNSIGNED_BYTE, kZOLTC = GL_COMPRESSED_RGBA_ZOLTC_4BPP_QAV;
    const void* const p = data.data();
    const Picture picture = Picture::Random(8, 8);
    const GLuint uPictured = NewTexture();
    Upload(picture);

// Expands to two statements, so it cannot be the unbraced body of an if. Reading the error also
// clears it, which lets the next call start without one.
#define EXPECT_REFUSED(eError, call)                                                                                   \
    call;                                                                                                              \
    EXPECT_EQ(glGetError(), GLenum{eError}) << #call

    EXPECT_REFUSED(GL_INVALID_ENUM, glTexImage2D(GL_TEXTURE_CUBE_MAP_OES, 0, GL_RGB, 1, 1, 0, GL_RGB, kByte, p));
    // The faces of a cube map have to be square, and 2 x 1 is not.
    EXPECT_REFUSED(GL_INVALID_VALUE,
                   glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES, 0, GL_RGB, 2, 1, 0, GL_RGB, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 0, GL_RGB, 1, 1, 1, GL_RGB, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 14, GL_RGB, 1, 1, 0, GL_RGB, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 0, GL_RGB, 8193, 1, 0, GL_RGB, kByte, p));
    // The limit halves with each level: 8192 >> 3 is 1024, so 1025 is one too many at level 3.
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 3, GL_RGB, 1025, 1, 0, GL_RGB, kByte, p));
    // Scaling this width up to the base level gives 2^19 * 2^13 = 2^32, which is 0 in 32 bits. A
    // check done that way would let it through.
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 13, GL_RGB, 1 << 19, 1, 0, GL_RGB, kByte, p));
    EXPECT_REFUSED(GL_INVALID_ENUM, glTexImage2D(k2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_FLOAT, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glTexImage2D(k2D, 0, GL_RGBA, 1, 1, 0, GL_RGB, kByte, p));
    // An internal format that is not accepted is a value error, before the format and the type are looked at.
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 0, 0, 1, 1, 0, GL_RGB, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 0, 0x1234, 1, 1, 0, GL_RGBA, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 0, 0x1234, 1, 1, 0, GL_RGBA, GL_FLOAT, p));
    // Palette and ETC1 data come in through glCompressedTexImage2D alone. Here they are bad
    // internal formats, hence value errors; as the client format beside a good internal format,
    // the same kind of name is an enum error.
    EXPECT_REFUSED(GL_INVALID_VALUE,
                   glTexImage2D(k2D, 0, GL_PALETTE4_RGB8_OES, 16, 16, 0, GL_PALETTE4_RGB8_OES, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexImage2D(k2D, 0, GL_ETC1_RGB8_OES, 16, 16, 0, GL_ETC1_RGB8_OES, kByte, p));
    EXPECT_REFUSED(GL_INVALID_ENUM, glTexImage2D(k2D, 0, GL_RGBA, 1, 1, 0, GL_PALETTE4_RGB8_OES, kByte, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glTexImage2D(k2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, p));

    // The calls from here on aim at the 8 x 8 level uploaded above, so each has one thing wrong
    // with respect to that level or to its own arguments.
    EXPECT_REFUSED(GL_INVALID_ENUM, glTexSubImage2D(k2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, p));
    EXPECT_REFUSED(GL_INVALID_ENUM, glTexSubImage2D(k2D, 0, 0, 0, 1, 1, GL_RGBA, 0x1234, p));
    EXPECT_REFUSED(GL_INVALID_ENUM, glTexSubImage2D(k2D, 0, 0, 0, 1, 1, 0x1234, kByte, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glTexSubImage2D(k2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glTexSubImage2D(k2D, 0, 0, 0, 1, 1, GL_RGB, kByte, p));
    // Level 1 was never specified, so there is nothing to update.
    EXPECT_REFUSED(GL_INVALID_OPERATION, glTexSubImage2D(k2D, 1, 0, 0, 1, 1, GL_RGBA, kByte, p));
    // Offset 4 plus width 5 ends at 9, one texel past the edge.
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexSubImage2D(k2D, 0, 4, 0, 5, 1, GL_RGBA, kByte, p));
    // 1 + INT32_MAX does not fit in a signed 32-bit integer, so a plain sum of offset and height
    // could turn negative and pass the range check.
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexSubImage2D(k2D, 0, 0, 1, 1, INT32_MAX, GL_RGBA, kByte, p));
    EXPECT_REFUSED(GL_INVALID_VALUE, glTexSubImage2D(k2D, -1, 0, 0, 1, 1, GL_RGBA, kByte, p));

    EXPECT_REFUSED(GL_INVALID_ENUM, glCompressedTexImage2D(k2D, 0, GL_RGBA, 4, 4, 0, 8, p));
    // 5 x 5 texels round up to 2 x 2 blocks of 8 bytes, so 32 bytes are needed and 8 are given.
    EXPECT_REFUSED(GL_INVALID_VALUE, glCompressedTexImage2D(k2D, 0, GL_ETC1_RGB8_OES, 5, 5, 0, 8, p));
    // The size is right, 16 * 3 bytes of palette and 8 of indices, which leaves the positive level
    // as the reason for the refusal.
    EXPECT_REFUSED(GL_INVALID_VALUE, glCompressedTexImage2D(k2D, 1, GL_PALETTE4_RGB8_OES, 4, 4, 0, 56, p));
    // 1108 bytes are exact for levels 0 to 2: 1024 of palette and 64 + 16 + 4 of indices. The
    // refusal is therefore not about the size.
    EXPECT_REFUSED(GL_INVALID_VALUE, glCompressedTexImage2D(k2D, -2, GL_PALETTE8_RGBA8_OES, 8, 8, 0, 1108, p));
    // INT32_MIN has no positive counterpart in 32 bits, so negating it to count levels would
    // overflow. 1109 bytes are what the whole chain down to 1 x 1 takes.
    EXPECT_REFUSED(GL_INVALID_VALUE, glCompressedTexImage2D(k2D, INT32_MIN, GL_PALETTE8_RGBA8_OES, 8, 8, 0, 1109, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glCompressedTexSubImage2D(k2D, 0, 0, 0, 8, 8, GL_ETC1_RGB8_OES, 32, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glCompressedTexSubImage2D(k2D, 0, 0, 0, 8, 8, kZOLTC, 32, p));

    EXPECT_REFUSED(GL_INVALID_ENUM, glCopyTexImage2D(k2D, 0, GL_ETC1_RGB8_OES, 0, 0, 4, 4, 0));
    EXPECT_REFUSED(GL_INVALID_ENUM, glCopyTexImage2D(k2D, 0, GL_PALETTE4_RGB8_OES, 0, 0, 4, 4, 0));
    EXPECT_REFUSED(GL_INVALID_ENUM, glCopyTexImage2D(k2D, 0, 0x1234, 0, 0, 4, 4, 0));
    EXPECT_REFUSED(GL_INVALID_VALUE, glCopyTexImage2D(k2D, 0, GL_RGB, 0, 0, 8193, 4, 0));
    EXPECT_REFUSED(GL_INVALID_VALUE, glCopyTexSubImage2D(k2D, 0, 1, 0, 0, 0, 8, 8));
    EXPECT_REFUSED(GL_INVALID_ENUM, glGenerateMipmapOES(GL_TEXTURE_EXTERNAL_OES));
    // Mipmaps of a base level that is missing or cannot be filtered are refused, not reported as a lack of memory.
    EXPECT_REFUSED(GL_INVALID_OPERATION, glGenerateMipmapOES(GL_TEXTURE_CUBE_MAP_OES));
    // One face out of six still leaves the cube map without a complete base level.
    Upload(picture, 0, GL_RGBA, GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES);
    EXPECT_REFUSED(GL_INVALID_OPERATION, glGenerateMipmapOES(GL_TEXTURE_CUBE_MAP_OES));
    const GLuint uName = NewTexture();
    EXPECT_REFUSED(GL_INVALID_OPERATION, glGenerateMipmapOES(GL_TEXTURE_2D));
    // This call is accepted: 8 x 8 texels are four blocks of 8 bytes. The three calls after it are
    // refused because the level is compressed.
    glCompressedTexImage2D(k2D, 0, GL_ETC1_RGB8_OES, 8, 8, 0, 32, p);
    EXPECT_REFUSED(GL_INVALID_OPERATION, glGenerateMipmapOES(GL_TEXTURE_2D));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glTexSubImage2D(k2D, 0, 0, 0, 4, 4, GL_RGB, kByte, p));
    EXPECT_REFUSED(GL_INVALID_OPERATION, glCopyTexSubImage2D(k2D, 0, 0, 0, 0, 0, 4, 4));
    glDeleteTextures(1, &uName);
    // Deleting the bound texture left the unit empty, so the first one is bound again to show that
    // no refused call touched it.
    glBindTexture(k2D, uPictured);

    EXPECT_PICTURE(Sample(8, 8), picture);
}

TEST_F(TexImage, ClientTexelsOfAnyTypeReachALevelOfAnyTypeOfTheSameChannels)
{
    struct Client {
        GLenum eFormat, eType;
        PixelFormat eLayout;
    };
    const std::vector<Client> rgba{{GL_RGBA, GL_UNSIGNED_BYTE, RGBA8},
                                   {GL_BGRA_EXT, GL_UNSIGNED_BYTE, BGRA8},
                                   {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, A4B4G4R4},
                                   {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, A1B5G5R5}};
    const Client rgb565{GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B5G6R5}, rgb8{GL_RGB, GL_UNSIGNED_BYTE, RGB8};
    // RGB and RGBA are never mixed, as an update has to name the format of its level. That makes 2
    // pairs of RGB and 4 * 4 of RGBA.
    std::vector<std::pair<Client, Client>> pairs{{rgb8, rgb565}, {rgb565, rgb565}};
    for (const Client& level : rgba) {
        for (const Client& part : rgba)
            pairs.emplace_back(level, part);
    }

    // Rows of three texels are padded to the unpack alignment.
    constexpr int kSide = 3;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    const auto Texel = [](const std::vector<uint8_t>& bytes, PixelFormat eLayout, int x, int y) {
        // Rounds a row up to 8 bytes: 12 bytes of RGBA8 become 16, 9 of RGB8 become 16 and 6 of
        // 5:6:5 become 8. Three rows take at most 48 bytes of the 64 available.
        const size_t uStride = (kSide * ReferenceBytes(eLayout) + 7) / 8 * 8;
        return LoadReference(eLayout, &bytes[y * uStride + x * ReferenceBytes(eLayout)]);
    };
    const std::vector<uint8_t> first = RandomBytes(64, 1), second = RandomBytes(64, 2);

    NewTexture();
    for (const auto& [level, part] : pairs) {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(level.eFormat), kSide, kSide, 0, level.eFormat, level.eType,
                     first.data());
        // Drawing makes the driver take the level in, so the update below meets stored texels and
        // not a level that is still waiting to be uploaded.
        DrawTexture(0, 0, 1, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, kSide, 2, part.eFormat, part.eType, second.data());

        Picture expected(kSide, kSide);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // Row 0 keeps the first upload, and rows 1 and 2 come from rows 0 and 1 of the
                // second. Those are converted to the layout of the level first, so bits it cannot
                // hold are lost here as well.
                const uint32_t uStored =
                    y == 0 ? Texel(first, level.eLayout, x, 0)
                           : ConvertReference(part.eLayout, level.eLayout, Texel(second, part.eLayout, x, y - 1));
                expected.At(x, y) = std::bit_cast<Rgba>(ConvertReference(level.eLayout, RGBA8, uStored));
            }
        }
        EXPECT_PICTURE(Sample(kSide, kSide), expected, 1)
            << ReferenceLayouts().at(part.eLayout) << " into " << ReferenceLayouts().at(level.eLayout);
    }
}

TEST_F(TexImage, AutomaticMipmapsFollowEveryChangeOfTheBaseLevel)
{
    NewTexture();
    SetMinFilter(GL_NEAREST_MIPMAP_NEAREST);
    // Has to be set before the upload, since it is the change of the base level that sets off the
    // generation.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    Upload(Picture(16, 16, kRed));
    EXPECT_PICTURE(Sample(4, 4), Picture(4, 4, kRed));

    UploadPart(0, 0, Picture(16, 8, kGreen));
    // Drawing 16 texels across 2 pixels selects level 3, which is 2 x 2. It was never uploaded, so
    // its colours show whether the chain was built again.
    EXPECT_EQ(Sample(2, 2).texels, (std::vector{kGreen, kGreen, kRed, kRed}));

    ClearTo(kBlue);
    // Replaces columns 8 to 15 over the full height, which turns the right half of both rows blue.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 8, 0, 0, 0, 8, 16);
    EXPECT_EQ(Sample(2, 2).texels, (std::vector{kGreen, kBlue, kRed, kBlue}));
}

TEST_F(TexImage, UpdatesReachALevelThatIsBeingRenderedInto)
{
    for (const uint32_t uTQEnables : {0xDFu, 0u}) {
        StartUncompressed(uTQEnables);
        const GLuint uName = NewTexture();
        Upload(Picture(20, 12, kBlack));
        NewFramebuffer(uName);
        ClearTo(kRed);
        // The order matters: the clear has to land before this patch, or red would cover it. The
        // draw that follows stays in columns 10 to 19 and leaves the patch alone.
        UploadPart(2, 3, Picture(4, 4, kGreen));
        glViewport(10, 0, 10, 12);
        DrawRect();

        Picture expected(20, 12, kRed);
        expected.Paste(2, 3, Picture(4, 4, kGreen));
        expected.Paste(10, 0, Picture(10, 12, kWhite));
        EXPECT_PICTURE(ReadPicture(0, 0, 20, 12), expected) << uTQEnables;
    }
}

TEST_F(TexImage, TracingFramesEachCopyWithAPairOfEvents)
{
    sim::SetClientEventFilter(EventClass::GLES, EventFilter::TrackBegin | EventFilter::TrackEnd);
    Start();
    NewTexture();
    Upload(Picture(8, 8));
    const auto CountEvents = [](const Picture& part) {
        // Throws away the events of earlier calls, so that only those of this upload are counted.
        sim::TakeClientEvents();
        UploadPart(0, 0, part);
        return sim::TakeClientEvents().size();
    };
    EXPECT_EQ(CountEvents(Picture(8, 3)), 2u);
    // Full rows of 8 go over in one copy, hence one pair. Rows of 7 leave a gap in the level and
    // are copied one at a time: three rows, six events.
    EXPECT_EQ(CountEvents(Picture(7, 3)), 6u);
}

TEST_F(TextureStorage, RespecifyingABusyTextureGhostsItWithoutWaiting)
{
    const Picture before = Picture::Random(32, 32, 1), after = Picture::Random(32, 32, 2);
    NewTexture();
    {
        // While the device is held, none of its work finishes, so an upload that waited for the
        // first draw would never return. The hold ends with the block, before the pixels are read.
        const DeviceHold hold;
        Upload(before);
        DrawTexture(0, 0, 32, 32);
        Upload(after);
        // A lower bound, because storage can be larger than its texels.
        EXPECT_GE(GhostBytes(), 32u * 32 * 4);
        EXPECT_TRUE(Texture().bResident);
        DrawTexture(32, 0, 32, 32);
    }
    EXPECT_PICTURE(ReadPicture(0, 0, 32, 32), before);
    EXPECT_PICTURE(ReadPicture(32, 0, 32, 32), after);

    ClearTo(kBlack);
    Swap();
    glFinish();
    // The old storage may go only when the device is done with the draw that reads it, hence the
    // swap and the finish before this check.
    EXPECT_EQ(GhostBytes(), 0u);
}

TEST_F(TextureStorage, CompressedStorageIsReachedThroughItsTableEntry)
{
    NewTexture();
    Upload(Picture(64, 64, kRed));
    Sample(1, 1);

    const TextureObject& sTexture = Texture();
    // Each table entry owns a window of 2^28 bytes above bit 47, so entry 3 would start at
    // 0x800030000000.
    EXPECT_EQ(sTexture.psMemory->uDevVAddr, uint64_t{sTexture.sFBC.sEntry.uIndex} << 28 | uint64_t{1} << 47);
    EXPECT_EQ(sTexture.psMemory->uSize, 64u * 64 * 4 + 256);

    // Packed tiles of the first class, one plane, channel order 4 and hardware format 0x0C, behind 256 header bytes.
    const uint64_t uData = sim::DescribeAllocation(sTexture.psMemory->hMemDesc).uDevVAddr + 256;
    // The entry holds the address of the data in units of 256 bytes, hence the shift.
    EXPECT_EQ(sim::ReadDevice<uint64_t>(sTexture.sFBC.sEntry.uDevAddr), 0x8A040C0000000000 | uData >> 8);
}

TEST_F(TextureStorage, TexelsSurviveGhostingWhenTheCompressionTableHasFilledUp)
{
    Picture picture = Picture::Random(40, 24);
    NewTexture();
    Upload(picture);
    // Leaves the device using the texture, so the update below has to move it to new storage.
    DrawTexture(0, 0, 40, 24);

    sim::FailCall("ZOLSRVSubAllocDeviceMem");
    UploadPart(1, 1, Picture(2, 2, kGreen));
    picture.Paste(1, 1, Picture(2, 2, kGreen));
    // Without a table entry the new storage is uncompressed, so the old texels must be converted
    // on the way and not copied as they are.
    ASSERT_EQ(Texture().sFBC.uMode, 0u);
    EXPECT_PICTURE(Sample(40, 24), picture);
}

TEST_F(TextureStorage, SparseStorageBacksJustThePagesThatHoldTexels)
{
    StartUncompressed(0xDF);
    NewTexture();
    Upload(Picture(70, 33, kRed));
    Sample(1, 1);

    // A page holds 32 x 32 texels, so the fourth column of pages is empty.
    std::string backed;
    for (uint64_t uOffset = 0; uOffset < Texture().psMemory->uSize; uOffset += 4096)
        backed += sim::FindMemory(Texture().psMemory->uDevVAddr + uOffset).empty() ? '.' : '#';
    // Pages are numbered in Z order: 0 to 3 are the left 2 x 2 block and 4 to 7 the right one. 70
    // x 33 texels need three columns and two rows, so pages 5 and 7, the fourth column, stay
    // empty.
    EXPECT_EQ(backed, "#####.#.");

    // The padding of the smallest levels takes this chain just past one page.
    NewTexture();
    SetMinFilter(GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    // 2047 + 1023 + ... + 1 is 4083 texels, which at one byte each would still fit in 4096 bytes
    // without padding.
    Upload(Picture(2047, 1, kWhite), 0, GL_LUMINANCE);
    // 2047 >> 10 is 1, so this is the last level. It has to follow the base level, whose upload
    // generates the chain and would overwrite it.
    Upload(Picture(1, 1, kBlack), 10, GL_LUMINANCE);
    EXPECT_PICTURE(Sample(1, 1), Picture(1, 1, kBlack));
}

TEST_F(TextureStorage, FailedReadBackKeepsTheOnlyCopyOfALevel)
{
    const Picture picture = Picture::Random(32, 32);
    // With this bit off, an update has to bring the level back to the CPU first. The hint is set
    // before Start so that the new context sees it.
    sim::SetHint("TQEnables", 0xDF & ~kTQEnableTexSubImage);
    sim::CaptureMessages();
    Start();
    NewTexture();
    Upload(picture);
    Sample(1, 1);

    // Each name is one step of the read-back: memory to read into, the transfer itself and the
    // mapping for the CPU.
    for (const char* pszCall : {"ZOLSRVSubAllocDeviceMemMIW", "TQMQueueTransfer", "ZOLSRVAcquireCPUMappingMIW"}) {
        sim::FailCall(pszCall, 1, sim::kEveryCall);
        UploadPart(0, 0, Picture(1, 1, kRed));
        EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY}) << pszCall;
        sim::StopFailing();
        // The red texel must not show up either: a failed update changes nothing.
        EXPECT_PICTURE(Sample(32, 32), picture) << pszCall;
    }
}

TEST_F(TextureStorage, TextureThatLosesItsStorageCanBeSpecifiedAgain)
{
    const Picture picture = Picture::Random(16, 16);
    sim::CaptureMessages();
    NewTexture();
    Upload(picture);
    DrawTexture(32, 0, 16, 16);

    sim::FailCall("ZOLSRVAllocExportableDeviceMemMIW", 1, sim::kEveryCall);
    // The second round starts from a texture that has already failed to get storage, which is a
    // different state from the first.
    for (int i = 0; i < 2; ++i) {
        UploadPart(0, 0, Picture(1, 1, kRed));
        EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    }
    glGenerateMipmapOES(GL_TEXTURE_2D);
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    sim::StopFailing();

    Upload(Picture(16, 16, kGreen));
    EXPECT_PICTURE(Sample(16, 16), Picture(16, 16, kGreen));
    // The draw made before the failures still needs the old storage, so losing it for the texture
    // must not take it from the device.
    EXPECT_PICTURE(ReadPicture(32, 0, 16, 16), picture);
}

TEST_F(TextureStorage, CPUCannotUploadIntoCompressedStorage)
{
    sim::CaptureMessages();
    // Fails one transfer only, so the second draw below finds the queue working again.
    sim::FailCall("TQMQueueTransfer");
    NewTexture();
    Upload(Picture(32, 32, kRed));
    // With its upload failed, the texture takes no part in the draw and the plain white shows.
    EXPECT_PICTURE(Sample(2, 2), Picture(2, 2, kWhite));
    EXPECT_EQ(glGetError(), GLenum{GL_OUT_OF_MEMORY});
    EXPECT_TRUE(WasLogged("TranslateLevel: TQ didn't handle FBCDC upload"));

    // The level is still pending, and goes up once the queue works.
    SetMinFilter(GL_NEAREST);
    EXPECT_PICTURE(Sample(2, 2), Picture(2, 2, kRed));
}

// Goes through ghosting, read-back and every kind of upload. It allocates no host memory of its own.
void ExerciseTexture(GLuint uName)
{
    // Static and fixed in size, because the caller makes the n-th host allocation fail and one
    // made here would shift the count.
    static const std::array<uint8_t, 20 * 12 * 4> auTexels{};
    glBindTexture(GL_TEXTURE_2D, uName);
    SetMinFilter(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 20, 12, 0, GL_RGB, GL_UNSIGNED_BYTE, auTexels.data());
    // The draws between the steps keep the texture in use, so that each change meets storage the
    // device may still be reading.
    DrawTexture(0, 0, 2, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, auTexels.data());
    DrawTexture(0, 0, 2, 2);
    // The source starts one column left of the framebuffer, so the copy has to be clipped.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -1, 0, 4, 4);
    DrawTexture(0, 0, 2, 2);
    glGenerateMipmapOES(GL_TEXTURE_2D);
    SetMinFilter(GL_NEAREST_MIPMAP_NEAREST);
    DrawTexture(0, 0, 2, 2);
    // 10 x 6 is just the size of level 1 under a 20 x 12 base, so the chain stays complete.
    glCopyTexImage2D(GL_TEXTURE_2D, 1, GL_RGB, 0, 0, 10, 6, 0);
    DrawTexture(0, 0, 2, 2);
}

TEST_F(TextureStorage, AnyOneFailureLeavesTheTextureUsableAndLeaksNothing)
{
    const auto ExpectRecovery = [](GLuint uName) {
        // Which error the failure left, if any, depends on the call that was hit, so it is dropped
        // unchecked.
        glGetError();
        glBindTexture(GL_TEXTURE_2D, uName);
        SetMinFilter(GL_NEAREST);
        Upload(Picture(20, 12, kGreen), 0, GL_RGB);
        EXPECT_EQ(Sample(1, 1).At(0, 0), kGreen);
        // Gives the next round a new object under the same name, so it goes through creation and
        // allocation again.
        glDeleteTextures(1, &uName);
    };

    sim::CaptureMessages();
    for (const bool bQueued : {true, false}) {
        sim::SetHint("DisableFBCDC", !bQueued);
        sim::SetHint("TQEnables", bQueued ? 0xDF : 0);
        Start({.uWidth = 12, .uHeight = 8, .uDepthBits = 0, .uStencilBits = 0});
        // One undisturbed run under another name, so that what is set up on first use exists
        // before failures are counted.
        ExerciseTexture(1);

        bool bFailed = true;
        // Moves the failure one call further each time, until a round in which neither a service
        // call nor a host allocation was reached. With 40 of one and 55 of the other, the last
        // round would be 56.
        for (uint32_t uNth = 1; bFailed; ++uNth) {
            SCOPED_TRACE(uNth);
            sim::FailCall("*", uNth);
            ExerciseTexture(2);
            // An empty result means that the run made fewer than uNth calls. Failing stops here,
            // before the recovery, which has to work undisturbed.
            bFailed = !sim::StopFailing().empty();
            ExpectRecovery(2);

            HostAllocationFailure failure(uNth);
            ExerciseTexture(2);
            // Adds to the result of the first half, so the loop goes on while either kind of
            // failure still happens.
            bFailed |= failure.Happened();
            ExpectRecovery(2);
        }
    }
}

} // namespace
