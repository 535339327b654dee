// The EGL that drives the GL library: every entry point of EGL 1.4, with the attributes and errors that it documents.
#include "tests/gles1/context/queries.h"

#include <functional>
#include <optional>

namespace {

using EGL = GLTest;

// A call that fails leaves its EGL error; one that succeeds leaves EGL_SUCCESS.
EGLint ErrorOf(bool bSucceeded)
{
    // eglGetError resets the error as it reads it, so the value is fetched once and kept for both
    // the check and the caller.
    const EGLint eError = eglGetError();
    // Comparing two truths catches both mismatches: a success that leaves an error behind, and a
    // failure that leaves EGL_SUCCESS.
    EXPECT_EQ(bSucceeded, eError == EGL_SUCCESS) << std::hex << eError;
    return eError;
}

// Returns the first config that eglChooseConfig sorts to the front for the wanted name and value
// pairs. Callers pass the pairs without a terminator.
EGLConfig ConfigWith(EGLDisplay hDisplay, std::initializer_list<EGLint> wanted)
{
    std::vector<EGLint> attributes(wanted);
    attributes.push_back(EGL_NONE);
    EGLConfig hConfig = nullptr;
    EGLint iCount = 0;
    EXPECT_TRUE(eglChooseConfig(hDisplay, attributes.data(), &hConfig, 1, &iCount));
    // A list that matches nothing still lets the call succeed, with a count of 0. The array has
    // room for one config, so a count of 1 means that at least one matched.
    EXPECT_EQ(iCount, 1);
    return hConfig;
}

// Reads one attribute and expects the query to succeed. The value starts as a marker, so a query
// that succeeds without writing anything returns 0x7EADBEEF, which the test of window and pbuffer
// attributes relies on.
EGLint SurfaceValue(EGLDisplay hDisplay, EGLSurface hSurface, EGLint eAttribute)
{
    EGLint iValue = 0x7EADBEEF;
    EXPECT_TRUE(eglQuerySurface(hDisplay, hSurface, eAttribute, &iValue)) << std::hex << eAttribute;
    return iValue;
}

// Creates one surface for each row, compares the error, and for a surface that was made reads each
// attribute back. A row that is refused must yield EGL_NO_SURFACE along with its error.
TEST_F(EGL, SurfaceAttributesAreTakenOrRefusedAsDocumented)
{
    enum class Kind { Window, Pbuffer };
    struct Row {
        Kind eKind;
        std::vector<EGLint> attributes; // name, value; each value taken is read back, a true one as EGL_TRUE
        EGLint eError;
        // Picks the config that binds as an RGB texture instead of the fixture's. The same texture
        // format is taken with one config and refused with the other: EGL_TEXTURE_RGB succeeds
        // with this set and gives EGL_BAD_ATTRIBUTE without it, and EGL_TEXTURE_RGBA does the
        // reverse.
        bool bRGBConfig = false;
    };
    // The error depends on what is wrong with a value. One that EGL defines but the surface cannot
    // have, such as a linear colour space, gives EGL_BAD_MATCH, while 0x1234 in its place gives
    // EGL_BAD_ATTRIBUTE. A texture format and target must be given together or both be
    // EGL_NO_TEXTURE, so either one alone is a mismatch.
    const Row rows[] = {
        {Kind::Pbuffer, {EGL_MIPMAP_TEXTURE, EGL_FALSE}, EGL_SUCCESS},
        {Kind::Pbuffer,
         {EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_sRGB, EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_NONPRE},
         EGL_SUCCESS},
        {Kind::Pbuffer, {EGL_LARGEST_PBUFFER, -5}, EGL_SUCCESS},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D}, EGL_SUCCESS},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D}, EGL_SUCCESS, true},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, EGL_NO_TEXTURE, EGL_TEXTURE_TARGET, EGL_NO_TEXTURE}, EGL_SUCCESS},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA}, EGL_BAD_MATCH},
        {Kind::Pbuffer, {EGL_TEXTURE_TARGET, EGL_TEXTURE_2D}, EGL_BAD_MATCH},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, 0x1234, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D}, EGL_BAD_ATTRIBUTE},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET, 0x1234}, EGL_BAD_ATTRIBUTE},
        {Kind::Pbuffer, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D}, EGL_BAD_ATTRIBUTE},
        {Kind::Pbuffer,
         {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D},
         EGL_BAD_ATTRIBUTE,
         true},
        // The GL library binds a drawable as a single level.
        {Kind::Pbuffer,
         {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA, EGL_TEXTURE_TARGET, EGL_TEXTURE_2D, EGL_MIPMAP_TEXTURE, EGL_TRUE},
         EGL_BAD_ALLOC},
        {Kind::Pbuffer, {EGL_MIPMAP_TEXTURE, 2}, EGL_BAD_ATTRIBUTE},
        {Kind::Pbuffer, {EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_LINEAR}, EGL_BAD_MATCH},
        {Kind::Pbuffer, {EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE}, EGL_BAD_MATCH},
        {Kind::Pbuffer, {EGL_VG_COLORSPACE, 0x1234}, EGL_BAD_ATTRIBUTE},
        {Kind::Pbuffer, {EGL_RENDER_BUFFER, EGL_BACK_BUFFER}, EGL_BAD_ATTRIBUTE},
        {Kind::Pbuffer, {EGL_WIDTH, -1}, EGL_BAD_PARAMETER},
        {Kind::Window, {EGL_RENDER_BUFFER, EGL_SINGLE_BUFFER, EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_sRGB}, EGL_SUCCESS},
        {Kind::Window, {EGL_RENDER_BUFFER, EGL_BACK_BUFFER}, EGL_SUCCESS},
        {Kind::Window, {EGL_RENDER_BUFFER, 0x1234}, EGL_BAD_ATTRIBUTE},
        {Kind::Window, {EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE}, EGL_BAD_MATCH},
        {Kind::Window, {EGL_TEXTURE_FORMAT, EGL_NO_TEXTURE}, EGL_BAD_ATTRIBUTE},
    };

    const EGLConfig hRGBConfig = ConfigWith(m_hDisplay, {EGL_BIND_TO_TEXTURE_RGB, EGL_TRUE});
    const sim::DrawableDesc sWindow{};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.attributes));
        std::vector<EGLint> attributes = row.attributes;
        // The terminator goes onto a copy, so that row.attributes keeps whole pairs for the loop
        // that reads them back.
        attributes.push_back(EGL_NONE);
        const EGLConfig hConfig = row.bRGBConfig ? hRGBConfig : m_hConfig;
        const EGLSurface hSurface =
            row.eKind == Kind::Window
                ? eglCreateWindowSurface(m_hDisplay, hConfig, sim::NativeWindow(sWindow), attributes.data())
                : eglCreatePbufferSurface(m_hDisplay, hConfig, attributes.data());
        // The error has to be fetched before any other EGL call, because each call replaces it.
        EXPECT_EQ(ErrorOf(hSurface != EGL_NO_SURFACE), row.eError);
        if (hSurface == EGL_NO_SURFACE)
            continue;
        // Names sit at even indices and their values just after them, hence the step of two.
        for (size_t i = 0; i < row.attributes.size(); i += 2) {
            const EGLint iValue = row.attributes[i + 1];
            // EGL_LARGEST_PBUFFER is a boolean that takes any number: the row that passes -5 reads
            // back 1. Other attributes come back exactly as they were given.
            EXPECT_EQ(SurfaceValue(m_hDisplay, hSurface, row.attributes[i]),
                      row.attributes[i] == EGL_LARGEST_PBUFFER ? EGLint{iValue != 0} : iValue);
        }
        EXPECT_TRUE(eglDestroySurface(m_hDisplay, hSurface));
    }
}

