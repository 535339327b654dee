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

#define IS_INTEGER_float false
#define IS_INTEGER_int true
#define IS_INTEGER_uint true
#define ACCESS(T, sampler, dimensions, layered) Access(REGISTERS(image), sampler, IS_INTEGER_##T, dimensions, layered, Coord(c))

#define SAMPLED_READ(suffix, T, Type, Coordinate, dimensions, layered)                                                 \
    BUILTIN T##4 read_image##suffix(read_only Type image, sampler_t sampler, Coordinate c)                             \
    {                                                                                                                  \
        const uint address = (ulong)BIT_CAST(constant void*, sampler);                                                 \
        return BIT_CAST(T##4, Read(ACCESS(T, address, dimensions, layered)));                                          \
    }
#define READ(suffix, T, access, Type, N, dimensions, layered)                                                          \
    BUILTIN T##4 read_image##suffix(access Type image, int##N c)                                                       \
    {                                                                                                                  \
        return BIT_CAST(T##4, Read(ACCESS(T, kNoSampler, dimensions, layered)));                                       \
    }
#define WRITE(suffix, T, access, Type, N, dimensions, layered)                                                         \
    BUILTIN void write_image##suffix(access Type image, int##N c, T##4 color)                                          \
    {                                                                                                                  \
        Write(ACCESS(T, kNoSampler, dimensions, layered), BIT_CAST(uint4, color));                                     \
    }

#define ACCESSES(suffix, T, Type, N, dimensions, layered)                                                              \
    SAMPLED_READ(suffix, T, Type, int##N, dimensions, layered)                                                         \
    SAMPLED_READ(suffix, T, Type, float##N, dimensions, layered)                                                       \
    READ(suffix, T, read_only, Type, N, dimensions, layered)                                                           \
    READ(suffix, T, read_write, Type, N, dimensions, layered)                                                          \
    WRITE(suffix, T, write_only, Type, N, dimensions, layered)                                                         \
    WRITE(suffix, T, read_write, Type, N, dimensions, layered)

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

#define IMAGE_FUNCTIONS(Type, N, dimensions, layered)                                                                  \
    ACCESSES(f, float, Type, N, dimensions, layered)                                                                   \
    ACCESSES(i, int, Type, N, dimensions, layered)                                                                     \
    ACCESSES(ui, uint, Type, N, dimensions, layered)                                                                   \
    QUERIES(read_only Type, dimensions)                                                                                \
    QUERIES(write_only Type, dimensions)                                                                               \
    QUERIES(read_write Type, dimensions)

IMAGE_FUNCTIONS(image1d_t, , 1, false)
IMAGE_FUNCTIONS(image1d_buffer_t, , 1, false)
IMAGE_FUNCTIONS(image1d_array_t, 2, 1, true)
IMAGE_FUNCTIONS(image2d_t, 2, 2, false)
IMAGE_FUNCTIONS(image2d_array_t, 4, 2, true)
IMAGE_FUNCTIONS(image3d_t, 4, 3, false)
