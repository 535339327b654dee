// Kernels that read the levels of mipmapped images, filled level by level through the API.
#include "tests/opencl/programs/program_fixture.h"

#include <algorithm>
#include <array>

using namespace testing;
using MipmappedImages = ProgramTest;

namespace {

// Width, height and depth; a layer count counts as an axis that keeps its size at every level.
using Extent = std::array<size_t, 3>;

// Halves every axis once per level, rounding down but never below 1. A layer axis past the last
// index matches no axis, so all of them shrink. {5, 3, 3} at level 1 becomes {2, 1, 3} with layer
// axis 2 and {2, 1, 1} with layer axis 3.
Extent LevelExtent(const Extent& base, size_t uLevel, size_t uLayerAxis)
{
    Extent level = base;
    for (size_t i = 0; i < level.size(); ++i)
        if (i != uLayerAxis)
            level[i] = std::max<size_t>(base[i] >> uLevel, 1);
    return level;
}

// Axes that an image type lacks hold 1 in an Extent, so the product is right for every shape.
size_t Count(const Extent& extent)
{
    return extent[0] * extent[1] * extent[2];
}

// The value that the test stores at a texel, small enough for eight bits.
cl_uint TexelValue(size_t uLevel, size_t x, size_t y, size_t z)
{
    // At equal coordinates two levels differ by a multiple of 30, so a read from the wrong level
    // shows up. Texel (1, 0, 2) of level 1 holds 30 + 1 + 30 = 61.
    return static_cast<cl_uint>(30 * uLevel + x + 5 * y + 15 * z);
}

} // namespace

