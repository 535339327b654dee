// The functions of the interface table that belong to the context; platform/gles_interface.h has their contracts.
#pragma once

#include "platform/gles_interface.h"

// Declares the calls through which a GLES1 context is created, made current, flushed, fenced and
// destroyed. Creation hands the context back through a pointer argument and reports success as a
// bool. The flush, release and fence calls take the context by reference, so one must already
// exist.
GLESProc GLESGetProcAddress(const char* pszName);

bool GLESCreateGC(EGLScreenRecord* psScreen, GLES1Context** ppsContext, const GLESContextAttributes* psAttributes,
                  GLES1Context* psShareContext);
bool GLESDestroyGC(GLES1Context* psContext);

MakeCurrentResult GLESMakeCurrentGC(EGLDrawable* psDraw, EGLDrawable* psRead, GLES1Context* psContext,
                                    const FramebufferConfig* psConfig);
void GLESMakeUnCurrentGC();
FlushResult GLESFlushBuffersGC(GLES1Context& gc, RenderSurface* psSurface, bool bFlushOthers, bool bEndOfFrame,
                               bool bWait, ZOLSRV_FENCE* phFence);
void GLESReleaseSurfaceGC(GLES1Context& gc);

bool GLESCreateFenceGC(GLES1Context& gc, RMTask** ppsSync, ZOLSRV_FENCE* phFence, bool bWithSync);
bool GLESWaitFenceGC(GLES1Context& gc, RMTask* psSync, ZOLSRV_FENCE hFence);
