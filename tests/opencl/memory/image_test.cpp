// Images of every type against a linear model of their texels, on the transfer queue and on the CPU.
#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "tests/support/cl/cl_fixture.h"

namespace {

using Triple = std::array<size_t, 3>;
using Texels = std::vector<uint32_t>;

// Runs random transfers on pairs of images and compares them with a map that holds the expected
// value of each texel, then checks single rules of images with fixed cases. In the model test each
// operation changes the image through the API and the map by the same box, so a later read or map
// of any box can be checked against it. Both images are written in full first, because the map has
// to agree with them before the random steps begin. The fixed cases cover colour conversion,
// planar formats, mipmaps, refused descriptors, images placed in buffers, and the lists of
// supported formats.
constexpr cl_image_format kRGBA8{CL_RGBA, CL_UNSIGNED_INT8};
// Four entries, because a mipmapped image takes its level as one more origin entry after the
// coordinates.
constexpr size_t kZero[4] = {};

enum class Storage { Own, Mipmapped, HostPointer, FromBuffer };

// The parameters are the image type, where its texels live, and whether the transfer queue refuses
// its work, which leaves the transfers to the CPU. Image 0 and image 1 are made alike, so either
// can be the source of a copy into the other.
class ImageModel : public CLTest, public testing::WithParamInterface<std::tuple<cl_mem_object_type, Storage, bool>> {
protected:
    // The API's coordinates, in which the layers of a 1D array take the place of rows.
    struct Box {
        size_t uLevel;
        Triple at, size;
    };

    static cl_mem_object_type Type() { return std::get<0>(GetParam()); }
    static bool IsArray() { return Type() == CL_MEM_OBJECT_IMAGE1D_ARRAY || Type() == CL_MEM_OBJECT_IMAGE2D_ARRAY; }
    static size_t Levels() { return std::get<Storage>(GetParam()) == Storage::Mipmapped ? 3 : 1; }

    static size_t Dimensions()
    {
        // Counts coordinates with the layer as one of them, so a 1D array has two and a 2D array
        // three. Origin relies on this to place the level, and Create to pick the array size.
        if (Type() == CL_MEM_OBJECT_IMAGE3D || Type() == CL_MEM_OBJECT_IMAGE2D_ARRAY)
            return 3;
        return Type() == CL_MEM_OBJECT_IMAGE2D || IsArray() ? 2 : 1;
    }

    static Triple LevelSize(size_t uLevel)
    {
        Triple size{37, 11, 6};
        // Halves the real dimensions for each level but keeps the number of layers. At level 2 a
        // volume is 9 x 2 x 1 and a 2D array 9 x 2 with all 6 layers. Coordinates the type lacks
        // are 1, so loops over three dimensions work for every type.
        for (size_t i = 0; i < 3; ++i)
            size[i] = i >= Dimensions() ? 1 : IsArray() && i + 1 == Dimensions() ? size[i] : size[i] >> uLevel;
        return size;
    }

    cl_mem Create(size_t i)
    {
        const Triple size = LevelSize(0);
        cl_image_desc sDesc{Type(), size[0], size[1], size[2], size[Dimensions() - 1]};
        sDesc.num_mip_levels = static_cast<cl_uint>(Levels());
        const bool bSlices = IsArray() || Dimensions() == 3;
        if (std::get<Storage>(GetParam()) == Storage::FromBuffer) {
            // The sub-buffer starts 256 bytes into its parent, so an image that ignored the offset
            // would use the wrong bytes. The pitch of 512 is wider than the 148 bytes that 37
            // texels need.
            sDesc.buffer = NewSubBuffer(NewBuffer(1 << 17), 256, 100000);
            sDesc.image_row_pitch = 512;
            return NewImage(kRGBA8, sDesc, 0);
        }
        if (std::get<Storage>(GetParam()) != Storage::HostPointer)
            return NewImage(kRGBA8, sDesc);
        // Both pitches leave padding: 164 bytes are 41 texels for a row of 37, and a slice has
        // room for 13 rows. Six slices take 164 * 13 * 6 = 12792 bytes, well within the 32768 of
        // each array below.
        sDesc.image_row_pitch = 164;
        sDesc.image_slice_pitch = bSlices ? 164 * 13 : 0;
        // One array for each image, so that the two do not share bytes, and static, so that the
        // memory outlives the test body.
        static uint32_t auUserMemory[2][8192];
        return NewImage(kRGBA8, sDesc, CL_MEM_USE_HOST_PTR, auUserMemory[i]);
    }

    static std::array<size_t, 4> Origin(const Box& box)
    {
        std::array<size_t, 4> origin{box.at[0], box.at[1], box.at[2]};
        // The level goes right behind the last coordinate: entry 2 for a 2D image, entry 3 for a
        // volume. The entry it replaces belongs to a coordinate the type lacks and is zero in a
        // box from RandomBox.
        origin[Dimensions()] = box.uLevel;
        return origin;
    }

