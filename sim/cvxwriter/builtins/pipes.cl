// Pipes. A pipe argument is the address of the pipe's meta-data block, which begins with what the driver writes there:
// the packet store's device address, the place of the oldest packet, the number of packets that fit, the number of
// free places, the packet size and a word that is 0, which serves here as a lock. The rest of the block is zero when
// the pipe is made, and counts the packets that a reader may take.
//
// A packet's place is taken when a writer reserves it and given back when a reader commits its reservation; writers
// and readers are taken to commit their reservations in the order in which they made them. A reservation id holds
// the place of its first packet and the number of packets.
#include "sim/cvxwriter/builtins/collectives.h"

#include "sim/cvxwriter/builtins/environment.h"

struct PipeBlock {
    ulong packetStore;
    ulong oldest; // the number of packets that readers have committed
    uint capacity;
    uint free;
    uint packetSize;
    uint lock;
    ulong nextToRead;
    uint readable; // written, committed and not yet reserved by a reader
};

typedef global struct PipeBlock* Pipe;
#define PIPE(p) ((Pipe)(p))

static void Lock(Pipe block)
{
    while (!__sync_bool_compare_and_swap(&block->lock, 0, 1))
        ;
}

static void Unlock(Pipe block) { __sync_lock_release(&block->lock); }

// The first place of a run of n, and the number in the lowest 16 bits; 0 when there is no room.
#define RESERVATION(first, n) ((ulong)((first) + 1) << 16 | (n))
#define FIRST_OF(reservation) (((ulong)(reservation) >> 16) - 1)
#define COUNT_OF(reservation) ((ulong)(reservation) & 0xFFFF)

static ulong ReserveWrite(Pipe block, uint n)
{
    Lock(block);
    ulong reservation = 0;
    if (n != 0 && n <= 0xFFFF && n <= block->free) {
        reservation = RESERVATION(block->oldest + block->capacity - block->free, n);
        block->free -= n;
    }
    Unlock(block);
    return reservation;
}

static ulong ReserveRead(Pipe block, uint n)
{
    Lock(block);
    ulong reservation = 0;
    if (n != 0 && n <= 0xFFFF && n <= block->readable) {
        reservation = RESERVATION(block->nextToRead, n);
        block->nextToRead += n;
        block->readable -= n;
    }
    Unlock(block);
    return reservation;
}

static void CommitWrite(Pipe block, ulong reservation)
{
    Lock(block);
    block->readable += COUNT_OF(reservation);
    Unlock(block);
}

static void CommitRead(Pipe block, ulong reservation)
{
    Lock(block);
    block->oldest += COUNT_OF(reservation);
    block->free += COUNT_OF(reservation);
    Unlock(block);
}

static global uchar* PacketAt(Pipe block, ulong reservation, uint index)
{
    global uchar* store = (global uchar*)cvx_environment.pfnTranslate(block->packetStore);
    return store + (FIRST_OF(reservation) + index) % block->capacity * block->packetSize;
}

// Answers 0 when the packet is moved, and a negative value otherwise.
static int Move(Pipe block, ulong reservation, uint index, generic uchar* packet, bool toPipe)
{
    if (reservation == 0 || index >= COUNT_OF(reservation))
        return -1;
    global uchar* place = PacketAt(block, reservation, index);
    for (uint i = 0; i < block->packetSize; ++i) {
        if (toPipe)
            place[i] = packet[i];
        else
            packet[i] = place[i];
    }
    return 0;
}

// A reservation id is an opaque pointer to clang, which the functions here take as a plain one.
typedef private uchar* ReserveId;
#define RESERVE_ID(reservation) ((ReserveId)(reservation))
#define RESERVATION_OF(id) ((ulong)(id))

int __write_pipe_2(global void* handle, generic uchar* packet, uint size, uint align)
{
    const ulong reservation = ReserveWrite(PIPE(handle), 1);
    const int result = Move(PIPE(handle), reservation, 0, packet, true);
    if (reservation)
        CommitWrite(PIPE(handle), reservation);
    return result;
}

