// The GL context. It belongs to the thread that holds it current and takes no lock; only psSharedState and the resource
// manager lead to data that other contexts reach. EGL may call on it from another thread (an image of one of its
// textures, the end of a binding that it made), which then leaves its frames, control stream and pool buffers alone.
#pragma once

#include "common/services/circular_buffer.h"
#include "common/services/rm_types.h"
#include "common/services/tls.h"
#include "gles1/context/app_hints.h"
#include "gles1/context/dirty_flags.h"
#include "gles1/context/enables.h"
#include "gles1/context/fbc.h"
#include "gles1/context/fragment_state.h"
#include "gles1/context/lighting.h"
#include "gles1/context/raster_state.h"
#include "gles1/context/shared_state.h"
#include "gles1/context/tex_env.h"
#include "gles1/context/transform.h"
#include "gles1/context/vertex_array.h"
#include "gles1/context/viewport.h"
#include "gles1/draw/draw_state.h"
#include "gles1/draw/framebuffer_state.h"
#include "gles1/ffgen/program_state.h"
#include "gles1/texture/texture_state.h"
#include "platform/gles_interface.h"
#include "platform/services/memory.h"
#include "platform/window_system.h"

#include <atomic>
#include <string>
#include <type_traits>

// How buffer objects are cached, from the hint UseCacheCoherentMemoryType.
struct BufferMemoryType {
    bool bFlushAfterWrite = false;
    MemAllocFlags uFlags = MemAlloc::GpuCacheIncoherent;
};

struct GLES1Context : RMClientState {
    GLenum eError = GL_NO_ERROR;
    DirtyFlags uDirtyFlags = kAllDirtyFlags;
    EmitFlags uEmitDirtyFlags = kAllEmitFlags;

    // What the state calls set.
    Flags<Enable> uEnables;
    Flags<TnLEnable> uTnLEnables;
    Flags<MiscEnable> uMiscEnables = MiscEnable::Dither | MiscEnable::Multisample;
    ColourState sColour;
    DepthState sDepth;
    StencilState sStencil;
    MultisampleState sMultisample;
    ScissorState sScissor;
    ViewportState sViewport;
    PolygonState sPolygon;
    LineState sLine;
    PointState sPoint;
    FogState sFog;
    LightingState sLighting;
    TransformState sTransform;
    uint32_t uActiveTexture = 0;
    std::array<TexEnvUnit, kMaxTextureUnits> asTexEnv;
    VertexArrayState sArrays;
    PixelStoreState sPixelStore;
    HintState sHints;

    ProgramState sProgram;
    DrawState sDraw;
    FramebufferState sFramebuffer;
    TextureState sTexture;

    // The draw target. The parameters are the bound framebuffer's and never null; the other two can be.
    DrawableParams* psDrawParams = nullptr;
    DrawableParams* psReadParams = nullptr;
    const FramebufferConfig* psFramebufferConfig = nullptr;
    RenderSurface* psRenderSurface = nullptr;
    uint32_t uLastSurfaceID = 0;
    bool bViewportCoversDrawable = false;
    bool bScissorCoversDrawable = false;
    bool bScissorChanged = false;
    bool bHasBeenCurrent = false;
    std::atomic<bool> bCurrent = false; // on some thread; written only by the thread that makes it current or not

    uint32_t uFrameNum = 0;
    bool bFrameNumPending = false; // A window was rendered in mid-frame, so the next swap counts the frame.
    uint32_t uGhostedBOBytes = 0;

    // The pool buffers in it are the current surface's.
    CBufArray apsBuffers{};
    FBCDescriptorList sFBCDescriptors;

    // Fixed at creation.
    ContextSharedState* psSharedState = nullptr;
    ZOLSRV_EVENT hGlobalEvent = nullptr;
    TYXRenderContext* hRenderContext = nullptr;
    ZOLSRV_CACHE_BATCH hCacheOpBatch = nullptr;
    BufferMemoryType sBufferMemoryType;
    GLES1AppHints sAppHints;
    GLESContextAttributes sAttributes{};
    std::string extensions;
};

inline GLES1Context* CurrentContext()
{
    return static_cast<GLES1Context*>(g_tlsBlock.pvCurrentContext);
}

// Whether the context is current on a thread other than the calling one. Only the thread that has it current opens,
// kicks and closes its frames; a context that is current nowhere has none open, as letting go of a surface flushes it.
inline bool IsCurrentElsewhere(const GLES1Context& gc)
{
    return CurrentContext() != &gc && gc.bCurrent.load(std::memory_order_acquire);
}

// For the resource manager's callbacks.
inline GLES1Context& AsContext(RMClientState& client)
{
    return static_cast<GLES1Context&>(client);
}

// The first error stays until glGetError takes it.
inline void SetError(GLES1Context& gc, GLenum eError)
{
    if (gc.eError == GL_NO_ERROR)
        gc.eError = eError;
}

// A value that is already there dirties nothing, so the next draw can skip validation.
template <typename T>
void UpdateState(GLES1Context& gc, T& state, const std::type_identity_t<T>& value, DirtyFlags uDirty)
{
    if (state == value)
        return;
    state = value;
    gc.uDirtyFlags |= uDirty;
}

inline void InitResource(const GLES1Context& gc, RMResource& sResource, ResourceSubKind eSubKind, GLuint uName = 0)
{
    sResource.eKind = ResourceKind::Context;
    sResource.eSubKind = eSubKind;
    sResource.uOwner = uName;
    sResource.uOwnerId = sResource.uId = gc.uClientId;
}

inline NamesArray& SharedNames(const GLES1Context& gc, NameType eType)
{
    return gc.psSharedState->Names(eType);
}

// All zero until a usable drawable has been current.
inline const FramebufferConfig& CurrentFramebufferConfig(const GLES1Context& gc)
{
    static constexpr FramebufferConfig kNone{};
    return gc.psFramebufferConfig ? *gc.psFramebufferConfig : kNone;
}

inline uint32_t MaxStencilValue(const GLES1Context& gc)
{
    return (1u << CurrentFramebufferConfig(gc).uStencilBits) - 1;
}

// The callback for KEGLGetPoolBuffers. It describes the calling thread's context, and writes nothing without one.
void FillMemEventInfo(MemEventInfo* psInfo);