// Queries the fixture's window and a pbuffer against the same table, one column for each. A
// pbuffer attribute asked of a window is no error, but the output keeps what it held before the
// call.
TEST_F(EGL, EverySurfaceAttributeCanBeQueriedAndThoseOfPbuffersLeaveAWindowsValueAlone)
{
    // Must equal the value that SurfaceValue starts from, or the untouched rows would fail for a
    // window that behaves correctly.
    constexpr EGLint kUntouched = 0x7EADBEEF;
    struct Row {
        EGLint eAttribute;
        EGLint iWindow;
        EGLint iPbuffer;
    };
    const Row rows[] = {
        {EGL_WIDTH, 64, 5},
        {EGL_HEIGHT, 64, 3},
        {EGL_HORIZONTAL_RESOLUTION, EGL_UNKNOWN, EGL_UNKNOWN},
        {EGL_VERTICAL_RESOLUTION, EGL_UNKNOWN, EGL_UNKNOWN},
        {EGL_PIXEL_ASPECT_RATIO, EGL_UNKNOWN, EGL_UNKNOWN},
        {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_BACK_BUFFER},
        {EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED, EGL_BUFFER_PRESERVED},
        {EGL_MULTISAMPLE_RESOLVE, EGL_MULTISAMPLE_RESOLVE_DEFAULT, EGL_MULTISAMPLE_RESOLVE_DEFAULT},
        {EGL_VG_COLORSPACE, EGL_VG_COLORSPACE_sRGB, EGL_VG_COLORSPACE_sRGB},
        {EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_NONPRE, EGL_VG_ALPHA_FORMAT_NONPRE},
        {EGL_LARGEST_PBUFFER, kUntouched, EGL_FALSE},
        {EGL_TEXTURE_FORMAT, kUntouched, EGL_TEXTURE_RGBA},
        {EGL_TEXTURE_TARGET, kUntouched, EGL_TEXTURE_2D},
        {EGL_MIPMAP_TEXTURE, kUntouched, EGL_FALSE},
        {EGL_MIPMAP_LEVEL, kUntouched, 0},
    };
    // The sides differ from each other and from the window's 64, so a width and height that were
    // swapped, or taken from the wrong surface, would show.
    const EGLSurface hPbuffer = CreatePbuffer(5, 3);
    // The id is compared outside the table because it is known only at run time, and both surfaces
    // share the fixture's config.
    EGLint iConfigId = 0;
    ASSERT_TRUE(eglGetConfigAttrib(m_hDisplay, m_hConfig, EGL_CONFIG_ID, &iConfigId));
    for (const EGLSurface hSurface : {m_hSurface, hPbuffer}) {
        EXPECT_EQ(SurfaceValue(m_hDisplay, hSurface, EGL_CONFIG_ID), iConfigId);
        for (const auto& [eAttribute, iWindow, iPbuffer] : rows)
            EXPECT_EQ(SurfaceValue(m_hDisplay, hSurface, eAttribute), hSurface == m_hSurface ? iWindow : iPbuffer)
                << std::hex << eAttribute;
    }
    // EGL_SURFACE_TYPE belongs to configs, so asking a surface for it is refused although the name
    // is a real EGL attribute.
    EGLint iValue = 0;
    EXPECT_FALSE(eglQuerySurface(m_hDisplay, m_hSurface, EGL_SURFACE_TYPE, &iValue));
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
}

