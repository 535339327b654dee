// Kernels that read the YUV images the library creates, against red, green and blue worked out on the host from the
// planes that the image was made from.
#include "tests/opencl/programs/program_fixture.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

using YUVImages = ProgramTest;

// Both are even, so that the chroma planes are exactly 3 x 2, and they differ, so that swapped
// axes show.
constexpr size_t kWidth = 6;
constexpr size_t kHeight = 4;

// A luma plane and chroma planes of half its width and height, laid out in the host memory of an image of the order.
class HostPlanes {
public:
    HostPlanes(cl_channel_order uOrder, size_t uRowPitch) : m_uOrder(uOrder), m_uPitch(uRowPitch)
    {
        // Half as many bytes again for the chroma: with pitch 16, 64 of luma and 32 of chroma.
        // resize leaves the gaps at 0, which is below the lowest sample value, 16.
        m_bytes.resize(m_uPitch * kHeight * 3 / 2);
        for (size_t y = 0; y < kHeight; ++y) {
            // Luma stays within 16 to 235 and chroma within 16 to 240, the narrow ranges. Luma (2,
            // 1) is 16 + (74 + 71) % 220 = 161.
            for (size_t x = 0; x < kWidth; ++x)
                m_bytes[y * m_uPitch + x] = static_cast<uint8_t>(16 + (37 * x + 71 * y) % 220);
        }
        for (size_t y = 0; y < kHeight / 2; ++y) {
            for (size_t x = 0; x < kWidth / 2; ++x) {
                m_bytes[ChromaIndex(x, y, kU)] = static_cast<uint8_t>(16 + (53 * x + 97 * y + 40) % 225);
                m_bytes[ChromaIndex(x, y, kV)] = static_cast<uint8_t>(240 - (29 * x + 83 * y) % 225);
            }
        }
    }

    const uint8_t* Bytes() const { return m_bytes.data(); }
    float Luma(size_t x, size_t y) const { return m_bytes[y * m_uPitch + x]; }
    // Positions here count the chroma plane's own samples, not those of the luma plane.
    float U(size_t x, size_t y) const { return m_bytes[ChromaIndex(x, y, kU)]; }
    float V(size_t x, size_t y) const { return m_bytes[ChromaIndex(x, y, kV)]; }

private:
    enum Sample { kU, kV };

    // NV21 pairs V with U after the luma rows; YV12 has a plane of V and then one of U, each at half the pitch.
    size_t ChromaIndex(size_t x, size_t y, Sample eSample) const
    {
        const size_t uLumaBytes = m_uPitch * kHeight;
        // V is the even byte of a pair and U the odd one, which is why the comparison is added:
        // with pitch 16, U (2, 1) is at 64 + 16 + 4 + 1 = 85.
        if (m_uOrder == CL_NV21_QAV)
            return uLumaBytes + y * m_uPitch + 2 * x + (eSample == kU);
        // A chroma plane has half the pitch and half the height, so a quarter of the luma bytes.
        // With pitch 16, U (2, 1) is at 64 + 16 + 8 + 2 = 90. The pitch has to be even for this.
        return uLumaBytes + (eSample == kU) * uLumaBytes / 4 + y * m_uPitch / 2 + x;
    }

    cl_channel_order m_uOrder;
    size_t m_uPitch;
    std::vector<uint8_t> m_bytes;
};

// BT.601 with narrow range, in the integer form that is published for 8-bit samples.
cl_float4 ToRGB(float fY, float fU, float fV)
{
    const float c = fY - 16, d = fU - 128, e = fV - 128;
    // Dividing by 256 undoes the scale of the integer factors, and by 255 brings the result to
    // 0..1. White, luma 235 with chroma 128, gives 298 * 219 / 65280 = 0.9997.
    const auto Unit = [](float f) { return std::clamp(f / 256 / 255, 0.0f, 1.0f); };
    return {{Unit(298 * c + 409 * e), Unit(298 * c - 100 * d - 208 * e), Unit(298 * c + 516 * d), 1}};
}

