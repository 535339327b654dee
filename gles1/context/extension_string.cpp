#include "gles1/context/extension_string.h"

#include "gles1/context/context.h"

namespace {

constexpr char kAlwaysPresent[] =
    "GL_OES_byte_coordinates GL_OES_fixed_point GL_OES_single_precision GL_OES_matrix_get GL_OES_read_format "
    "GL_OES_compressed_paletted_texture GL_OES_point_sprite GL_OES_point_size_array GL_OES_matrix_palette "
    "GL_OES_draw_texture GL_OES_query_matrix GL_OES_texture_env_crossbar GL_OES_texture_mirrored_repeat "
    "GL_OES_texture_cube_map GL_OES_blend_subtract GL_OES_blend_func_separate GL_OES_blend_equation_separate "
    "GL_OES_stencil_wrap GL_OES_extended_matrix_palette GL_OES_framebuffer_object GL_OES_rgb8_rgba8 GL_OES_depth24 "
    "GL_OES_stencil8 GL_APPLE_texture_2D_limited_npot GL_EXT_multi_draw_arrays GL_EXT_texture_format_BGRA8888 "
    "GL_QAV_read_format GL_QAV_texture_format_BGRA8888 GL_QAV_vertex_array_object "
    "GL_OES_compressed_ETC1_RGB8_texture GL_OES_EGL_image GL_OES_mapbuffer GL_OES_required_internalformat "
    "GL_OES_texture_npot GL_OES_egl_sync GL_OES_vertex_array_object ";

} // namespace

std::string BuildExtensionString(const GLES1Context& gc)
{
    std::string extensions = kAlwaysPresent;
    if (gc.sAppHints.uMaxAnisoLevel > 1)
        extensions += "GL_EXT_texture_filter_anisotropic ";
    if (gc.sAttributes.bExternalImages)
        extensions += "GL_OES_EGL_image_external ";
    if (gc.sAppHints.bAllowZOLTC)
        extensions += "GL_QAV_texture_compression_zoltc ";
    return extensions;
}