    Box RandomBox(size_t uLevel)
    {
        Box box{uLevel};
        for (size_t i = 0; i < 3; ++i) {
            // The size is chosen first, from 1 to the full extent, and the position then from what
            // is left: 30 of 37 texels can start at 0 to 7. A box is thus never empty and never
            // leaves its level.
            box.size[i] = 1 + m_random() % LevelSize(uLevel)[i];
            box.at[i] = m_random() % (LevelSize(uLevel)[i] - box.size[i] + 1);
        }
        return box;
    }

    template <typename Visit>
    void ForEachTexel(size_t uImage, const Box& box, Visit visit)
    {
        // Visits with x running fastest, which is the order of a transfer with pitches of zero, so
        // texels collected here compare directly with what the API returns. The visitor gets a
        // reference into the model and coordinates relative to the box.
        for (size_t z = 0; z < box.size[2]; ++z)
            for (size_t y = 0; y < box.size[1]; ++y)
                for (size_t x = 0; x < box.size[0]; ++x)
                    visit(m_model[{uImage, box.uLevel, box.at[0] + x, box.at[1] + y, box.at[2] + z}], x, y, z);
    }

    Texels Get(size_t uImage, const Box& box)
    {
        Texels texels;
        ForEachTexel(uImage, box, [&](uint32_t uTexel, auto...) { texels.push_back(uTexel); });
        return texels;
    }

    Texels SetRandom(size_t uImage, const Box& box)
    {
        ForEachTexel(uImage, box, [&](uint32_t& uTexel, auto...) { uTexel = static_cast<uint32_t>(m_random()); });
        return Get(uImage, box);
    }

    void Write(size_t i, const Box& box)
    {
        // SetRandom changes the model and returns the same texels for the image. They live in a
        // temporary, which lasts until the end of this statement; that is enough only because the
        // write blocks.
        ASSERT_CL(clEnqueueWriteImage(Queue(), m_images[i], CL_TRUE, Origin(box).data(), box.size.data(), 0, 0,
                                      SetRandom(i, box).data(), 0, nullptr, nullptr));
    }

    void Check(size_t i, const Box& box)
    {
        const Texels expected = Get(i, box);
        Texels texels(expected.size());
        ASSERT_CL(clEnqueueReadImage(Queue(), m_images[i], CL_TRUE, Origin(box).data(), box.size.data(), 0, 0,
                                     texels.data(), 0, nullptr, nullptr));
        ASSERT_EQ(texels, expected);
    }

    void Fill(size_t i, const Box& box)
    {
        const cl_uint auColour[] = {1, 2, static_cast<uint8_t>(m_random()), 4};
        ASSERT_CL(clEnqueueFillImage(Queue(), m_images[i], auColour, Origin(box).data(), box.size.data(), 0, nullptr,
                                     nullptr));
        // The colour as a little-endian word with red in the lowest byte: a random blue of 0x7F
        // gives 0x047F0201.
        ForEachTexel(i, box, [&](uint32_t& uTexel, auto...) { uTexel = 0x04000201 | auColour[2] << 16; });
    }

    void CopyFromOther(size_t i, const Box& box)
    {
        // The source box starts at the origin of level 0. It fits there whatever level the target
        // is on, as no level is larger than level 0, and the relative coordinates below are also
        // the source's own.
        const Box from{0, {}, box.size};
        ASSERT_CL(clEnqueueCopyImage(Queue(), m_images[1 - i], m_images[i], Origin(from).data(), Origin(box).data(),
                                     box.size.data(), 0, nullptr, nullptr));
        ForEachTexel(i, box, [&](uint32_t& uTexel, size_t x, size_t y, size_t z) {
            uTexel = m_model[{1 - i, 0, x, y, z}];
        });
    }

    // The CPU copies only whole rows from the start of a buffer into an image.
    void CopyThroughBuffer(size_t i, Box box)
    {
        const bool bOnCPU = std::get<bool>(GetParam());
        if (bOnCPU) {
            box.at[0] = 0;
            box.size[0] = LevelSize(box.uLevel)[0];
        }
        Texels texels = SetRandom(i, box);
        // Away from the CPU three words go in front of the texels, matching the offset of 12
        // bytes, so that a source offset is covered as well.
        texels.insert(texels.begin(), bOnCPU ? 0 : 3, 0);
        ASSERT_CL(clEnqueueCopyBufferToImage(Queue(), NewBuffer(texels), m_images[i], bOnCPU ? 0 : 12,
                                             Origin(box).data(), box.size.data(), 0, nullptr, nullptr));

        box = RandomBox(box.uLevel);
        texels = Get(i, box);
        // The two leading words match the offset of 8 bytes on the way out. They must still be
        // zero afterwards, so a copy that starts too early is noticed.
        texels.insert(texels.begin(), 2, 0);
        const cl_mem hBuffer = NewBuffer(Texels(texels.size()));
        ASSERT_CL(clEnqueueCopyImageToBuffer(Queue(), m_images[i], hBuffer, Origin(box).data(), box.size.data(), 8, 0,
                                             nullptr, nullptr));
        ASSERT_EQ(Read<uint32_t>(hBuffer), texels);
    }