TEST_F(MipmappedImages, ReadEveryLevelOfEveryTypeAtItsExplicitLevelOfDetail)
{
    // One past the last index of Extent, so LevelExtent finds no axis to keep.
    constexpr size_t kNoLayers = 3;
    const struct {
        // TYPE and COORD adapt the one kernel source to each image type. Spatial coordinates come
        // from the normalized n, but a layer comes from at, because a layer index stays a whole
        // number even with a normalizing sampler.
        const char* pszOptions;
        cl_mem_object_type uType;
        Extent base; // the layer count in the place of its axis
        size_t uLayerAxis;
        cl_uint uLevels;
    } kShapes[] = {
        {"-DTYPE=image1d_t -DCOORD=n.x", CL_MEM_OBJECT_IMAGE1D, {17, 1, 1}, kNoLayers, 6},
        {"-DTYPE=image1d_array_t -DCOORD=(float2)(n.x,at.y)", CL_MEM_OBJECT_IMAGE1D_ARRAY, {9, 2, 1}, 1, 5},
        {"-DTYPE=image2d_t -DCOORD=n.xy", CL_MEM_OBJECT_IMAGE2D, {5, 2, 1}, kNoLayers, 3},
        {"-DTYPE=image2d_array_t -DCOORD=(float4)(n.xy,at.z,0)", CL_MEM_OBJECT_IMAGE2D_ARRAY, {5, 3, 3}, 2, 3},
        {"-DTYPE=image3d_t -DCOORD=n", CL_MEM_OBJECT_IMAGE3D, {5, 3, 3}, kNoLayers, 3},
    };
    // One byte and four bytes a texel: the smallest levels of the first take up more than their texels.
    const cl_image_format kFormats[] = {{CL_R, CL_UNSIGNED_INT8}, {CL_R, CL_UNSIGNED_INT32}};
    // The kernel passes normalized coordinates, which CL_TRUE matches. The filter has to be
    // nearest because read_imageui returns integers, which are not blended.
    const cl_sampler hSampler =
        Own(clCreateSampler(Context(), CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, nullptr));

    for (const auto& s : kShapes) {
        // Adding one half aims at the texel's centre, so float rounding cannot tip the read into a
        // neighbour: texel 3 of 8 is read at 3.5 / 8 = 0.4375. The first work item also writes one
        // word past the texels with the image queries, 305 for three levels and a width of 5. One
        // build serves both formats, as both are read as unsigned integers.
        const cl_kernel hKernel = Kernel(Built(R"(
            kernel void k(global uint* out, read_only TYPE image, sampler_t sampler, int level, float4 scale)
            {
                const int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
                const float4 n = (convert_float4(at) + 0.5f) * scale;
                const size_t i = at.x + get_global_size(0) * (at.y + get_global_size(1) * at.z);
                out[i] = read_imageui(image, sampler, COORD, level).x;
                if (i == 0)
                    out[get_global_size(0) * get_global_size(1) * get_global_size(2)] =
                        100 * get_image_num_mip_levels(image) + get_image_width(image);
            })",
                                               s.pszOptions));
        for (const cl_image_format& sFormat : kFormats) {
            SCOPED_TRACE(std::string(s.pszOptions) +
                         (sFormat.image_channel_data_type == CL_UNSIGNED_INT8 ? " 8" : " 32"));
            cl_image_desc sDesc{s.uType, s.base[0]};
            const bool b1D = s.uType == CL_MEM_OBJECT_IMAGE1D || s.uType == CL_MEM_OBJECT_IMAGE1D_ARRAY;
            // An axis that the type lacks is given as 0, not as the 1 that Extent holds. The
            // second axis of a 1D array is its layer count, so it goes into image_array_size and
            // not into the height.
            sDesc.image_height = b1D ? 0 : s.base[1];
            sDesc.image_depth = s.uType == CL_MEM_OBJECT_IMAGE3D ? s.base[2] : 0;
            sDesc.image_array_size = s.uLayerAxis == kNoLayers ? 0 : s.base[s.uLayerAxis];
            sDesc.num_mip_levels = s.uLevels;
            const cl_mem hImage = NewImage(sFormat, sDesc, CL_MEM_READ_ONLY);

            // The level is the origin's component after the image's coordinates.
            const size_t uLevelComponent =
                b1D ? (s.uLayerAxis == kNoLayers ? 1 : 2) : (s.uType == CL_MEM_OBJECT_IMAGE2D ? 2 : 3);
            for (size_t uLevel = 0; uLevel < s.uLevels; ++uLevel) {
                const Extent level = LevelExtent(s.base, uLevel, s.uLayerAxis);
                std::vector<cl_uint> values(Count(level));
                // x runs fastest, then y, then z, the same order in which the kernel numbers its
                // results. In a level of {2, 1, 3}, i = 3 is x = 1, y = 0, z = 1.
                for (size_t i = 0; i < values.size(); ++i)
                    values[i] = TexelValue(uLevel, i % level[0], i / level[0] % level[1], i / level[0] / level[1]);
                // The one-byte format needs its texels packed as bytes, so the values are narrowed
                // into a second vector and the pointer below picks the one that fits the format.
                std::vector<cl_uchar> bytes(values.begin(), values.end());
                const void* pvTexels = sFormat.image_channel_data_type == CL_UNSIGNED_INT8
                                           ? static_cast<const void*>(bytes.data())
                                           : static_cast<const void*>(values.data());
                // Four components, because 2D arrays and 3D images use three for the position and
                // the fourth for the level.
                std::array<size_t, 4> origin{};
                origin[uLevelComponent] = uLevel;
                // The write blocks, so the vectors may go away at the end of the pass. Pitches of
                // 0 mean rows and slices without gaps, as the vectors hold them.
                ASSERT_CL(clEnqueueWriteImage(Queue(), hImage, CL_TRUE, origin.data(), level.data(), 0, 0, pvTexels, 0,
                                              nullptr, nullptr));
            }

            // Reading starts only after every level is written, so a write that spilled into
            // another level would be noticed here.
            for (size_t uLevel = 0; uLevel < s.uLevels; ++uLevel) {
                const Extent level = LevelExtent(s.base, uLevel, s.uLayerAxis);
                const cl_float4 scale{{1.0f / level[0], 1.0f / level[1], 1.0f / level[2], 0}};
                // The extra element is for the word with the image queries.
                const cl_mem hOut = NewBuffer(std::vector<cl_uint>(Count(level) + 1));
                SetArgs(hKernel, hOut, hImage, hSampler, static_cast<cl_int>(uLevel), scale);
                // The global size has to be the extent of the level, since the kernel derives its
                // output index and the place of the extra word from it.
                ASSERT_CL(Enqueue(hKernel, {level[0], level[1], level[2]}));

                std::vector<cl_uint> expected(Count(level));
                for (size_t i = 0; i < expected.size(); ++i)
                    expected[i] = TexelValue(uLevel, i % level[0], i / level[0] % level[1], i / level[0] / level[1]);
                // The queries describe the whole image, so the level count and the width of level
                // 0 are expected whichever level is being read.
                expected.push_back(100 * s.uLevels + static_cast<cl_uint>(s.base[0]));
                EXPECT_EQ(Read<cl_uint>(hOut), expected) << "level " << uLevel;
            }
        }
    }
}

