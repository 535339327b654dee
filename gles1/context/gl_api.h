// The API as the library sees it: the Khronos declarations, and the names of the library's own extensions.
//
// A core entry point is defined with NJ_EXPORT and listed in gles1/exports.map. An extension entry point is defined
// without it, takes its C linkage from the prototypes here, and is listed in proc_address.cpp.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif

#include <GLES/gl.h>
#include <GLES/glext.h>

// GL_QAV_texture_compression_zoltc
inline constexpr GLenum GL_COMPRESSED_RGB_ZOLTC_4BPP_QAV = 0x8C00;
inline constexpr GLenum GL_COMPRESSED_RGB_ZOLTC_2BPP_QAV = 0x8C01;
inline constexpr GLenum GL_COMPRESSED_RGBA_ZOLTC_4BPP_QAV = 0x8C02;
inline constexpr GLenum GL_COMPRESSED_RGBA_ZOLTC_2BPP_QAV = 0x8C03;

// GL_EXT_multi_draw_arrays, which the lookup answers with and without the suffix.
extern "C" {
void glMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount);
void glMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices, GLsizei primcount);
}
