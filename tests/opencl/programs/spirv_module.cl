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

// Ballot instructions consider the bits of every id that a sub-group of the launch can have.
kernel void ballot(global uint* out)
{
    const uint next = get_sub_group_local_id() + 1;
    uint4 bit = 0;
    bit[next / 32 % 4] = 1u << next % 32;
    const size_t id = get_global_id(0);
    out[3 * id] = sub_group_ballot_find_msb((uint4)~0u);
    out[3 * id + 1] = sub_group_ballot_bit_count((uint4)~0u);
    out[3 * id + 2] = sub_group_ballot_find_lsb(bit);
}