// Each case runs one kernel that reads the same point four ways: with an explicit level, with
// gradients, with a sampler alone and without a sampler. The last two must stay on level 0,
// whatever the level or gradients of the case are.
TEST_F(MipmappedImages, ChooseAndFilterTheLevelAsTheStandardSays)
{
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global float* out, read_only image2d_t image, sampler_t sampler, float2 at, float lod, float2 dx,
                      float2 dy)
        {
            out[0] = read_imagef(image, sampler, at, lod).x;
            out[1] = read_imagef(image, sampler, at, dx, dy).x;
            out[2] = read_imagef(image, sampler, at).x;
            out[3] = read_imagef(image, (int2)(1, 1)).x;
        })"));
    // Texel (x, y) of level l holds 100 l + x + 10 y; the levels are 4 x 4, 2 x 2 and 1 x 1.
    constexpr size_t kSide = 4, kLevels = 3;
    cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, kSide, kSide};
    sDesc.num_mip_levels = kLevels;
    const cl_mem hImage = NewImage({CL_R, CL_FLOAT}, sDesc, CL_MEM_READ_ONLY);
    for (size_t uLevel = 0; uLevel < kLevels; ++uLevel) {
        const size_t uSide = kSide >> uLevel;
        std::vector<float> texels(uSide * uSide);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<float>(100 * uLevel + i % uSide + 10 * (i / uSide));
        const size_t origin[] = {0, 0, uLevel}, region[] = {uSide, uSide, 1};
        ASSERT_CL(
            clEnqueueWriteImage(Queue(), hImage, CL_TRUE, origin, region, 0, 0, texels.data(), 0, nullptr, nullptr));
    }
    const cl_mem hOut = NewBuffer(std::vector<float>(4));

    // The level of detail of gradients is log2 of the longer one, measured in texels of the first level. With
    // nearest filtering between levels, up to one half is the first level, and then the nearest level.
    const struct {
        cl_filter_mode uFilter;
        // In the nearest cases (0.6, 0.3) falls on texel (2, 1) of level 0, which holds 12, on
        // texel (1, 0) of level 1, which holds 101, and on the only texel of level 2, which holds
        // 200.
        cl_float2 at;
        // Values outside the chain are clamped to it: -1 reads level 0 and 9 reads level 2.
        float fLod;
        // A dx of 0.5 spans 0.5 * 4 = 2 texels, so the level is log2(2) = 1. The pair (0.3, 0.4)
        // has length 0.5 and gives the same. Zero gradients end at level 0.
        cl_float2 dx, dy;
        // Expected values of out[0], out[1] and out[2]. For linear filtering at (0.375, 0.5),
        // level 1 is sampled a quarter of the way along x and half way along y: 100 + 0.25 + 5 =
        // 105.25.
        float fAtLod, fFromGradients, fFirstLevel;
    } kCases[] = {
        {CL_FILTER_NEAREST, {{0.6f, 0.3f}}, -1, {{0, 0}}, {{0, 0}}, 12, 12, 12},
        {CL_FILTER_NEAREST, {{0.6f, 0.3f}}, 0.3f, {{0.25f, 0}}, {{0, 0.25f}}, 12, 12, 12},
        {CL_FILTER_NEAREST, {{0.6f, 0.3f}}, 1.2f, {{0.5f, 0}}, {{0, 0}}, 101, 101, 12},
        {CL_FILTER_NEAREST, {{0.6f, 0.3f}}, 1.7f, {{0, 0}}, {{0.3f, 0.4f}}, 200, 101, 12},
        {CL_FILTER_NEAREST, {{0.6f, 0.3f}}, 9, {{2, 0}}, {{0, 0}}, 200, 200, 12},
        // Linear filtering within the chosen level: level 1 holds 100, 101, 110 and 111.
        {CL_FILTER_LINEAR, {{0.5f, 0.5f}}, 1, {{0.5f, 0}}, {{0, 0}}, 105.5f, 105.5f, 16.5f},
        {CL_FILTER_LINEAR, {{0.375f, 0.5f}}, 1, {{0, 0.5f}}, {{0, 0}}, 105.25f, 105.25f, 16},
        {CL_FILTER_LINEAR, {{0.375f, 0.5f}}, 0, {{0, 0}}, {{0, 0}}, 16, 16, 16},
    };
    for (const auto& c : kCases) {
        // The filter belongs to the sampler, so each case needs a sampler of its own.
        SetArgs(hKernel, hOut, hImage,
                Own(clCreateSampler(Context(), CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, c.uFilter, nullptr)), c.at, c.fLod,
                c.dx, c.dy);
        ASSERT_CL(Enqueue(hKernel));
        // The comparison is exact, which works because the blend weights are halves and quarters.
        // The last value is texel (1, 1) of level 0, 1 + 10 = 11, in every case.
        EXPECT_THAT(Read<float>(hOut), ElementsAre(c.fAtLod, c.fFromGradients, c.fFirstLevel, 11))
            << "case " << &c - kCases;
    }
}

