// Becomes a SPIR-V module when the tests are built, as an application would bring one.
global int launches;

int scaled(int value, int factor) { return value * factor; }

kernel void k(global int* out, int factor)
{
    out[get_global_id(0)] = scaled(get_global_id(0), factor) + work_group_reduce_add(1);
    if (get_global_id(0) == 0)
        out[get_global_size(0)] = ++launches;
}

// The module keeps its strings in variables of the constant address space, and takes their addresses in instructions.
kernel void say(int value)
{
    printf("%d of %s, %v2d\n", value, value > 1 ? "many" : "one", (int2)(value, -value));
}

kernel void sizes(global uint* out) { out[get_global_id(0)] = get_local_size(0); }
