/*
 * Checks how callers reach the GL library and what it tells them about itself. Functions are found
 * either as exports of the shared library or through the lookup function in its interface table,
 * and strings come from glGetString. Calls go to the context that is current on the calling
 * thread, so a thread without one gets the table and no GL state.
 */
#include "tests/gles1/context/queries.h"

#include <dlfcn.h>
#include <thread>

namespace {

using Interface = GLTest;
using testing::EndsWith;

std::string GetString(GLenum eName)
{
    return reinterpret_cast<const char*>(glGetString(eName));
}

TEST_F(Interface, ThreadWithoutContextGetsTheTableAndNothingElse)
{
    std::thread([] {
        // This name returns the interface table through the string pointer, hence the cast, and
        // works with no context current.
        const auto* psTable = reinterpret_cast<const GLESInterfaceTable*>(glGetString(0x6500));
        ASSERT_NE(psTable, nullptr);
        EXPECT_EQ(psTable->uVersion, 3u);
        EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
        // A negative width is an error when a context is current. Here there is none to record it,
        // so glGetError below returns 0.
        glLineWidth(-1);
        glEnable(GL_FOG);
        EXPECT_EQ(glGetError(), 0u);
        EXPECT_EQ(GetInteger(GL_MAX_LIGHTS), -1);
    }).join();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(Interface, CoreFunctionsAreExportedAndExtensionsAreLookedUp)
{
    // Finds the library's file from the address of its own table, so dlsym searches the very
    // library that is loaded.
    Dl_info library{};
    ASSERT_TRUE(dladdr(sim::GLESInterface(), &library));
    void* hLibrary = dlopen(library.dli_fname, RTLD_NOW);
    const auto lookUp = sim::GLESInterface()->pfnGetProcAddress;

    for (const char* pszName : {"glClear", "glGetPointerv", "LinuxGetTime"}) {
        EXPECT_NE(dlsym(hLibrary, pszName), nullptr) << pszName;
        EXPECT_EQ(lookUp(pszName), nullptr) << pszName;
    }
    for (const char* pszName : {"glMapBufferOES", "glDrawTexfOES", "glMultiDrawArrays"}) {
        EXPECT_EQ(dlsym(hLibrary, pszName), nullptr) << pszName;
        EXPECT_NE(lookUp(pszName), nullptr) << pszName;
    }
    EXPECT_EQ(reinterpret_cast<void*>(lookUp("glPointSizePointerOES")), dlsym(hLibrary, "glPointSizePointerOES"));
    EXPECT_EQ(lookUp("glMultiDrawElementsEXT"), lookUp("glMultiDrawElements"));
    EXPECT_EQ(lookUp("glMapBuffer"), nullptr);
    dlclose(hLibrary);
}

TEST_F(Interface, NullNameLooksUpNothing)
{
    EXPECT_EQ(sim::GLESInterface()->pfnGetProcAddress(nullptr), nullptr);
    EXPECT_EQ(eglGetProcAddress(nullptr), nullptr);
}

TEST_F(Interface, FirstErrorStaysUntilItIsRead)
{
    sim::CaptureMessages();
    // Leaves GL_INVALID_VALUE. The unknown name that follows is logged, but its error does not
    // replace the first.
    glLineWidth(0);
    EXPECT_EQ(glGetString(GL_FOG), nullptr);
    EXPECT_TRUE(WasLogged("glGetString: Unknown name"));
    EXPECT_EQ(glGetError(), GLenum{GL_INVALID_VALUE});
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(Interface, StringsFollowTheHints)
{
    EXPECT_EQ(GetString(GL_VENDOR), "Solvane");
    EXPECT_EQ(GetString(GL_RENDERER), "Solvane IV-T");
    EXPECT_EQ(GetString(GL_VERSION), "OpenGL ES-CM 1.1");
    EXPECT_EQ(GetString(GL_EXTENSIONS).substr(864),
              "GL_EXT_texture_filter_anisotropic GL_OES_EGL_image_external GL_QAV_texture_compression_zoltc ");
    EXPECT_EQ(GetInteger(GL_NUM_COMPRESSED_TEXTURE_FORMATS), 15);

    // The hints take effect in the context that Start creates, which then lists four formats
    // fewer, 11 instead of 15.
    sim::SetHint("MaxAnisoLevel", 0u);
    sim::SetHint("AllowZOLTC", 0u);
    Start();
    EXPECT_THAT(GetString(GL_EXTENSIONS), EndsWith(" GL_OES_vertex_array_object GL_OES_EGL_image_external "));
    EXPECT_EQ(GetInteger(GL_NUM_COMPRESSED_TEXTURE_FORMATS), 11);
    EXPECT_GL_ERROR(glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 2), GL_INVALID_ENUM);
}

} // namespace
