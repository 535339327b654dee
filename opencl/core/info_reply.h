// Writes the answer of an info query by the rules that all of them share.
#pragma once

#include "opencl/core/info.h"

#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

class InfoReply {
public:
    explicit InfoReply(const OCL_InfoQuery& sQuery) : m_query(sQuery) {}

    // Writes nothing at all when the caller's buffer is too small.
    cl_int Bytes(const void* pvAnswer, size_t uSize) const
    {
        const cl_int err = Reserve(uSize);
        if (err == CL_SUCCESS && m_query.pvValue && uSize != 0)
            std::memcpy(m_query.pvValue, pvAnswer, uSize);
        return err;
    }

    // The type is always spelled out, because it decides the size of the answer.
    template <typename T>
    cl_int Value(const std::type_identity_t<T>& value) const
    {
        return Bytes(&value, sizeof(T));
    }

    template <typename Range>
    cl_int Array(const Range& range) const
    {
        const auto bytes = std::as_bytes(std::span(range));
        return Bytes(bytes.data(), bytes.size());
    }

    cl_int Text(std::string_view text) const
    {
        const cl_int err = Reserve(text.size() + 1);
        if (auto* pszValue = static_cast<char*>(m_query.pvValue); pszValue && err == CL_SUCCESS)
            pszValue[text.copy(pszValue, text.size())] = '\0';
        return err;
    }

    // Checks and reports the size, and leaves the value to the caller.
    cl_int Reserve(size_t uSize) const
    {
        if (m_query.pvValue && m_query.uSize < uSize)
            return CL_INVALID_VALUE;
        if (m_query.puSizeOut)
            *m_query.puSizeOut = uSize;
        return CL_SUCCESS;
    }

private:
    OCL_InfoQuery m_query;
};
