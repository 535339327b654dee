// Image reads, writes and queries. The runner does the addressing, the filtering and the format conversion.
#include "sim/cvxwriter/builtins/environment.h"

typedef const global struct ImageRegisters* Image;

#define REGISTERS(image) BIT_CAST(Image, image)

static struct ImageAccess Access(Image image, uint sampler, bool integer, uint dimensions, bool layered, float4 coord)
{
    const float layer = __builtin_fminf(__builtin_rintf(coord[dimensions]), image->uArraySize - 1.0f);
    return (struct ImageAccess){*image, sampler, integer, dimensions, layered && layer > 0 ? (uint)layer : 0,
                                {coord.x, coord.y, coord.z}};
}

static struct ImageAccess AtLod(struct ImageAccess access, float lod)
{
    access.eLevelOfDetail = kExplicitLod;
    access.fLod = lod;
    return access;
}

static struct ImageAccess AlongGradients(struct ImageAccess access, float4 dx, float4 dy)
{
    access.eLevelOfDetail = kGradients;
    for (int i = 0; i < 3; ++i) {
        access.afGradientX[i] = dx[i];
        access.afGradientY[i] = dy[i];
    }
    return access;
}

static uint4 Read(struct ImageAccess access)
{
    cvx_environment.pfnReadImage(&access);
    return (uint4)(access.auTexel[0], access.auTexel[1], access.auTexel[2], access.auTexel[3]);
}

static void Write(struct ImageAccess access, uint4 texel)
{
    for (int i = 0; i < 4; ++i)
        access.auTexel[i] = texel[i];
    cvx_environment.pfnWriteImage(&access);
}

