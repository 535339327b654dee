/*
 * Follows a token to its data: its index selects an entry in the FBCDC heap, the entry's first
 * word gives the base address, and the token's offset is added.
 */
#include "sim/transfer/device_address.h"

#include "platform/hw/fbc_table.h"
#include "sim/services/address_space.h"

namespace sim {

uint64_t ResolveFBCToken(uint64_t uDevAddr)
{
    if (!hw::FBCToken::IsToken.Test(uDevAddr))
        return uDevAddr;

    const DeviceAddress uEntry = HeapBase(HeapId::FBCDC) + hw::FBCToken::TableIndex.Get(uDevAddr) * hw::kFBCEntryBytes;
    const uint64_t uData = hw::FBCEntryWord0::ShiftedAddress.Get(ReadDevice<uint64_t>(uEntry)) << hw::kFBCAddressShift;
    return uData + hw::FBCToken::Offset.Get(uDevAddr);
}

} // namespace sim
