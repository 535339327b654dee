// Built from source, as a SPIR 1.2 binary by clang, and written out in spir_kernels.ll as the standard's own
// compilers make such a binary. Each of the three must run alike and describe its arguments alike.
constant sampler_t edge = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

float red(read_only image1d_array_t image, sampler_t sampler, float2 at)
{
    return read_imagef(image, sampler, at).x;
}

kernel __attribute__((reqd_work_group_size(4, 1, 1))) void k(global int* out, local int* scratch,
                                                             constant int* table, read_only image1d_array_t image,
                                                             sampler_t sampler, int count, global const int* in)
{
    const size_t i = get_global_id(0);
    event_t copied = async_work_group_copy(scratch, in, 4, 0);
    wait_group_events(1, &copied);
    prefetch(in, 8);
    const int2 pair = vload2(i, in);
    out[i] = pair.x + pair.y + scratch[3 - i] + table[i] + count;
    atomic_add(&out[4], (int)i + 1);
    out[5 + i] = (int)red(image, sampler, (float2)(i - 0.5f, 1));
    out[9 + i] = (int)red(image, edge, (float2)(2 * i + 0.5f, 0));
    if (i == 0)
        out[13] = get_image_width(image);
}

// Writes the two texels in the opposite order.
kernel void w(write_only image2d_t image, global const float4* in, local float4* staged)
{
    const int i = get_global_id(0);
    event_t copied = async_work_group_copy(staged, in, 2, 0);
    wait_group_events(1, &copied);
    write_imagef(image, (int2)(i, 0), staged[1 - i]);
}

// Widens each work-item's aligned group of four halves, three as a vector and the fourth alone. The standard's form
// reads the fourth with vloada_half, which OpenCL C no longer declares; vload_half reads it alike.
kernel void h(global const half* p, global float3* f)
{
    const size_t i = get_global_id(0);
    f[i] = vloada_half3(i, p);
    ((global float*)f)[4 * i + 3] = vload_half(4 * i + 3, p);
}