// Sets attributes on one pbuffer, row after row, and reads each back. A value that is taken must
// be returned by the next query, and one that is refused must leave the old value in place.
TEST_F(EGL, SurfaceAttribSetsWhatTheConfigAllows)
{
    struct Row {
        EGLint eAttribute;
        EGLint iValue;
        EGLint eError;
    };
    // The order matters. A pbuffer starts with EGL_BUFFER_PRESERVED, and the second row changes it
    // to EGL_BUFFER_DESTROYED, so the later refused request for EGL_BUFFER_PRESERVED can be seen
    // to change nothing.
    const Row rows[] = {
        {EGL_MIPMAP_LEVEL, 2, EGL_SUCCESS},
        {EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED, EGL_SUCCESS},
        {EGL_MULTISAMPLE_RESOLVE, EGL_MULTISAMPLE_RESOLVE_DEFAULT, EGL_SUCCESS},
        // No config has the bits that allow these.
        {EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED, EGL_BAD_MATCH},
        {EGL_MULTISAMPLE_RESOLVE, EGL_MULTISAMPLE_RESOLVE_BOX, EGL_BAD_MATCH},
        {EGL_SWAP_BEHAVIOR, 0x1234, EGL_BAD_PARAMETER},
        {EGL_MULTISAMPLE_RESOLVE, 0x1234, EGL_BAD_PARAMETER},
        {EGL_WIDTH, 8, EGL_BAD_ATTRIBUTE},
    };
    const EGLSurface hPbuffer = CreatePbuffer(4, 4);
    for (const auto& [eAttribute, iValue, eError] : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << eAttribute << " " << iValue);
        // Taken before the call as the expected value for a refusal: EGL_WIDTH reads 4 here, the
        // request for 8 fails, and it must read 4 again.
        const EGLint iBefore = SurfaceValue(m_hDisplay, hPbuffer, eAttribute);
        EXPECT_EQ(ErrorOf(eglSurfaceAttrib(m_hDisplay, hPbuffer, eAttribute, iValue)), eError);
        EXPECT_EQ(SurfaceValue(m_hDisplay, hPbuffer, eAttribute), eError == EGL_SUCCESS ? iValue : iBefore);
    }
    // A context handle is a live EGL object but no surface, so the handle's kind has to be checked
    // and not just whether it exists.
    EXPECT_FALSE(eglSurfaceAttrib(m_hDisplay, m_hContext, EGL_MIPMAP_LEVEL, 0));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
}