// The standard's filtering of one plane of iWidth x iHeight samples, at a position in samples. Outside the plane the
// border is black: luma 16 and chroma 128.
float Filter(auto sample, int iWidth, int iHeight, float fX, float fY, cl_filter_mode uFilter,
             cl_addressing_mode uAddressing, float fBorder)
{
    const auto At = [&](int x, int y) {
        if (uAddressing == CL_ADDRESS_CLAMP_TO_EDGE)
            return sample(std::clamp(x, 0, iWidth - 1), std::clamp(y, 0, iHeight - 1));
        return x < 0 || y < 0 || x >= iWidth || y >= iHeight ? fBorder : sample(x, y);
    };
    // Floor and not truncation: at -0.5 floor gives -1, which is outside the plane, where the cast
    // alone would give sample 0.
    if (uFilter == CL_FILTER_NEAREST)
        return At(static_cast<int>(std::floor(fX)), static_cast<int>(std::floor(fY)));
    // Sample i has its centre at i + 0.5, so the position moves back by a half before it is split
    // into a left neighbour and a weight. At 0.375 the neighbours are -1 and 0, with weights 0.125
    // and 0.875.
    const float fLeft = std::floor(fX - 0.5f), fTop = std::floor(fY - 0.5f);
    const float a = fX - 0.5f - fLeft, b = fY - 0.5f - fTop;
    const int x = static_cast<int>(fLeft), y = static_cast<int>(fTop);
    return (1 - a) * (1 - b) * At(x, y) + a * (1 - b) * At(x + 1, y) + (1 - a) * b * At(x, y + 1) +
           a * b * At(x + 1, y + 1);
}

