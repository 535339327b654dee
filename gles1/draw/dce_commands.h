// Builds the commands of the control stream, for draws and for the clear object alike.
#pragma once

#include "gles1/draw/draw_result.h"
#include "gles1/draw/draw_state.h"
#include "platform/hw/control_stream.h"

#include <optional>

struct GLES1Context;

struct VertexCAMSize {
    uint32_t uBatchSize;
    uint32_t uSecondSize;
};

// How many vertices with that many outputs the vertex cache takes at a time; empty when too few fit.
std::optional<VertexCAMSize> CalculateVertexCAMSize(uint32_t uOutputs);

hw::DCECommand VertexProgramKick(const VertexPDSProgram& sProgram, uint32_t uOutputs, VertexCAMSize sCAMSize,
                                 uint32_t uVertexRegisters);
hw::DCECommand VertexConstantsKick(const VertexPDSProgram& sProgram, uint32_t uSharedRegisters);
uint64_t StateLinkWord(uint32_t uDwords, uint64_t uDevAddr);

// All of these answer false when a circular buffer has no room.
bool WriteDCECommand(GLES1Context& gc, const hw::DCECommand& sCommand);
bool WriteDCEStateLink(GLES1Context& gc, uint32_t uDwords, uint64_t uDevAddr);
bool WriteDCEDraw(GLES1Context& gc, hw::Topology eTopology, const hw::DrawArguments& sArguments);
bool WriteDCEDraw(GLES1Context& gc, hw::Topology eTopology, const hw::IndexedDrawArguments& sArguments);

// Names a constant program of the pixel stage in a hw::PixelSizes word.
void SetPixelConstantSizes(uint64_t& uSizes, uint32_t uSharedRegisters, uint32_t uDataDwords, uint32_t uTemps);