    void Map(size_t i, const Box& box)
    {
        size_t uRowPitch = 0, uSlicePitch = 0;
        // The mapped texels are compared for either choice: a map for writing must show the
        // current contents too, since the application may change just a part of them.
        const cl_map_flags uFlags = m_random() % 2 ? CL_MAP_WRITE : CL_MAP_READ | CL_MAP_WRITE;
        auto* puMapped = static_cast<uint32_t*>(clEnqueueMapImage(Queue(), m_images[i], CL_TRUE, uFlags,
                                                                  Origin(box).data(), box.size.data(), &uRowPitch,
                                                                  &uSlicePitch, 0, nullptr, nullptr, nullptr));
        ASSERT_NE(puMapped, nullptr);
        // The model counts the layers of a 1D array as y, but in mapped memory they are a slice
        // pitch apart.
        const size_t uStepY = Type() == CL_MEM_OBJECT_IMAGE1D_ARRAY ? uSlicePitch : uRowPitch;
        ForEachTexel(i, box, [&](uint32_t& uTexel, size_t x, size_t y, size_t z) {
            uint32_t& uMapped = puMapped[x + (y * uStepY + z * uSlicePitch) / 4];
            // A failed assertion leaves the lambda alone, so the walk goes on to the next texel.
            // The increment changes mapping and model together, and later checks show whether the
            // unmap carried it into the image.
            ASSERT_EQ(uMapped, uTexel);
            uMapped = ++uTexel;
        });
        ASSERT_CL(clEnqueueUnmapMemObject(Queue(), m_images[i], puMapped, 0, nullptr, nullptr));
    }