#define COORDINATES(T)                                                                                                 \
    HELPER float4 Coord(T c) { return (float4)(c, 0, 0, 0); }                                                          \
    HELPER float4 Coord(T##2 c) { return (float4)(c.x, c.y, 0, 0); }                                                   \
    HELPER float4 Coord(T##4 c) { return (float4)(c.x, c.y, c.z, 0); }
COORDINATES(int)
COORDINATES(float)

// By kind of access: the type of a texel's value in the kernel, whether the runner takes it for integers, and how a
// value becomes the four words of the runner's texel and back. A depth image has one channel.
#define VALUE_f float4
#define VALUE_i int4
#define VALUE_ui uint4
#define VALUE_h half4
#define VALUE_depth float
#define IS_INTEGER_f false
#define IS_INTEGER_i true
#define IS_INTEGER_ui true
#define IS_INTEGER_h false
#define IS_INTEGER_depth false
#define FROM_TEXEL_f(texel) BIT_CAST(float4, texel)
#define FROM_TEXEL_i(texel) BIT_CAST(int4, texel)
#define FROM_TEXEL_ui(texel) (texel)
#define FROM_TEXEL_h(texel) __builtin_convertvector(BIT_CAST(float4, texel), half4)
#define FROM_TEXEL_depth(texel) BIT_CAST(float4, texel).x
#define TO_TEXEL_f(value) BIT_CAST(uint4, value)
#define TO_TEXEL_i(value) BIT_CAST(uint4, value)
#define TO_TEXEL_ui(value) (value)
#define TO_TEXEL_h(value) BIT_CAST(uint4, __builtin_convertvector(value, float4))
#define TO_TEXEL_depth(value) BIT_CAST(uint4, (float4)(value, 0, 0, 0))
#define ACCESS(kind, sampler, dimensions, layered)                                                                     \
    Access(REGISTERS(image), sampler, IS_INTEGER_##kind, dimensions, layered, Coord(c))

#define SAMPLER_ADDRESS (uint)(ulong)BIT_CAST(constant void*, sampler)
#define SAMPLED_READ(kind, suffix, Type, Coordinate, dimensions, layered)                                              \
    BUILTIN VALUE_##kind read_image##suffix(read_only Type image, sampler_t sampler, Coordinate c)                     \
    {                                                                                                                  \
        return FROM_TEXEL_##kind(Read(ACCESS(kind, SAMPLER_ADDRESS, dimensions, layered)));                            \
    }
#define READ(kind, suffix, access, Type, N, dimensions, layered)                                                       \
    BUILTIN VALUE_##kind read_image##suffix(access Type image, int##N c)                                               \
    {                                                                                                                  \
        return FROM_TEXEL_##kind(Read(ACCESS(kind, kNoSampler, dimensions, layered)));                                 \
    }
#define WRITE(kind, suffix, access, Type, N, dimensions, layered)                                                      \
    BUILTIN void write_image##suffix(access Type image, int##N c, VALUE_##kind color)                                  \
    {                                                                                                                  \
        Write(ACCESS(kind, kNoSampler, dimensions, layered), TO_TEXEL_##kind(color));                                  \
    }

#define ACCESSES(kind, suffix, Type, N, dimensions, layered)                                                           \
    SAMPLED_READ(kind, suffix, Type, int##N, dimensions, layered)                                                      \
    SAMPLED_READ(kind, suffix, Type, float##N, dimensions, layered)                                                    \
    READ(kind, suffix, read_only, Type, N, dimensions, layered)                                                        \
    READ(kind, suffix, read_write, Type, N, dimensions, layered)                                                       \
    WRITE(kind, suffix, write_only, Type, N, dimensions, layered)                                                      \
    WRITE(kind, suffix, read_write, Type, N, dimensions, layered)

// The reads of cl_khr_mipmap_image: at a level of detail, or at that of the gradients (of G components) of c.
#define LEVEL_READS(kind, suffix, qualifier, Type, N, G, dimensions, layered)                                          \
    BUILTIN VALUE_##kind read_image##suffix(qualifier Type image, sampler_t sampler, float##N c, float lod)           \
    {                                                                                                                  \
        return FROM_TEXEL_##kind(Read(AtLod(ACCESS(kind, SAMPLER_ADDRESS, dimensions, layered), lod)));               \
    }                                                                                                                  \
    BUILTIN VALUE_##kind read_image##suffix(qualifier Type image, sampler_t sampler, float##N c, float##G dx,         \
                                            float##G dy)                                                               \
    {                                                                                                                  \
        const struct ImageAccess access = ACCESS(kind, SAMPLER_ADDRESS, dimensions, layered);                          \
        return FROM_TEXEL_##kind(Read(AlongGradients(access, Coord(dx), Coord(dy))));                                  \
    }
#define EACH_READABLE(M, kind, suffix, Type, N, G, dimensions, layered)                                                \
    M(kind, suffix, read_only, Type, N, G, dimensions, layered)                                                        \
    M(kind, suffix, read_write, Type, N, G, dimensions, layered)
#define LEVEL_FUNCTIONS(Type, N, G, dimensions, layered)                                                               \
    EACH_READABLE(LEVEL_READS, f, f, Type, N, G, dimensions, layered)                                                  \
    EACH_READABLE(LEVEL_READS, i, i, Type, N, G, dimensions, layered)                                                  \
    EACH_READABLE(LEVEL_READS, ui, ui, Type, N, G, dimensions, layered)                                                \
    EACH_ACCESS_QUALIFIER(LEVEL_COUNT, Type, dimensions)
#define DEPTH_LEVEL_FUNCTIONS(Type, N, layered)                                                                        \
    EACH_READABLE(LEVEL_READS, depth, f, Type, N, 2, 2, layered)                                                       \
    EACH_ACCESS_QUALIFIER(LEVEL_COUNT, Type, 2)
#define LEVEL_COUNT(Type, dimensions)                                                                                  \
    BUILTIN int get_image_num_mip_levels(Type image) { return REGISTERS(image)->uMipLevels; }

#define SIZE(image, axis) (int)cvx_environment.pfnImageSize(REGISTERS(image)->uStateAddress, axis)
#define DIM_1(Type)
#define DIM_2(Type) BUILTIN int2 get_image_dim(Type image) { return (int2)(SIZE(image, 0), SIZE(image, 1)); }
#define DIM_3(Type)                                                                                                    \
    BUILTIN int4 get_image_dim(Type image) { return (int4)(SIZE(image, 0), SIZE(image, 1), SIZE(image, 2), 0); }
#define QUERIES(Type, dimensions)                                                                                      \
    BUILTIN int get_image_width(Type image) { return SIZE(image, 0); }                                                 \
    BUILTIN int get_image_height(Type image) { return SIZE(image, 1); }                                                \
    BUILTIN int get_image_depth(Type image) { return SIZE(image, 2); }                                                 \
    BUILTIN size_t get_image_array_size(Type image) { return REGISTERS(image)->uArraySize; }                           \
    BUILTIN int get_image_channel_data_type(Type image) { return REGISTERS(image)->uDataType; }                        \
    BUILTIN int get_image_channel_order(Type image) { return REGISTERS(image)->uChannelOrder; }                        \
    DIM_##dimensions(Type)

#define EACH_ACCESS_QUALIFIER(M, Type, dimensions)                                                                     \
    M(read_only Type, dimensions) M(write_only Type, dimensions) M(read_write Type, dimensions)
#define IMAGE_FUNCTIONS(Type, N, dimensions, layered)                                                                  \
    ACCESSES(f, f, Type, N, dimensions, layered)                                                                       \
    ACCESSES(i, i, Type, N, dimensions, layered)                                                                       \
    ACCESSES(ui, ui, Type, N, dimensions, layered)                                                                     \
    ACCESSES(h, h, Type, N, dimensions, layered)                                                                       \
    EACH_ACCESS_QUALIFIER(QUERIES, Type, dimensions)
#define DEPTH_IMAGE_FUNCTIONS(Type, N, layered)                                                                        \
    ACCESSES(depth, f, Type, N, 2, layered)                                                                            \
    EACH_ACCESS_QUALIFIER(QUERIES, Type, 2)

IMAGE_FUNCTIONS(image1d_t, , 1, false)
IMAGE_FUNCTIONS(image1d_buffer_t, , 1, false)
IMAGE_FUNCTIONS(image1d_array_t, 2, 1, true)
IMAGE_FUNCTIONS(image2d_t, 2, 2, false)
IMAGE_FUNCTIONS(image2d_array_t, 4, 2, true)
IMAGE_FUNCTIONS(image3d_t, 4, 3, false)
DEPTH_IMAGE_FUNCTIONS(image2d_depth_t, 2, false)
DEPTH_IMAGE_FUNCTIONS(image2d_array_depth_t, 4, true)

LEVEL_FUNCTIONS(image1d_t, , , 1, false)
LEVEL_FUNCTIONS(image1d_array_t, 2, , 1, true)
LEVEL_FUNCTIONS(image2d_t, 2, 2, 2, false)
LEVEL_FUNCTIONS(image2d_array_t, 4, 2, 2, true)
LEVEL_FUNCTIONS(image3d_t, 4, 4, 3, false)
DEPTH_LEVEL_FUNCTIONS(image2d_depth_t, 2, false)
DEPTH_LEVEL_FUNCTIONS(image2d_array_depth_t, 4, true)
