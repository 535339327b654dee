// The validator checks a module in its OpenCL 2.2 environment, which has the rules of the earlier versions too. Its
// OpenCL environments end at SPIR-V 1.2, so a later module is checked against its SPIR-V version alone.
//
// That environment refuses some capabilities that OpenCL's SPIR-V environment allows under an extension of the device.
// A module that declares one is checked twice: against its SPIR-V version alone, which takes the capability and checks
// each of its uses, and in the OpenCL environment as a copy that declares a stand-in capability in its place, which the
// environment takes for the same types, so that the module meets OpenCL's other rules as well.
#include "sim/cvxwriter/validation.h"

#include "platform/hw/bit_field.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sim::cvx {
namespace {

constexpr size_t kVersionWord = 1;
constexpr size_t kHeaderWords = 5;
constexpr BitField<uint32_t, 8, 8> kMinorVersion;
constexpr uint32_t kLastOpenCLMinor = 2;
constexpr BitField<uint32_t, 0, 16> kOpcode;
constexpr BitField<uint32_t, 16, 16> kWordCount;
constexpr uint32_t kOpCapability = 17;

constexpr uint32_t kCapabilityFloat16Buffer = 8; // half values only in memory
constexpr uint32_t kCapabilityFloat16 = 9;       // arithmetic on them
constexpr uint32_t kCapabilityImageBasic = 13;   // images, which a mipmapped one needs as well
constexpr uint32_t kCapabilityImageMipmap = 15;  // their levels

struct MisjudgedCapability {
    uint32_t uCapability;
    std::string_view extension; // under which OpenCL allows it
    uint32_t uStandIn;          // which the validator's OpenCL environment takes for the same types
};

constexpr MisjudgedCapability kMisjudged[] = {
    {kCapabilityFloat16, "cl_khr_fp16", kCapabilityFloat16Buffer},
    {kCapabilityImageMipmap, "cl_khr_mipmap_image", kCapabilityImageBasic},
};

// The option reads -cl-ext=-all,+name,+name,...
bool Lists(std::string_view extensions, std::string_view name)
{
    for (size_t uAt = 0; uAt < extensions.size();) {
        const size_t uEnd = std::min(extensions.find(',', uAt), extensions.size());
        if (const std::string_view item = extensions.substr(uAt, uEnd - uAt);
            item.starts_with('+') && item.substr(1) == name)
            return true;
        uAt = uEnd + 1;
    }
    return false;
}

// Replaces each misjudged capability of the device's extensions with its stand-in, and answers whether there was one.
// The capabilities come first after the header; a module whose layout stops the walk is left to the validator.
bool StandIn(std::vector<uint32_t>& words, std::string_view extensions)
{
    bool bReplaced = false;
    for (size_t i = kHeaderWords; i < words.size() && kOpcode.Get(words[i]) == kOpCapability;) {
        const uint32_t uCount = kWordCount.Get(words[i]);
        if (uCount != 2 || i + 1 >= words.size())
            break;
        for (const MisjudgedCapability& sMisjudged : kMisjudged) {
            if (words[i + 1] == sMisjudged.uCapability && Lists(extensions, sMisjudged.extension)) {
                words[i + 1] = sMisjudged.uStandIn;
                bReplaced = true;
            }
        }
        i += uCount;
    }
    return bReplaced;
}

void Check(Workspace& workspace, const std::string& environment, const std::string& path)
{
    workspace.Print({CVX_SPIRV_VAL, "--target-env", environment, path});
}

} // namespace

void ValidateSPIRV(Workspace& workspace, const std::string& path, std::string_view module, std::string_view extensions)
{
    std::vector<uint32_t> words(module.size() / sizeof(uint32_t));
    module.copy(reinterpret_cast<char*>(words.data()), words.size() * sizeof(uint32_t));
    const uint32_t uMinor = words.size() > kVersionWord ? kMinorVersion.Get(words[kVersionWord]) : 0;
    const std::string ownVersion = "spv1." + std::to_string(uMinor);
    if (uMinor > kLastOpenCLMinor)
        return Check(workspace, ownVersion, path);
    if (!StandIn(words, extensions))
        return Check(workspace, "opencl2.2", path);

    Check(workspace, ownVersion, path);
    const std::string_view view(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
    Check(workspace, "opencl2.2", workspace.Write("opencl_view.spv", view));
}

} // namespace sim::cvx
