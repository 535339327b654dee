// Kernels read this after clang's header: what clang's own declarations of the device's extensions need, and the
// built-in functions of those extensions that it does not declare.
#if defined(cl_khr_subgroups) && __OPENCL_C_VERSION__ < 200
// Clang declares both sub_group_barrier overloads at every version, and fails on the second one's scope type unless
// the type's name is known. Before OpenCL C 2.0 no value of it can be made.
enum memory_scope;
// The extension has it at every version; before OpenCL C 2.0 every work-group is uniform, so it counts the same as
// get_num_sub_groups.
uint __attribute__((overloadable)) get_enqueued_num_sub_groups(void);
#endif
#ifdef cl_khr_subgroup_rotate
#define __CVX_ROTATE(T)                                                                                                \
    T __attribute__((overloadable)) sub_group_rotate(T value, int delta);                                              \
    T __attribute__((overloadable)) sub_group_clustered_rotate(T value, int delta, uint clustersize);
__CVX_ROTATE(char)
__CVX_ROTATE(uchar)
__CVX_ROTATE(short)
__CVX_ROTATE(ushort)
__CVX_ROTATE(int)
__CVX_ROTATE(uint)
__CVX_ROTATE(long)
__CVX_ROTATE(ulong)
__CVX_ROTATE(float)
#ifdef cl_khr_fp16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
__CVX_ROTATE(half)
#pragma OPENCL EXTENSION cl_khr_fp16 : disable
#endif
#ifdef cl_khr_fp64
__CVX_ROTATE(double)
#endif
#undef __CVX_ROTATE
#endif
