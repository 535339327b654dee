// Samples images for one pixel program: level of detail, wrapping and filtering, without anisotropy.
#pragma once

#include "sim/gpu/image.h"
#include "sim/shader/interpreter.h"

namespace sim {

class TextureUnit final : public shader::TextureSampler {
public:
    std::array<shader::Floats, 4> Sample(const shader::SampleRequest& sRequest) override;

private:
    struct Binding {
        uint32_t uSamplerAddress;
        uint32_t uImageAddress;
        uint64_t uSampler;
        Image image;
    };

    const Binding& Bind(const shader::SampleRequest& sRequest);

    std::vector<Binding> m_bindings;
};

} // namespace sim
