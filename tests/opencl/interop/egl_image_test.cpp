// EGL images as OpenCL images, with both libraries in one process.
#include "sim/dri_support/window_system.h"
#include "tests/support/cl/cl_fixture.h"
#include "tests/support/gl/gl_fixture.h"

namespace {

constexpr size_t kZero[3] = {};

// The OpenCL library keeps its connection until the process exits, so the GL fixture's count of leaks does not apply.
class EGLImageInCL : public GLTest {
protected:
    // If no GPU is found, the assertion leaves this method early and the CL handles stay null.
    // TearDown still runs then.
    void SetUp() override
    {
        GLTest::SetUp();
        cl_device_id hDevice = nullptr;
        ASSERT_CL(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &hDevice, nullptr));
        m_hCLContext = clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, nullptr);
        m_hQueue = clCreateCommandQueue(m_hCLContext, hDevice, 0, nullptr);
    }

    void TearDown() override
    {
        clReleaseMemObject(m_hImage);
        clReleaseCommandQueue(m_hQueue);
        clReleaseContext(m_hCLContext);
    }

    // Leaves the CL image in m_hImage for TearDown to release, so a test may call this only once;
    // a second call would lose the first handle. Texel must have the size of the image's pixels,
    // because it sets the size of the buffer that is read into.
    template <typename Texel>
    std::vector<Texel> AcquireAndRead(void* hEGLImage, size_t uWidth, size_t uHeight)
    {
        cl_int iError = CL_SUCCESS;
        m_hImage = CL_EXTENSION(clCreateFromEGLImageKHR)(m_hCLContext, m_hDisplay, hEGLImage, CL_MEM_READ_WRITE,
                                                         nullptr, &iError);
        EXPECT_CL(iError);
        std::vector<Texel> texels(uWidth * uHeight);
        const size_t auRegion[] = {uWidth, uHeight, 1};
        EXPECT_CL(CL_EXTENSION(clEnqueueAcquireEGLObjectsKHR)(m_hQueue, 1, &m_hImage, 0, nullptr, nullptr));
        // The blocking read returns when the texels have arrived. The queue runs in order, so the
        // acquire comes first, and the zero pitches ask for tightly packed rows.
        EXPECT_CL(
            clEnqueueReadImage(m_hQueue, m_hImage, CL_TRUE, kZero, auRegion, 0, 0, texels.data(), 0, nullptr, nullptr));
        return texels;
    }

    cl_context m_hCLContext = nullptr;
    cl_command_queue m_hQueue = nullptr;
    cl_mem m_hImage = nullptr;
};

class TextureInCL : public EGLImageInCL, public testing::WithParamInterface<int> {};

TEST_P(TextureInCL, IsReadWithTheTexelsThatGLUploaded)
{
    const int iSide = GetParam();
    std::vector<uint32_t> texels(iSide * iSide);
    // The factor is odd, so the products stay distinct even after they wrap at 32 bits, and a
    // misplaced texel can't go unnoticed.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint32_t>(i * 0x01030507);
    constexpr GLuint kName = 1;
    glBindTexture(GL_TEXTURE_2D, kName);
    // The default filter needs mipmaps. Only level 0 is uploaded, so the texture would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, iSide, iSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const EGLImageKHR hImage = eglCreateImageKHR(m_hDisplay, m_hContext, EGL_GL_TEXTURE_2D_KHR,
                                                 reinterpret_cast<EGLClientBuffer>(kName), nullptr);
    ASSERT_NE(hImage, EGL_NO_IMAGE_KHR);
    // The upload must be finished here, since the acquire is given no event to wait for.
    glFinish();
    EXPECT_EQ(AcquireAndRead<uint32_t>(hImage, iSide, iSide), texels);
}

// The larger one is compressed.
INSTANTIATE_TEST_SUITE_P(Sides, TextureInCL, testing::Values(4, 32));

TEST_F(EGLImageInCL, PaddedTwoByteImageKeepsItsStride)
{
    // A row has 4 bytes of pixels in a stride of 64, so two rows take the 128 bytes allocated
    // below.
    const EGLImageSourceInfo sDesc{
        .uWidth = 2, .uHeight = 2, .ePixelFormat = PixelFormat::B5G6R5, .uStrideInBytes = 64};
    EGLImageSourceInfo* psImage = sim::CreateImage(Screen(), sDesc, 128);
    const std::span<uint8_t> memory = sim::ImageMemory(*psImage);
    memory[2] = 1;
    // This is the high byte of the second texel in the second row, hence 0x200. A reader that took
    // the rows as packed would look for it at byte 7 and find 0.
    memory[64 + 3] = 2;
    EXPECT_THAT(AcquireAndRead<uint16_t>(psImage, 2, 2), testing::ElementsAre(0, 1, 0, 0x200));
    // The CL image is still alive here and has to hold a use of its own beside the creator's.
    EXPECT_EQ(sim::ImageUseCount(psImage), 2u);
}

} // namespace