    std::mt19937 m_random{3};
    cl_mem m_images[2] = {};
    std::map<std::array<size_t, 5>, uint32_t> m_model;
};

TEST_P(ImageModel, RandomTransfersMatchTheModel)
{
    if (std::get<bool>(GetParam()))
        sim::FailCall("TYXQueueValidate", 1, sim::kEveryCall);
    // Every texel of every level gets a known value. A new image has no defined contents, while
    // the model would take a missing entry for zero.
    for (size_t i = 0; i < 2; ++i) {
        m_images[i] = Create(i);
        for (size_t uLevel = 0; uLevel < Levels(); ++uLevel)
            Write(i, {uLevel, {}, LevelSize(uLevel)});
    }

    // Six rounds of the six operations. It stops at a failure, because image and model may
    // disagree from then on and later steps would report the same fault again.
    for (int iStep = 0; iStep < 36 && !HasFailure(); ++iStep) {
        SCOPED_TRACE(iStep);
        const size_t i = m_random() % 2;
        const Box box = RandomBox(m_random() % Levels());
        switch (iStep % 6) {
        case 0: Write(i, box); break;
        case 1: Fill(i, box); break;
        case 2: CopyFromOther(i, box); break;
        case 3: CopyThroughBuffer(i, box); break;
        case 4: Map(i, box); break;
        default: Check(i, box);
        }
    }
    // Looks at whole levels, so it also finds a transfer that wrote beyond its box into texels no
    // random check happened to read.
    for (size_t i = 0; i < 2; ++i) {
        for (size_t uLevel = 0; uLevel < Levels(); ++uLevel)
            Check(i, {uLevel, {}, LevelSize(uLevel)});
    }
}

using testing::Bool;
using testing::Combine;
using testing::Values;

INSTANTIATE_TEST_SUITE_P(EveryType, ImageModel,
                         Combine(Values(CL_MEM_OBJECT_IMAGE1D, CL_MEM_OBJECT_IMAGE1D_ARRAY, CL_MEM_OBJECT_IMAGE2D,
                                        CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_MEM_OBJECT_IMAGE3D),
                                 Values(Storage::Own, Storage::Mipmapped, Storage::HostPointer, Storage::FromBuffer),
                                 Bool()));
INSTANTIATE_TEST_SUITE_P(ImageBuffer, ImageModel,
                         Combine(Values(CL_MEM_OBJECT_IMAGE1D_BUFFER), Values(Storage::FromBuffer), Bool()));

using Image = CLTest;

TEST_F(Image, FillColoursFollowTheConversionRulesOnBothPaths)
{
    // Values are clamped and then rounded: 0.5 * 255 = 127.5 becomes 128, and -2 as a signed byte
    // becomes -127, which is 0x81. sRGB applies to colour but not to alpha, so 0.5 gives 188 while
    // an alpha of 0.2 gives a plain 51. The first half float lies midway between 0x3C01 and 0x3C02
    // and goes to the even one; 1e6 exceeds the range and becomes infinity.
    const struct {
        cl_image_format sFormat;
        std::array<float, 4> afColour;
        std::vector<uint8_t> texel;
    } kCases[] = {
        {{CL_RGBA, CL_UNORM_INT8}, {1.5f, 0.5f, -1, 1}, {255, 128, 0, 255}},
        {{CL_BGRA, CL_UNORM_INT8}, {1, 0, 0.2f, 0}, {51, 0, 255, 0}},
        {{CL_sRGBA, CL_UNORM_INT8}, {0.5f, 0.001f, 1, 0.2f}, {188, 3, 255, 51}},
        {{CL_RGB, CL_SNORM_INT8}, {-2, 1, 0}, {0x81, 0x7F, 0}},
        {{CL_RG, CL_UNORM_INT16}, {1, 0.25f}, {0xFF, 0xFF, 0x00, 0x40}},
        {{CL_RGB, CL_UNORM_SHORT_565}, {2, 0, 0}, {0x00, 0xF8}},
        {{CL_RGB, CL_UNORM_SHORT_555}, {0, 1, 2}, {0xFF, 0x03}},
        {{CL_RGB, CL_UNORM_INT_101010}, {1, 0, 0}, {0x00, 0x00, 0xF0, 0x3F}},
        {{CL_RG, CL_HALF_FLOAT}, {1.00146484375f, 1e6f}, {0x02, 0x3C, 0x00, 0x7C}},
        {{CL_LUMINANCE, CL_FLOAT}, {-2}, {0, 0, 0, 0xC0}},
    };
    const size_t auRegion[] = {1, 1, 1};
    // The names must keep this order: the transfer queue is made to refuse at the end of the first
    // pass, so the second runs on the CPU.
    for (const char* pszPath : {"transfer queue", "CPU"}) {
        for (const auto& [sFormat, afColour, expected] : kCases) {
            const cl_mem hImage = NewImage(sFormat, {CL_MEM_OBJECT_IMAGE2D, 1, 1}, CL_MEM_READ_ONLY);
            std::vector<uint8_t> texel(expected.size());
            ASSERT_CL(clEnqueueFillImage(Queue(), hImage, afColour.data(), kZero, auRegion, 0, nullptr, nullptr));
            ASSERT_CL(
                clEnqueueReadImage(Queue(), hImage, CL_TRUE, kZero, auRegion, 0, 0, texel.data(), 0, nullptr, nullptr));
            EXPECT_EQ(texel, expected) << pszPath << std::hex << ", type " << sFormat.image_channel_data_type;
        }
        sim::FailCall("TYXQueueValidate", 1, sim::kEveryCall);
    }
}

TEST_F(Image, PlanarHostImageKeepsItsChromaThroughACopy)
{
    // 8 x 4 luma bytes and two rows of interleaved chroma make 48. The values 1 to 48 contain no
    // zero, so a byte left out by the copy or the read stands out in the zeroed result.
    static std::vector<uint8_t> planes(8 * 6);
    std::iota(planes.begin(), planes.end(), 1);
    const cl_image_format sNV21{CL_NV21_QAV, CL_UNORM_INT8};
    const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, 8, 4};
    const cl_mem hSource = NewImage(sNV21, sDesc, CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR, planes.data());
    const cl_mem hDest = NewImage(sNV21, sDesc, CL_MEM_READ_ONLY);

    const size_t auRegion[] = {8, 4, 1};
    std::vector<uint8_t> result(planes.size());
    ASSERT_CL(clEnqueueCopyImage(Queue(), hSource, hDest, kZero, kZero, auRegion, 0, nullptr, nullptr));
    ASSERT_CL(clEnqueueReadImage(Queue(), hDest, CL_TRUE, kZero, auRegion, 0, 0, result.data(), 0, nullptr, nullptr));
    EXPECT_EQ(result, planes);
}