// Walks every config for each attribute: the query must succeed, match the fixed value if the row
// has one, and lead eglChooseConfig back to the same config.
TEST_F(EGL, EveryConfigAttributeCanBeQueriedAndChosenBy)
{
    struct Row {
        EGLint eAttribute;
        std::optional<EGLint> iValue; // the same in every config
    };
    // Rows with empty braces differ between configs or have no value fixed here. They are still
    // queried and used for choosing.
    const Row rows[] = {
        {EGL_BUFFER_SIZE, {}},
        {EGL_RED_SIZE, {}},
        {EGL_GREEN_SIZE, {}},
        {EGL_BLUE_SIZE, {}},
        {EGL_ALPHA_SIZE, {}},
        {EGL_DEPTH_SIZE, {}},
        {EGL_STENCIL_SIZE, {}},
        {EGL_CONFIG_ID, {}},
        {EGL_BIND_TO_TEXTURE_RGB, {}},
        {EGL_BIND_TO_TEXTURE_RGBA, {}},
        {EGL_LUMINANCE_SIZE, 0},
        {EGL_ALPHA_MASK_SIZE, 0},
        {EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER},
        {EGL_CONFIG_CAVEAT, EGL_NONE},
        {EGL_CONFORMANT, EGL_OPENGL_ES_BIT},
        {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT},
        {EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PBUFFER_BIT},
        {EGL_LEVEL, 0},
        {EGL_MAX_PBUFFER_WIDTH, {}},
        {EGL_MAX_PBUFFER_HEIGHT, {}},
        {EGL_MAX_PBUFFER_PIXELS, {}},
        {EGL_MIN_SWAP_INTERVAL, 0},
        {EGL_MAX_SWAP_INTERVAL, 1},
        {EGL_NATIVE_RENDERABLE, EGL_FALSE},
        {EGL_NATIVE_VISUAL_ID, 0},
        {EGL_NATIVE_VISUAL_TYPE, EGL_NONE},
        {EGL_SAMPLE_BUFFERS, 0},
        {EGL_SAMPLES, 0},
        {EGL_TRANSPARENT_TYPE, EGL_NONE},
        {EGL_TRANSPARENT_RED_VALUE, 0},
        {EGL_TRANSPARENT_GREEN_VALUE, 0},
        {EGL_TRANSPARENT_BLUE_VALUE, 0},
    };
    // With no array the call just reports how many configs there are, which sizes the vector for
    // the second call.
    EGLint iConfigs = 0;
    ASSERT_TRUE(eglGetConfigs(m_hDisplay, nullptr, 0, &iConfigs));
    std::vector<EGLConfig> configs(static_cast<size_t>(iConfigs));
    ASSERT_TRUE(eglGetConfigs(m_hDisplay, configs.data(), iConfigs, &iConfigs));

    for (const auto& [eAttribute, iValue] : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << eAttribute);
        for (const EGLConfig hConfig : configs) {
            EGLint iGot = 0x7EADBEEF;
            EXPECT_TRUE(eglGetConfigAttrib(m_hDisplay, hConfig, eAttribute, &iGot));
            // This asks whether the row has a value, not whether the value is nonzero, so rows
            // that expect 0 are compared too.
            if (iValue) {
                EXPECT_EQ(iGot, *iValue);
            }

            // Asking for a config's own value finds it, whichever way the attribute is compared.
            const EGLint aiWanted[] = {eAttribute, iGot, EGL_NONE};
            // There is room for every config. With a shorter array, the one being looked for could
            // match and still be cut off the end of the sorted list.
            std::vector<EGLConfig> chosen(configs.size());
            EGLint iChosen = 0;
            EXPECT_TRUE(eglChooseConfig(m_hDisplay, aiWanted, chosen.data(), iConfigs, &iChosen));
            // Drops the unused null entries, so that the search covers just the handles that were
            // returned.
            chosen.resize(static_cast<size_t>(iChosen));
            EXPECT_THAT(chosen, testing::Contains(hConfig));
        }
    }

    // The swap intervals are compared exactly, and a config id overrules the rest of the list.
    EXPECT_EQ(ErrorOf(eglChooseConfig(m_hDisplay, std::array{EGL_MAX_SWAP_INTERVAL, 2, EGL_NONE}.data(), nullptr, 0,
                                      &iConfigs)),
              EGL_SUCCESS);
    // Every config has a maximum interval of 1, so an exact comparison with 2 finds none. If the
    // value were treated as an upper or lower bound, some requests of this kind would match. An
    // empty result is a success with a count of 0.
    EXPECT_EQ(iConfigs, 0);
    EGLint iId = 0;
    // The last config is used because a choice that ignored the id would be more likely to return
    // the first.
    ASSERT_TRUE(eglGetConfigAttrib(m_hDisplay, configs.back(), EGL_CONFIG_ID, &iId));
    EGLConfig hChosen = nullptr;
    // The red size of 100 would rule out ordinary configs if it were compared. The id comes after
    // it in the list, so its effect cannot depend on being read first.
    EXPECT_TRUE(eglChooseConfig(m_hDisplay, std::array{EGL_RED_SIZE, 100, EGL_CONFIG_ID, iId, EGL_NONE}.data(),
                                &hChosen, 1, &iConfigs));
    EXPECT_EQ(hChosen, configs.back());

    // There are no pixmaps to match.
    EXPECT_FALSE(
        eglChooseConfig(m_hDisplay, std::array{EGL_MATCH_NATIVE_PIXMAP, 1, EGL_NONE}.data(), nullptr, 0, &iConfigs));
    // The attribute itself is known, so the error is about the pixmap handle and not
    // EGL_BAD_ATTRIBUTE.
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP);
}