TEST_F(MipmappedImages, KernelWritesTheFirstLevelAndLeavesTheOthers)
{
    const struct {
        const char* pszOptions;
        cl_image_desc sDesc;
        size_t uLevelComponent;
    } kCases[] = {
        {"-DTYPE=image2d_t -DAT=xy", {CL_MEM_OBJECT_IMAGE2D, 4, 2}, 2},
        {"-DTYPE=image2d_array_t -DAT=xyzw", {CL_MEM_OBJECT_IMAGE2D_ARRAY, 4, 2, 0, 2}, 3},
        {"-DTYPE=image3d_t -DAT=xyzw", {CL_MEM_OBJECT_IMAGE3D, 4, 2, 2}, 3},
    };
    // The bindings name a copy of the case, which is why sDesc can be given its level count below
    // although kCases is const.
    for (auto [pszOptions, sDesc, uLevelComponent] : kCases) {
        SCOPED_TRACE(pszOptions);
        // AT cuts the position to the two components that a 2D image takes or keeps all four for
        // arrays and volumes. Writing to an image3d_t needs the extension enabled.
        const cl_kernel hKernel = Kernel(Built(R"(
            #pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
            kernel void k(write_only TYPE image)
            {
                const int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
                write_imageui(image, at.AT, (uint4)(at.x + 10 * at.y + 100 * at.z));
            })",
                                               pszOptions));
        sDesc.num_mip_levels = 2;
        const cl_mem hImage = NewImage({CL_R, CL_UNSIGNED_INT16}, sDesc);
        // Level 1 is 2 x 1, with the layers of the array or one slice of the volume.
        const size_t uSlices = sDesc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY ? 2 : 1;
        // The kernel cannot produce a 7, since x stays below 4 and the other terms are multiples
        // of 10, so any stray write to level 1 is visible.
        const std::vector<cl_ushort> level1(2 * uSlices, 7);
        std::array<size_t, 4> origin{};
        origin[uLevelComponent] = 1;
        const size_t region1[] = {2, 1, uSlices};
        ASSERT_CL(clEnqueueWriteImage(Queue(), hImage, CL_TRUE, origin.data(), region1, 0, 0, level1.data(), 0, nullptr,
                                      nullptr));

        SetArgs(hKernel, hImage);
        // Fields that a type does not use are 0, so the maximum is the depth, the layer count or
        // 1.
        const size_t uDepth = std::max<size_t>({sDesc.image_depth, sDesc.image_array_size, 1});
        ASSERT_CL(Enqueue(hKernel, {4, 2, uDepth}));
        std::vector<cl_ushort> level0(4 * 2 * uDepth), expected0;
        // Undoes the linear index: i = 13 is x = 1, y = 1, z = 1 and expects 111.
        for (size_t i = 0; i < level0.size(); ++i)
            expected0.push_back(static_cast<cl_ushort>(i % 4 + 10 * (i / 4 % 2) + 100 * (i / 8)));
        const size_t region0[] = {4, 2, uDepth};
        // An origin of zeros selects level 0, whichever component carries the level.
        ASSERT_CL(clEnqueueReadImage(Queue(), hImage, CL_TRUE, std::array<size_t, 4>{}.data(), region0, 0, 0,
                                     level0.data(), 0, nullptr, nullptr));
        EXPECT_EQ(level0, expected0);
        std::vector<cl_ushort> seen1(level1.size());
        ASSERT_CL(clEnqueueReadImage(Queue(), hImage, CL_TRUE, origin.data(), region1, 0, 0, seen1.data(), 0, nullptr,
                                     nullptr));
        EXPECT_EQ(seen1, level1);
    }
}