// Behind the luma rows, YV12 has a plane of V and one of U, each of half the rows, half the width and half the pitch.
TEST_F(Image, PlanarImageMapsEachChromaPlaneAtHalfThePitch)
{
    constexpr size_t kWidth = 6, kHeight = 4, kPitch = 16;
    std::vector<uint8_t> planes(kPitch * kHeight * 3 / 2);
    std::iota(planes.begin(), planes.end(), 1);
    const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, kWidth, kHeight, 0, 0, kPitch};
    const cl_mem hImage =
        NewImage({CL_YV12_QAV, CL_UNORM_INT8}, sDesc, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, planes.data());

    const size_t auRegion[] = {kWidth, kHeight, 1};
    size_t uRowPitch = 0;
    cl_int iError = CL_SUCCESS;
    const auto* pMapped = static_cast<const uint8_t*>(clEnqueueMapImage(
        Queue(), hImage, CL_TRUE, CL_MAP_READ, kZero, auRegion, &uRowPitch, nullptr, 0, nullptr, nullptr, &iError));
    ASSERT_CL(iError);
    ASSERT_EQ(uRowPitch, kPitch);
    const auto Row = [](const uint8_t* pStart, size_t uBytes) { return std::vector(pStart, pStart + uBytes); };
    for (size_t y = 0; y < kHeight; ++y)
        EXPECT_EQ(Row(pMapped + y * kPitch, kWidth), Row(&planes[y * kPitch], kWidth)) << "luma row " << y;
    for (size_t y = 0; y < kHeight; ++y) {
        // The four rows are two of V and then two of U. Luma takes 4 * 16 = 64 bytes, so they
        // start at 64, 72, 80 and 88. Three bytes of each are compared, as the rest of the 8-byte
        // pitch is padding.
        const size_t uOffset = kHeight * kPitch + y * kPitch / 2;
        EXPECT_EQ(Row(pMapped + uOffset, kWidth / 2), Row(&planes[uOffset], kWidth / 2)) << "chroma row " << y;
    }
    ASSERT_CL(clEnqueueUnmapMemObject(Queue(), hImage, const_cast<uint8_t*>(pMapped), 0, nullptr, nullptr));
    ASSERT_CL(clFinish(Queue()));
}

TEST_F(Image, MipmapsAreGeneratedInPlaceForTheLayersAskedFor)
{
    cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D_ARRAY, 4, 4, 1, 4};
    sDesc.num_mip_levels = 3;
    const cl_mem hImage = NewImage({CL_R, CL_UNORM_INT8}, sDesc);
    const float afGrey[] = {0.2f, 0, 0, 0}, afBlack[4] = {};
    const size_t auBase[] = {4, 4, 4}, auTop[] = {1, 1, 4}, auTopLevel[] = {0, 0, 0, 2}, auLayers[] = {1, 3};
    ASSERT_CL(clEnqueueFillImage(Queue(), hImage, afGrey, kZero, auBase, 0, nullptr, nullptr));
    // Blackens the smallest level in all four layers, so that a layer the generation leaves alone
    // reads as 0. The base level is a uniform 0.2, which is 51 in a byte and stays 51 under any
    // averaging filter.
    ASSERT_CL(clEnqueueFillImage(Queue(), hImage, afBlack, auTopLevel, auTop, 0, nullptr, nullptr));
    // The pair {1, 3} names a first layer and an end that is not included: layers 1 and 2 turn
    // grey. Level 1 is never filled by the test and has to come from the generation itself.
    ASSERT_CL(CL_EXTENSION(clEnqueueGenerateMipmapQAV)(Queue(), hImage, hImage, CL_MIPMAP_FILTER_ANY_QAV, auLayers,
                                                       nullptr, 0, nullptr, nullptr));
    std::vector<uint8_t> top(4);
    ASSERT_CL(clEnqueueReadImage(Queue(), hImage, CL_TRUE, auTopLevel, auTop, 0, 0, top.data(), 0, nullptr, nullptr));
    EXPECT_THAT(top, testing::ElementsAre(0, 51, 51, 0));
}

