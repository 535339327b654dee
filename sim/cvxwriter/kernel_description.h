// What the library and its host tool tell each other about kernels, and the files that carry it. Both run on
// little-endian machines with 64-bit pointers, so plain records travel as their bytes.
#pragma once

#include "platform/cvxwriter.h"

#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace sim::cvx {

struct ArgDescription {
    OCL_KernelArgInfo sInfo{}; // without its two texts
    std::string typeName;
    std::string name;

    void Fields(auto& archive) { archive(sInfo, typeName, name); }
};

// Known once a program is linked.
struct KernelSignature {
    std::string name;
    std::vector<ArgDescription> args;
    std::array<uint32_t, 3> auRequiredGroupSize{};
    std::array<uint32_t, 3> auGroupSizeHint{};
    std::string vecTypeHint;
    std::string text;

    void Fields(auto& archive) { archive(name, args, auRequiredGroupSize, auGroupSizeHint, vecTypeHint, text); }
};

// The initial contents of the program's writable variables, and where they hold addresses of each other.
struct ProgramData {
    std::string bytes;
    std::vector<uint32_t> relocations;

    void Fields(auto& archive) { archive(bytes, relocations); }
};

struct LinkedProgram {
    std::vector<KernelSignature> kernels;
    ProgramData sData;

    void Fields(auto& archive) { archive(kernels, sData); }
};

// Known once a kernel is finalised.
struct KernelLayout {
    KernelSignature sSignature;
    std::vector<OCL_ConstantLoad> constants;
    std::vector<int32_t> samplers;
    std::vector<std::string> printfFormats;
    uint32_t uLocalMemoryBytes = 0;
    uint32_t uInstructionCount = 0;
    Flags<CorvexHwFlag> uFlags;
    uint64_t uPrivateBytes = 0; // of each work-item, on its stack

    void Fields(auto& archive)
    {
        archive(sSignature, constants, samplers, printfFormats, uLocalMemoryBytes, uInstructionCount, uFlags,
                uPrivateBytes);
    }
};

// By argument: the bytes to fold into the code, or none.
using KnownArguments = std::vector<std::string>;

// Moves a value to an output stream, or from an input stream.
template <typename Stream>
class Archive {
public:
    explicit Archive(Stream& stream) : m_stream(stream) {}

    void operator()(auto&... values) { (Move(values), ...); }

private:
    template <typename T>
    void Move(T& value)
    {
        if constexpr (requires { value.Fields(*this); }) {
            value.Fields(*this);
        } else if constexpr (requires { value.resize(0); }) {
            size_t uCount = value.size();
            Move(uCount);
            value.resize(m_stream ? uCount : 0);
            for (auto& element : value)
                Move(element);
        } else if constexpr (std::is_base_of_v<std::istream, Stream>) {
            m_stream.read(reinterpret_cast<char*>(&value), sizeof(T));
        } else {
            m_stream.write(reinterpret_cast<const char*>(&value), sizeof(T));
        }
    }

    Stream& m_stream;
};

// False when the stream fails.
template <typename Stream>
bool Transfer(Stream stream, auto& value)
{
    Archive<Stream>{stream}(value);
    return static_cast<bool>(stream);
}

} // namespace sim::cvx
