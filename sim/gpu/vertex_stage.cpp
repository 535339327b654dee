/*
 * Turns indices into shaded vertices, one batch of shader::kLanes at a time. For each lane the
 * fetch program runs once, and its writes come back through VertexBatch::Write into that lane's
 * input registers. The program also names the shader, which then runs once over all lanes. One
 * VertexBatch serves all batches, so the shader loaded for the first lane is kept to the end.
 */
#include "sim/gpu/vertex_stage.h"

#include "sim/services/faults.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace sim {
namespace {

class VertexBatch final : PDSListener {
public:
    void Fetch(const PDSProgram& fetchProgram, uint32_t uLane, uint32_t uIndex)
    {
        // Write has no lane argument and takes it from here, so this must be set before the
        // program runs.
        m_uLane = uLane;
        PDSInputs sInputs;
        sInputs.auTemp[hw::pds::kVertexIndexTemp] = uIndex;
        fetchProgram.Run(sInputs, *this);
    }

    void Shade(std::span<const uint32_t> auShared, std::span<VertexOutputs> vertices)
    {
        if (!m_shader)
            ThrowFault("A vertex program starts no shader");
        m_shader->RunVertices(m_sRegisters, auShared);
        // The span covers only the lanes in use, which drops the outputs of the spare ones.
        for (size_t uLane = 0; uLane < vertices.size(); ++uLane) {
            for (size_t uWord = 0; uWord < shader::kOutputWords; ++uWord)
                vertices[uLane][uWord] = std::bit_cast<float>(uint32_t{m_sRegisters.outputs[uWord][uLane]});
        }
    }

private:
    void Write(hw::pds::Target eTarget, uint32_t uDestDword, std::span<const uint32_t> auData) override
    {
        // Other stores, and writes past the input registers, go to the base method, which faults.
        if (eTarget != hw::pds::Target::Inputs || uDestDword + auData.size() > shader::kInputWords)
            return PDSListener::Write(eTarget, uDestDword, auData);
        for (const uint32_t uWord : auData)
            m_sRegisters.inputs[uDestDword++][m_uLane] = uWord;
    }

    void Execute(const PDSTask& sTask) override
    {
        if (!m_shader)
            m_shader = LoadShader(sTask);
    }

    shader::Registers m_sRegisters;
    std::optional<shader::Program> m_shader;
    uint32_t m_uLane = 0;
};

} // namespace

std::vector<VertexOutputs> ShadeVertices(const PDSProgram& fetchProgram, std::span<const uint32_t> auShared,
                                         std::span<const uint32_t> auIndex)
{
    std::vector<VertexOutputs> vertices(auIndex.size());
    VertexBatch batch;
    for (size_t uFirst = 0; uFirst < auIndex.size(); uFirst += shader::kLanes) {
        // Spare lanes repeat the last vertex, so that they too compute with sound values.
        const size_t uCount = std::min<size_t>(shader::kLanes, auIndex.size() - uFirst);
        // With 4 lanes and 6 indices, the second batch has a uCount of 2 and its lanes fetch
        // indices 4, 5, 5 and 5.
        for (uint32_t uLane = 0; uLane < shader::kLanes; ++uLane)
            batch.Fetch(fetchProgram, uLane, auIndex[uFirst + std::min<size_t>(uLane, uCount - 1)]);
        batch.Shade(auShared, std::span(vertices).subspan(uFirst, uCount));
    }
    return vertices;
}

} // namespace sim