int __read_pipe_2(global void* handle, generic uchar* packet, uint size, uint align)
{
    const ulong reservation = ReserveRead(PIPE(handle), 1);
    const int result = Move(PIPE(handle), reservation, 0, packet, false);
    if (reservation)
        CommitRead(PIPE(handle), reservation);
    return result;
}

int __write_pipe_4(global void* handle, ReserveId id, uint index, generic uchar* packet, uint size, uint align)
{
    return Move(PIPE(handle), RESERVATION_OF(id), index, packet, true);
}

int __read_pipe_4(global void* handle, ReserveId id, uint index, generic uchar* packet, uint size, uint align)
{
    return Move(PIPE(handle), RESERVATION_OF(id), index, packet, false);
}

bool IsValidReserveId(ReserveId id) __asm("_Z19is_valid_reserve_id13ocl_reserveid");
bool IsValidReserveId(ReserveId id) { return RESERVATION_OF(id) != 0; }

uint __get_pipe_num_packets_ro(global void* handle, uint size, uint align) { return PIPE(handle)->readable; }
uint __get_pipe_num_packets_wo(global void* handle, uint size, uint align) { return PIPE(handle)->readable; }
uint __get_pipe_max_packets_ro(global void* handle, uint size, uint align) { return PIPE(handle)->capacity; }
uint __get_pipe_max_packets_wo(global void* handle, uint size, uint align) { return PIPE(handle)->capacity; }

// A work-group or a sub-group makes one reservation: its first member reserves, the others learn the id, and the
// first member commits once every member has moved its packets.
#define GROUP_SIZE ((uint)(get_local_size(0) * get_local_size(1) * get_local_size(2)))
static struct Run WorkGroup(void) { return (struct Run){0, GROUP_SIZE, get_local_linear_id(), 0}; }
static struct Run SubGroup(void)
{
    const uint id = get_local_linear_id();
    const uint first = id / 128 * 128;
    return (struct Run){first, GROUP_SIZE - first < 128 ? GROUP_SIZE - first : 128, id - first, 0};
}

#define RESERVATIONS(kind, Kind)                                                                                       \
    ReserveId __reserve_##kind##_pipe(global void* handle, uint n, uint size, uint align)                             \
    {                                                                                                                  \
        return RESERVE_ID(Reserve##Kind(PIPE(handle), n));                                                               \
    }                                                                                                                  \
    void __commit_##kind##_pipe(global void* handle, ReserveId id, uint size, uint align)                             \
    {                                                                                                                  \
        if (RESERVATION_OF(id))                                                                                        \
            Commit##Kind(PIPE(handle), RESERVATION_OF(id));                                                              \
    }                                                                                                                  \
    GROUP_RESERVATIONS(work_group, WorkGroup, kind, Kind)                                                              \
    GROUP_RESERVATIONS(sub_group, SubGroup, kind, Kind)
#define GROUP_RESERVATIONS(group, Group, kind, Kind)                                                                   \
    ReserveId __##group##_reserve_##kind##_pipe(global void* handle, uint n, uint size, uint align)                   \
    {                                                                                                                  \
        const struct Run run = Group();                                                                                \
        const ulong mine = run.self == 0 ? Reserve##Kind(PIPE(handle), n) : 0;                                           \
        return RESERVE_ID(__group_value_at(run, mine, 0));                                                             \
    }                                                                                                                  \
    void __##group##_commit_##kind##_pipe(global void* handle, ReserveId id, uint size, uint align)                   \
    {                                                                                                                  \
        const struct Run run = Group();                                                                                \
        __group_value_at(run, 0, 0);                                                                                   \
        if (run.self == 0 && RESERVATION_OF(id))                                                                       \
            Commit##Kind(PIPE(handle), RESERVATION_OF(id));                                                              \
    }
RESERVATIONS(write, Write)
RESERVATIONS(read, Read)