TEST_F(YUVImages, ReadAsTheStandardsRedGreenAndBlueOfEachPlaneAtItsOwnSize)
{
    // sampled goes through the sampler at a shifted position, while fetched reads at whole
    // coordinates without a sampler.
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global float4* sampled, global float4* fetched, read_only image2d_t image, sampler_t sampler,
                      float2 offset, float2 scale)
        {
            const int x = get_global_id(0), y = get_global_id(1), i = y * get_global_size(0) + x;
            sampled[i] = read_imagef(image, sampler, ((float2)(x, y) + offset) * scale);
            fetched[i] = read_imagef(image, (int2)(x, y));
        })"));
    // Offsets are in texels, also for the normalised sampler. The offset of -2.5 and 1.5 puts
    // columns 0 to 2 beyond the left edge and the last row beyond the bottom, so that the border
    // is read.
    const struct {
        cl_bool bNormalised;
        cl_addressing_mode uAddressing;
        cl_filter_mode uFilter;
        cl_float2 offset;
    } kSamplers[] = {
        {CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, {{0.5f, 0.5f}}},
        {CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, {{0.75f, 0.25f}}},
        {CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, {{1.25f, 0.5f}}},
        {CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, {{-2.5f, 1.5f}}},
        {CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR, {{-0.5f, 0.5f}}},
    };
    // A wide pitch leaves a gap after each row of every plane.
    const struct {
        cl_channel_order uOrder;
        size_t uPitch;
        cl_mem_flags uHostPointer;
    } kImages[] = {
        {CL_NV21_QAV, kWidth, CL_MEM_COPY_HOST_PTR}, {CL_YV12_QAV, kWidth, CL_MEM_COPY_HOST_PTR},
        {CL_NV21_QAV, 16, CL_MEM_COPY_HOST_PTR},     {CL_YV12_QAV, 16, CL_MEM_COPY_HOST_PTR},
        {CL_NV21_QAV, 16, CL_MEM_USE_HOST_PTR},      {CL_YV12_QAV, 16, CL_MEM_USE_HOST_PTR},
    };

    constexpr int iChromaWidth = kWidth / 2, iChromaHeight = kHeight / 2;
    const cl_mem hSampled = NewBuffer(kWidth * kHeight * sizeof(cl_float4));
    const cl_mem hFetched = NewBuffer(kWidth * kHeight * sizeof(cl_float4));
    std::deque<HostPlanes> kept; // as long as the images that use them
    for (const auto& [uOrder, uPitch, uHostPointer] : kImages) {
        // A deque does not move its elements when it grows at the end, so the planes behind a
        // CL_MEM_USE_HOST_PTR image stay where they are.
        const HostPlanes& planes = kept.emplace_back(uOrder, uPitch);
        const cl_mem hImage = NewImage({uOrder, CL_UNORM_INT8}, {CL_MEM_OBJECT_IMAGE2D, kWidth, kHeight, 0, 0, uPitch},
                                       CL_MEM_READ_ONLY | uHostPointer, const_cast<uint8_t*>(planes.Bytes()));
        ASSERT_NE(hImage, nullptr);
        for (const auto& s : kSamplers) {
            SCOPED_TRACE(testing::Message() << std::hex << uOrder << std::dec << ", pitch " << uPitch << ", flags "
                                            << uHostPointer << ", sampler " << &s - kSamplers);
            // Brings texel positions to 0..1 for a normalised sampler, so that the host can work
            // in texels for every sampler.
            const cl_float2 scale{{s.bNormalised ? 1.0f / kWidth : 1, s.bNormalised ? 1.0f / kHeight : 1}};
            SetArgs(hKernel, hSampled, hFetched, hImage,
                    Own(clCreateSampler(Context(), s.bNormalised, s.uAddressing, s.uFilter, nullptr)), s.offset, scale);
            ASSERT_CL(Enqueue(hKernel, {kWidth, kHeight}));
            const std::vector<cl_float4> sampled = Read<cl_float4>(hSampled);
            const std::vector<cl_float4> fetched = Read<cl_float4>(hFetched);

            for (size_t y = 0; y < kHeight; ++y) {
                for (size_t x = 0; x < kWidth; ++x) {
                    const float fX = static_cast<float>(x) + s.offset.s[0];
                    const float fY = static_cast<float>(y) + s.offset.s[1];
                    // Each plane is filtered at its own size, before the conversion to RGB. A
                    // chroma plane has half as many samples each way, so the position is halved
                    // too: 2.75 in luma is 1.375 in chroma.
                    const auto Plane = [&](auto sample, int iWidth, int iHeight, float fScale, float fBorder) {
                        return Filter(sample, iWidth, iHeight, fX * fScale, fY * fScale, s.uFilter, s.uAddressing,
                                      fBorder);
                    };
                    const auto Luma = [&](int i, int j) { return planes.Luma(i, j); };
                    const auto U = [&](int i, int j) { return planes.U(i, j); };
                    const auto V = [&](int i, int j) { return planes.V(i, j); };
                    const cl_float4 expected =
                        ToRGB(Plane(Luma, kWidth, kHeight, 1, 16), Plane(U, iChromaWidth, iChromaHeight, 0.5f, 128),
                              Plane(V, iChromaWidth, iChromaHeight, 0.5f, 128));
                    // Integer division finds the chroma sample that a square of four luma samples
                    // shares.
                    const cl_float4 exact = ToRGB(planes.Luma(x, y), planes.U(x / 2, y / 2), planes.V(x / 2, y / 2));
                    for (int c = 0; c < 4; ++c) {
                        // The tolerance is one step of an 8-bit channel.
                        EXPECT_NEAR(sampled[y * kWidth + x].s[c], expected.s[c], 1.0f / 255)
                            << "sampled (" << x << ", " << y << ") channel " << c;
                        EXPECT_NEAR(fetched[y * kWidth + x].s[c], exact.s[c], 1.0f / 255)
                            << "fetched (" << x << ", " << y << ") channel " << c;
                    }
                }
            }
            // Stops after the first sampler that fails, which alone can give 2 * 4 * 24 = 192
            // messages.
            ASSERT_FALSE(HasFailure());
        }
    }
}

} // namespace