// Follows EGL_RENDER_BUFFER of one context through several surfaces. The context's answer
// describes the buffer it really draws into at the moment, while the surface's answer repeats what
// was requested at creation.
TEST_F(EGL, ContextIsQueriedForItsConfigAPIVersionAndBuffer)
{
    // Starts from a marker, so a query that reports success but writes nothing fails the
    // comparison that follows.
    const auto value = [&](EGLContext hContext, EGLint eAttribute) {
        EGLint iValue = 0x7EADBEEF;
        EXPECT_TRUE(eglQueryContext(m_hDisplay, hContext, eAttribute, &iValue)) << std::hex << eAttribute;
        return iValue;
    };
    EGLint iConfigId = 0;
    ASSERT_TRUE(eglGetConfigAttrib(m_hDisplay, m_hConfig, EGL_CONFIG_ID, &iConfigId));
    EXPECT_EQ(value(m_hContext, EGL_CONFIG_ID), iConfigId);
    EXPECT_EQ(value(m_hContext, EGL_CONTEXT_CLIENT_TYPE), EGL_OPENGL_ES_API);
    EXPECT_EQ(value(m_hContext, EGL_CONTEXT_CLIENT_VERSION), 1);
    EXPECT_EQ(value(m_hContext, EGL_RENDER_BUFFER), EGL_BACK_BUFFER);

    // A window asked to be single-buffered still renders into a buffer that a swap presents.
    const sim::DrawableDesc sWindow{};
    const EGLint aiSingle[] = {EGL_RENDER_BUFFER, EGL_SINGLE_BUFFER, EGL_NONE};
    const EGLSurface hSingle = eglCreateWindowSurface(m_hDisplay, m_hConfig, sim::NativeWindow(sWindow), aiSingle);
    MakeCurrent(m_hContext, hSingle);
    EXPECT_EQ(value(m_hContext, EGL_RENDER_BUFFER), EGL_BACK_BUFFER);
    // The same attribute gives two answers here: EGL_BACK_BUFFER from the context just above, and
    // EGL_SINGLE_BUFFER from the surface.
    EXPECT_EQ(SurfaceValue(m_hDisplay, hSingle, EGL_RENDER_BUFFER), EGL_SINGLE_BUFFER);
    MakeCurrent(m_hContext, CreatePbuffer(2, 2));
    EXPECT_EQ(value(m_hContext, EGL_RENDER_BUFFER), EGL_BACK_BUFFER);
    // The new context is not made current, so it has no buffer to report and answers EGL_NONE.
    const EGLContext hOther = CreateContext();
    EXPECT_EQ(value(hOther, EGL_RENDER_BUFFER), EGL_NONE);
    eglReleaseThread();
    // Releasing the thread leaves this context without a surface. It still exists and can be
    // queried, but its buffer goes from EGL_BACK_BUFFER to EGL_NONE.
    EXPECT_EQ(value(m_hContext, EGL_RENDER_BUFFER), EGL_NONE);

    EGLint iValue = 0;
    EXPECT_FALSE(eglQueryContext(m_hDisplay, m_hContext, EGL_WIDTH, &iValue));
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    // A surface handle where a context belongs is refused for its kind, even though the attribute
    // is valid for both.
    EXPECT_FALSE(eglQueryContext(m_hDisplay, m_hSurface, EGL_CONFIG_ID, &iValue));
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
}