TEST_F(Image, CreationRefusesWhatItsStorageCannotHold)
{
    sim::CaptureMessages();
    const cl_mem hBuffer = NewBuffer(4096);
    static uint8_t auHost[4096];
    const auto withBuffer = [](cl_image_desc sDesc, cl_mem hNamed) {
        sDesc.buffer = hNamed;
        return sDesc;
    };
    // A 4 x 4 image has three levels (4, 2, 1), so four are refused, and a host pointer does not
    // go with several levels. A row pitch of 12 is less than 4 texels * 4 bytes, and a slice pitch
    // of 16 less than 4 rows of 16, but a 2D image ignores its slice pitch. In the 4096-byte
    // buffer 16 rows fit at the driver's own pitch, while a pitch of 512 needs 8192 bytes.
    const struct {
        cl_image_desc sDesc;
        void* pvHost;
        cl_int iError;
    } kCases[] = {
        {{CL_MEM_OBJECT_IMAGE2D, 32769, 1}, nullptr, CL_INVALID_IMAGE_SIZE},
        {{CL_MEM_OBJECT_IMAGE2D, 0, 1}, nullptr, CL_INVALID_IMAGE_DESCRIPTOR},
        {{CL_MEM_OBJECT_IMAGE2D, 4, 4, 1, 0, 0, 0, 4}, nullptr, CL_INVALID_IMAGE_DESCRIPTOR},
        {{CL_MEM_OBJECT_IMAGE2D, 4, 4, 1, 0, 0, 0, 3}, auHost, CL_INVALID_VALUE},
        {{CL_MEM_OBJECT_IMAGE2D, 4, 4, 1, 0, 12}, auHost, CL_INVALID_IMAGE_DESCRIPTOR},
        {{CL_MEM_OBJECT_IMAGE2D, 16, 16, 1, 0, 0, 4}, auHost, CL_SUCCESS},
        {{CL_MEM_OBJECT_IMAGE3D, 4, 4, 4, 0, 0, 16}, auHost, CL_INVALID_IMAGE_DESCRIPTOR},
        {withBuffer({CL_MEM_OBJECT_IMAGE2D, 4, 16}, hBuffer), nullptr, CL_SUCCESS},
        {withBuffer({CL_MEM_OBJECT_IMAGE2D, 4, 16, 1, 0, 512}, hBuffer), nullptr, CL_INVALID_IMAGE_SIZE},
        {withBuffer({CL_MEM_OBJECT_IMAGE2D, 4, 4}, reinterpret_cast<cl_mem>(auHost)), nullptr,
         CL_INVALID_IMAGE_DESCRIPTOR},
    };
    for (const auto& sCase : kCases) {
        // OpenCL's codes are zero or negative, so a 1 left in place shows that the call did not
        // report anything.
        cl_int iError = 1;
        Own(clCreateImage(Context(), sCase.pvHost ? CL_MEM_COPY_HOST_PTR : 0, &kRGBA8, &sCase.sDesc, sCase.pvHost,
                          &iError));
        EXPECT_EQ(iError, sCase.iError) << "case " << &sCase - kCases;
    }
}

// The bytes of one texel, as the standard defines each order and type.
size_t ElementSizeOf(const cl_image_format& sFormat)
{
    static const std::map<cl_channel_type, size_t> kChannelBytes = {
        {CL_SNORM_INT8, 1},      {CL_UNORM_INT8, 1},      {CL_SIGNED_INT8, 1},      {CL_UNSIGNED_INT8, 1},
        {CL_SNORM_INT16, 2},     {CL_UNORM_INT16, 2},     {CL_SIGNED_INT16, 2},     {CL_UNSIGNED_INT16, 2},
        {CL_HALF_FLOAT, 2},      {CL_SIGNED_INT32, 4},    {CL_UNSIGNED_INT32, 4},   {CL_FLOAT, 4},
        {CL_UNORM_SHORT_565, 2}, {CL_UNORM_SHORT_555, 2}, {CL_UNORM_INT_101010, 4},
    };
    static const std::map<cl_channel_order, size_t> kChannels = {{CL_RG, 2},   {CL_RA, 2},   {CL_RGB, 3},
                                                                 {CL_RGBA, 4}, {CL_BGRA, 4}, {CL_sRGBA, 4}};
    const cl_channel_type eType = sFormat.image_channel_data_type;
    const bool bPacked = eType == CL_UNORM_SHORT_565 || eType == CL_UNORM_SHORT_555 || eType == CL_UNORM_INT_101010;
    const auto it = kChannels.find(sFormat.image_channel_order);
    // For a packed type the table already gives the whole texel, so RGB in 565 takes 2 bytes,
    // while RGB in half floats takes 3 * 2 = 6. An order missing from the table counts as one
    // channel.
    return kChannelBytes.at(eType) * (bPacked || it == kChannels.end() ? 1 : it->second);
}

// The bytes of a region read back tightly that differ from those at the pitches in the storage.
size_t CountMisplacedBytes(const std::vector<uint8_t>& texels, const std::vector<uint8_t>& storage,
                           const size_t (&auRegion)[3], size_t uRowBytes, size_t uRowStep, size_t uSliceStep)
{
    size_t uMismatches = 0;
    for (size_t z = 0; z < auRegion[2]; ++z) {
        for (size_t y = 0; y < auRegion[1]; ++y) {
            for (size_t uByte = 0; uByte < uRowBytes; ++uByte)
                uMismatches +=
                    texels[(z * auRegion[1] + y) * uRowBytes + uByte] != storage[z * uSliceStep + y * uRowStep + uByte];
        }
    }
    return uMismatches;
}

