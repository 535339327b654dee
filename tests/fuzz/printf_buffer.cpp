#include "opencl/programs/printf_records.h"
#include "sim/services/control.h"
#include "tests/fuzz/fuzzing.h"

#include <fuzzer/FuzzedDataProvider.h>

NJ_FUZZER_ENTRY LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static FILE* const psNowhere = std::fopen("/dev/null", "w");
    sim::CaptureMessages();

    FuzzedDataProvider input(pData, uSize);
    const std::string format = input.ConsumeRandomLengthString(24), text = input.ConsumeRandomLengthString(24);
    const char* const apszStrings[] = {format.c_str(), text.c_str()};
    const std::vector<uint8_t> buffer = input.ConsumeRemainingBytes<uint8_t>();
    if (buffer.size() >= sizeof(uint32_t))
        OCL_PrintRecords(buffer, apszStrings, psNowhere);
    sim::TakeMessages();
    return 0;
}