TEST_F(MipmappedImages, ReadDepthLevels)
{
    // Reads of a depth image return a single float, so no component is selected. The layer is the
    // third coordinate and is not normalized. The gradient of 0.5 spans two of the four texels and
    // so picks level 1, like the explicit 1.0f.
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global float* out, read_only image2d_array_depth_t image, sampler_t sampler)
        {
            out[0] = read_imagef(image, sampler, (float4)(0.75f, 0.25f, 1, 0), 1.0f);
            out[1] = read_imagef(image, sampler, (float4)(0.75f, 0.25f, 1, 0), (float2)(0, 0), (float2)(0.5f, 0));
            out[2] = read_imagef(image, sampler, (float4)(0.75f, 0.25f, 0, 0), 0.0f);
            out[3] = get_image_num_mip_levels(image);
        })"));
    cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D_ARRAY, 4, 4, 0, 2};
    sDesc.num_mip_levels = 2;
    const cl_mem hImage = NewImage({CL_DEPTH, CL_FLOAT}, sDesc, CL_MEM_READ_ONLY);
    for (size_t uLevel = 0; uLevel < 2; ++uLevel) {
        const size_t uSide = 4 >> uLevel;
        std::vector<float> depths(uSide * uSide * 2);
        // Level 0 stays below one half and level 1 starts at 1, so mixed-up levels cannot agree.
        // Sixty-fourths are exact in a float, which allows the exact comparison at the end.
        for (size_t i = 0; i < depths.size(); ++i)
            depths[i] = static_cast<float>(i) / 64 + static_cast<float>(uLevel);
        const size_t origin[] = {0, 0, 0, uLevel}, region[] = {uSide, uSide, 2};
        ASSERT_CL(
            clEnqueueWriteImage(Queue(), hImage, CL_TRUE, origin, region, 0, 0, depths.data(), 0, nullptr, nullptr));
    }
    const cl_mem hOut = NewBuffer(std::vector<float>(4));
    SetArgs(hKernel, hOut, hImage,
            Own(clCreateSampler(Context(), CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, nullptr)));
    ASSERT_CL(Enqueue(hKernel));
    // Level 1, layer 1, texel (1, 0) is its fifth value; level 0, layer 0, texel (3, 1) its eighth.
    EXPECT_THAT(Read<float>(hOut), ElementsAre(1 + 5.0f / 64, 1 + 5.0f / 64, 7.0f / 64, 2));
}