// An image in a buffer takes the pitches and the base address that the requirements lead to, for every format that
// the device lists, and reads its texels there. A pitch or an address one byte past them is a misaligned format.
TEST_F(Image, FromABufferTakesWhatItsRequirementsLeadTo)
{
    sim::CaptureMessages();
    constexpr size_t kSide = 20, kLayers = 3;
    const auto AlignUp = [](size_t uValue, size_t uAlignment) {
        return (uValue + uAlignment - 1) / uAlignment * uAlignment;
    };
    const cl_mem_object_type kTypes[] = {CL_MEM_OBJECT_IMAGE1D_BUFFER, CL_MEM_OBJECT_IMAGE1D_ARRAY,
                                         CL_MEM_OBJECT_IMAGE2D, CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_MEM_OBJECT_IMAGE3D};
    for (const cl_mem_object_type eType : kTypes) {
        cl_uint uCount = 0;
        ASSERT_CL(clGetSupportedImageFormats(Context(), CL_MEM_READ_ONLY, eType, 0, nullptr, &uCount));
        std::vector<cl_image_format> formats(uCount);
        ASSERT_CL(clGetSupportedImageFormats(Context(), CL_MEM_READ_ONLY, eType, uCount, formats.data(), nullptr));
        for (const cl_image_format& sFormat : formats) {
            SCOPED_TRACE(testing::Message() << std::hex << eType << " " << sFormat.image_channel_order << " "
                                            << sFormat.image_channel_data_type);
            const bool bRows = eType == CL_MEM_OBJECT_IMAGE2D || eType == CL_MEM_OBJECT_IMAGE2D_ARRAY ||
                               eType == CL_MEM_OBJECT_IMAGE3D;
            const bool bSlices = eType == CL_MEM_OBJECT_IMAGE1D_ARRAY || eType == CL_MEM_OBJECT_IMAGE2D_ARRAY ||
                                 eType == CL_MEM_OBJECT_IMAGE3D;
            const bool bArray = eType == CL_MEM_OBJECT_IMAGE1D_ARRAY || eType == CL_MEM_OBJECT_IMAGE2D_ARRAY;
            cl_image_desc sDesc{eType, kSide, bRows ? kSide : 0, eType == CL_MEM_OBJECT_IMAGE3D ? kLayers : 0,
                                bArray ? kLayers : 0};
            // Asks with the descriptor as it stands at the call. The queries below run while both
            // pitches are still zero, and the pitches are then derived from their answers.
            const auto requirement = [&](cl_image_requirements_info_ext uName) {
                size_t uValue = 0;
                EXPECT_CL(CL_EXTENSION(clGetImageRequirementsInfoEXT)(Context(), nullptr, CL_MEM_READ_ONLY, &sFormat,
                                                                      &sDesc, uName, sizeof(uValue), &uValue, nullptr));
                return uValue;
            };
            const size_t uRowAlignment = requirement(CL_IMAGE_REQUIREMENTS_ROW_PITCH_ALIGNMENT_EXT);
            const size_t uSliceAlignment = bSlices ? requirement(CL_IMAGE_REQUIREMENTS_SLICE_PITCH_ALIGNMENT_EXT) : 1;
            const size_t uBaseAlignment = requirement(CL_IMAGE_REQUIREMENTS_BASE_ADDRESS_ALIGNMENT_EXT);
            const size_t uLeastSize = requirement(CL_IMAGE_REQUIREMENTS_SIZE_EXT);

            const size_t uElement = ElementSizeOf(sFormat);
            const size_t uRows = bRows ? kSide : 1, uSlices = bSlices ? kLayers : 1;
            sDesc.image_row_pitch = AlignUp(kSide * uElement, uRowAlignment);
            sDesc.image_slice_pitch = bSlices ? AlignUp(sDesc.image_row_pitch * uRows, uSliceAlignment) : 0;
            // The larger of the two, so that the storage satisfies the driver's stated minimum and
            // also holds every row at the chosen pitches, which the byte comparison walks through.
            const size_t uSize =
                std::max(uLeastSize, bSlices ? sDesc.image_slice_pitch * uSlices : sDesc.image_row_pitch * uRows);

            // Each byte of the storage holds the low eight bits of its offset.
            std::vector<uint8_t> storage(uSize);
            std::iota(storage.begin(), storage.end(), uint8_t{0});
            const bool bYUV = sFormat.image_channel_order == CL_NV21_QAV || sFormat.image_channel_order == CL_YV12_QAV;
            const auto create = [&](cl_mem hBuffer, const cl_image_desc& sTried) {
                cl_image_desc sNamed = sTried;
                sNamed.buffer = hBuffer;
                cl_int iError = 1;
                const cl_mem hImage =
                    Own(clCreateImage(Context(), CL_MEM_READ_ONLY, &sFormat, &sNamed, nullptr, &iError));
                EXPECT_EQ(hImage != nullptr, iError == CL_SUCCESS);
                return std::pair(hImage, iError);
            };
            const cl_mem hBuffer = NewBuffer(storage);
            const auto [hImage, iError] = create(hBuffer, sDesc);
            ASSERT_CL(iError);
            size_t uPitch = 0;
            ASSERT_CL(clGetImageInfo(hImage, CL_IMAGE_ROW_PITCH, sizeof(uPitch), &uPitch, nullptr));
            EXPECT_EQ(uPitch, sDesc.image_row_pitch);

            // A YUV image's chroma follows its luma plane, which a read does not return.
            if (!bYUV) {
                const size_t auRegion[] = {kSide, bRows ? kSide : uSlices, bRows ? uSlices : 1};
                std::vector<uint8_t> texels(auRegion[0] * auRegion[1] * auRegion[2] * uElement);
                ASSERT_CL(clEnqueueReadImage(Queue(), hImage, CL_TRUE, kZero, auRegion, 0, 0, texels.data(), 0, nullptr,
                                             nullptr));
                // The rows of a 1D array are its layers.
                const auto misplaced = [&](const std::vector<uint8_t>& bytes) {
                    // Refers to texels and does not copy them, so the second call below compares
                    // the buffer with the reversed bytes. A 1D array steps by its slice pitch
                    // here, because its layers stand in for rows.
                    return CountMisplacedBytes(texels, bytes, auRegion, kSide * uElement,
                                               bRows ? sDesc.image_row_pitch : sDesc.image_slice_pitch,
                                               bRows ? sDesc.image_slice_pitch : 0);
                };
                EXPECT_EQ(misplaced(storage), 0u);

                // What the image is given lands at the pitches in the buffer.
                std::ranges::reverse(texels);
                ASSERT_CL(clEnqueueWriteImage(Queue(), hImage, CL_TRUE, kZero, auRegion, 0, 0, texels.data(), 0,
                                              nullptr, nullptr));
                EXPECT_EQ(misplaced(Read(hBuffer)), 0u);
            }

            // One byte past each alignment.
            if (eType != CL_MEM_OBJECT_IMAGE1D_BUFFER) {
                cl_image_desc sWideRow = sDesc;
                ++sWideRow.image_row_pitch;
                // A slice still has room for the wider rows.
                sWideRow.image_slice_pitch *= 2;
                // The buffer is twice as large as needed, so a lack of room cannot be the reason
                // for the refusal and the error must come from the pitch.
                EXPECT_EQ(create(NewBuffer(2 * uSize), sWideRow).second, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
            }
            if (bSlices) {
                cl_image_desc sWideSlice = sDesc;
                ++sWideSlice.image_slice_pitch;
                EXPECT_EQ(create(NewBuffer(2 * uSize), sWideSlice).second, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
            }
            std::vector<uint8_t> host(uSize + 4 * uBaseAlignment);
            // Lands on a multiple of the alignment that is not a multiple of twice the alignment,
            // so a driver that needs more than it reports fails at offset 0. With an alignment of
            // 64 and data at 1000, this gives 1024 + 64 = 1088, which is 17 * 64. The extra four
            // alignments in the vector leave room for the shift and the odd byte.
            uint8_t* const pAligned = reinterpret_cast<uint8_t*>(
                AlignUp(reinterpret_cast<uintptr_t>(host.data()), 2 * uBaseAlignment) + uBaseAlignment);
            for (const size_t uOffset : {size_t{0}, size_t{1}}) {
                const cl_mem hHostBuffer = NewBuffer(uSize, CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR, pAligned + uOffset);
                EXPECT_EQ(create(hHostBuffer, sDesc).second, uOffset ? CL_INVALID_IMAGE_FORMAT_DESCRIPTOR : CL_SUCCESS)
                    << "base address " << uOffset << " past an alignment of " << uBaseAlignment;
            }
        }
    }
}

TEST_F(Image, FormatListsDependOnAccessAndType)
{
    const auto count = [&](cl_mem_flags uFlags, cl_mem_object_type eType) {
        // Preset to a value that shows whether the call wrote a count. The query with
        // CL_MEM_HOST_NO_ACCESS is expected to succeed and still leave the 99 in place.
        cl_uint uCount = 99;
        EXPECT_CL(clGetSupportedImageFormats(Context(), uFlags, eType, 0, nullptr, &uCount));
        return uCount;
    };
    // The counts are exact, so a format added to or taken from the driver's table has to be
    // followed here. Read access offers the longest list, and the lists for read-write volumes and
    // write-only arrays are shorter.
    EXPECT_EQ(count(CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D), 46u);
    EXPECT_EQ(count(0, CL_MEM_OBJECT_IMAGE3D), 42u);
    EXPECT_EQ(count(CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE2D_ARRAY), 38u);
    EXPECT_EQ(count(CL_MEM_HOST_NO_ACCESS, CL_MEM_OBJECT_IMAGE2D), 99u);
}

} // namespace