// The stand-in window system has neither pixmaps nor OpenVG images.
TEST_F(EGL, PixmapsAndClientBuffersAreRefusedWithTheirDocumentedErrors)
{
    const auto hPixmap = EGLNativePixmapType{};
    EXPECT_EQ(eglCreatePixmapSurface(m_hDisplay, m_hConfig, hPixmap, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    // With no config the answer changes from EGL_BAD_MATCH to EGL_BAD_CONFIG, so the config is
    // checked ahead of what it supports.
    EXPECT_EQ(eglCreatePixmapSurface(m_hDisplay, nullptr, hPixmap, nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
    EXPECT_EQ(eglCreatePbufferFromClientBuffer(m_hDisplay, EGL_OPENVG_IMAGE, nullptr, m_hConfig, nullptr),
              EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    // The next three calls pass the same unusable pixmap and show the order of the checks: display
    // first, then surface, then pixmap. The pixmap is reported here because the other two
    // arguments are valid.
    EXPECT_FALSE(eglCopyBuffers(m_hDisplay, m_hSurface, hPixmap));
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP);
    EXPECT_FALSE(eglCopyBuffers(m_hDisplay, m_hContext, hPixmap));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_FALSE(eglCopyBuffers(nullptr, m_hSurface, hPixmap));
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
}

// Shows that a clear stays with the context until something submits it, and that eglWaitGL both
// submits the work and waits until it has reached the window's buffer.
TEST_F(EGL, WaitingForGLFinishesItsRendering)
{
    ClearTo(kGreen);
    // Without this check the test would also pass if the clear were drawn at once, and eglWaitGL
    // would prove nothing.
    EXPECT_NE(PresentedPixel(1, 1), kGreen);
    EXPECT_TRUE(eglWaitGL());
    EXPECT_EQ(PresentedPixel(1, 1), kGreen);

    EXPECT_TRUE(eglWaitNative(EGL_CORE_NATIVE_ENGINE));
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    // An engine that EGL does not know is an error even though there is nothing to wait for. Other
    // tests use this call to leave an error on purpose.
    EXPECT_FALSE(eglWaitNative(0x1234));
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

// Each call sets the thread's error, so one that succeeds after a failure answers EGL_SUCCESS to eglGetError.
TEST_F(EGL, EveryCallThatSucceedsClearsTheErrorOfTheCallBefore)
{
    // Each entry returns whether its call gave the expected result, so the loop can treat calls
    // that return handles, pointers and booleans alike. The lambdas that capture this compare with
    // the fixture's objects, which must still be current.
    const std::pair<const char*, std::function<bool()>> kCalls[] = {
        {"eglWaitGL", [] { return eglWaitGL() == EGL_TRUE; }},
        {"eglWaitClient", [] { return eglWaitClient() == EGL_TRUE; }},
        {"eglWaitNative", [] { return eglWaitNative(EGL_CORE_NATIVE_ENGINE) == EGL_TRUE; }},
        {"eglGetCurrentContext", [this] { return eglGetCurrentContext() == m_hContext; }},
        {"eglGetCurrentDisplay", [this] { return eglGetCurrentDisplay() == m_hDisplay; }},
        {"eglGetCurrentSurface", [this] { return eglGetCurrentSurface(EGL_DRAW) == m_hSurface; }},
        {"eglGetDisplay", [this] { return eglGetDisplay(EGL_DEFAULT_DISPLAY) == m_hDisplay; }},
        {"eglQueryAPI", [] { return eglQueryAPI() == EGL_OPENGL_ES_API; }},
        {"eglGetProcAddress", [] { return eglGetProcAddress("eglCreateImageKHR") != nullptr; }},
        {"eglBindAPI", [] { return eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE; }},
        {"eglSwapInterval", [this] { return eglSwapInterval(m_hDisplay, 1) == EGL_TRUE; }},
        {"eglQueryString", [this] { return eglQueryString(m_hDisplay, EGL_VERSION) != nullptr; }},
    };
    for (const auto& [pszName, call] : kCalls) {
        // Plants EGL_BAD_PARAMETER before every call. If this were to succeed there would be no
        // old error to clear, so the test stops instead of going on.
        ASSERT_FALSE(eglWaitNative(0x1234));
        EXPECT_TRUE(call()) << pszName;
        EXPECT_EQ(eglGetError(), EGL_SUCCESS) << pszName;
    }
}

// EGL makes a pbuffer of 0 x 0 by default, and documents no error for making one current. The GL library cannot draw
// into a drawable without pixels, so it draws into framebuffer objects only.
TEST_F(EGL, EmptyPbufferCanBeCurrentWithFramebufferObjectsToDrawInto)
{
    // Without an attribute list the width and height take their default of 0.
    const EGLSurface hEmpty = eglCreatePbufferSurface(m_hDisplay, m_hConfig, nullptr);
    ASSERT_NE(hEmpty, EGL_NO_SURFACE);
    EXPECT_EQ(SurfaceValue(m_hDisplay, hEmpty, EGL_WIDTH), 0);
    EXPECT_EQ(SurfaceValue(m_hDisplay, hEmpty, EGL_HEIGHT), 0);
    // A new context is needed because the fixture's own has already taken its viewport from a 64 x
    // 64 window.
    const EGLContext hContext = CreateContext();
    ASSERT_TRUE(eglMakeCurrent(m_hDisplay, hEmpty, hEmpty, hContext)) << std::hex << eglGetError();
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), hEmpty);
    EXPECT_EQ(GetFloats<4>(GL_VIEWPORT), (std::array<float, 4>{0, 0, 0, 0}));
    // Drawing into the empty surface is a GL error and not a crash or a silent success.
    // Framebuffer 0 is bound at this point.
    EXPECT_GL_ERROR(ClearTo(kRed), GL_INVALID_FRAMEBUFFER_OPERATION_OES);

    GLuint uRenderbuffer = 0, uFramebuffer = 0;
    glGenRenderbuffersOES(1, &uRenderbuffer);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, uRenderbuffer);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 4, 4);
    glGenFramebuffersOES(1, &uFramebuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, uFramebuffer);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, uRenderbuffer);
    // The viewport came from the surface as 0 x 0, and binding a framebuffer object does not
    // change it, so without this call the rectangle would cover no pixels.
    glViewport(0, 0, 4, 4);
    ClearTo(kRed);
    // From -1 to 0 on both axes is the lower left quarter, which is pixels 0 and 1 each way out of
    // 4. Pixel (0, 0) therefore turns white and (3, 3) keeps the red of the clear.
    DrawRect(-1, -1, 0, 0);
    EXPECT_EQ(ReadPixel(0, 0), kWhite);
    EXPECT_EQ(ReadPixel(3, 3), kRed);
    // There is nothing to present, but swapping and waiting must still succeed while the empty
    // surface is current.
    EXPECT_TRUE(eglSwapBuffers(m_hDisplay, hEmpty));
    EXPECT_TRUE(eglWaitGL());

    // A window made current later draws as usual.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    MakeCurrent(hContext, m_hSurface);
    glViewport(0, 0, 64, 64);
    ClearTo(kBlue);
    // The far corner of the 64 x 64 window lies well outside the 4 x 4 framebuffer used before, so
    // it shows that drawing now reaches the whole window.
    EXPECT_EQ(ReadPixel(63, 63), kBlue);
}

// Presets every output with a value that the call would not produce, then checks that a failing
// call wrote none of them.
TEST_F(EGL, RefusedCallsLeaveTheirOutputsAlone)
{
    EGLConfig ahConfigs[2] = {nullptr, nullptr};
    EGLint iCount = -7;
    // The first pair is valid and the second names a surface attribute, so the list fails partway
    // through, after some of it has been accepted.
    const EGLint aiBadList[] = {EGL_RED_SIZE, 0, EGL_WIDTH, 1, EGL_NONE};
    EXPECT_FALSE(eglChooseConfig(m_hDisplay, aiBadList, ahConfigs, 2, &iCount));
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    EXPECT_EQ(iCount, -7);
    EXPECT_EQ(ahConfigs[0], nullptr);

    // A display that cannot be opened again.
    EXPECT_TRUE(eglTerminate(m_hDisplay));
    // A terminated display keeps a context that is still current on a thread, so the thread lets
    // go of it before the display is opened again.
    eglReleaseThread();
    // Makes one attempt to connect to the device fail. The first eglInitialize meets the failure,
    // and the second goes through.
    sim::FailCall("ZOLSRVConnectionCreateDevice");
    EGLint iMajor = -7, iMinor = -7;
    EXPECT_FALSE(eglInitialize(m_hDisplay, &iMajor, &iMinor));
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    EXPECT_EQ(iMajor, -7);
    EXPECT_EQ(iMinor, -7);
    EXPECT_TRUE(eglInitialize(m_hDisplay, &iMajor, &iMinor));
    // Packs both numbers into one check: major 1 and minor 4 give 14.
    EXPECT_EQ(iMajor * 10 + iMinor, 14);
}

} // namespace
