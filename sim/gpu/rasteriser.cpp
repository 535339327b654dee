/*
 * Turns primitives into shaded and tested pixels, in quads of two by two. Rasterise makes one
 * Rasteriser for a draw, whose constructor narrows the clip box and prepares the depth bias and
 * the pixel stage. Draw picks a shape, which hands Scan a box and a function that decides coverage
 * and fills in weights or point coordinates. Scan clips the box and passes each quad with a
 * covered pixel to Resolve, which finds the depth, shades, tests and writes. DrawBackground walks
 * quads in the same way, but runs no tests and writes only colour.
 */
#include "sim/gpu/rasteriser.h"

#include "sim/gpu/fragment_tests.h"
#include "sim/gpu/pixel_stage.h"

#include <cmath>

using namespace hw;

namespace sim {
namespace {

// Half-open, in pixels.
struct Box {
    int64_t iLeft;
    int64_t iTop;
    int64_t iRight;
    int64_t iBottom;

    // Boxes that do not overlap give one that ends at or before its start. Contains then rejects
    // every pixel, so callers need no check for it.
    Box Within(const Box& sOther) const
    {
        return {std::max(iLeft, sOther.iLeft), std::max(iTop, sOther.iTop), std::min(iRight, sOther.iRight),
                std::min(iBottom, sOther.iBottom)};
    }
    bool Contains(int64_t x, int64_t y) const { return x >= iLeft && x < iRight && y >= iTop && y < iBottom; }
    Box Transposed() const { return {iTop, iLeft, iBottom, iRight}; }
};

constexpr int64_t kHalfPixel = kSubpixels / 2;

constexpr int64_t CentreOf(int64_t iPixel)
{
    return iPixel * kSubpixels + kHalfPixel;
}

int64_t PixelOf(double dSubpixels)
{
    // Rounds down for negative values too: -1 subpixel lies in pixel -1, where an integer division
    // would give 0.
    return static_cast<int64_t>(std::floor(dSubpixels / kSubpixels));
}

// Calls fnSample(quad, lane, x, y), which answers whether the centre (x, y) is covered, and then fnUse(quad).
void ForEachQuad(const Box& sBox, auto fnSample, auto fnUse)
{
    // Quads start at even pixels, so a box from column 5 begins with the quad at 4, and Contains
    // masks its left lanes. fnSample still runs for masked lanes, because it also fills in the
    // values with which the whole quad is shaded.
    for (int64_t y = sBox.iTop & ~1; y < sBox.iBottom; y += 2) {
        for (int64_t x = sBox.iLeft & ~1; x < sBox.iRight; x += 2) {
            Quad sQuad{static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
            for (uint32_t uLane = 0; uLane < shader::kLanes; ++uLane) {
                const bool bCovered = fnSample(sQuad, uLane, CentreOf(sQuad.X(uLane)), CentreOf(sQuad.Y(uLane)));
                sQuad.uCovered |= (bCovered && sBox.Contains(sQuad.X(uLane), sQuad.Y(uLane))) << uLane;
            }
            if (sQuad.uCovered)
                fnUse(sQuad);
        }
    }
}

// Of two triangles that share an edge, exactly one owns the pixel centres on it.
bool OwnsEdge(const Corner& sFrom, const Corner& sTo)
{
    // Neighbours with the same winding walk their shared edge in opposite directions, and the
    // reversed edge gives the opposite answer. From (0, 0) to (256, 0) is owned, the way back is
    // not.
    return sTo.y < sFrom.y || (sTo.y == sFrom.y && sTo.x > sFrom.x);
}

class Rasteriser {
public:
    Rasteriser(const SceneDraw& sDraw, const PixelRegisterBlock& sRegisters, Tile& tile)
        : m_sDraw(sDraw), m_sState(sDraw.sState), m_tile(tile),
          m_tests(sDraw.sState), m_sClip{0, 0, tile.Width(), tile.Height()}
    {
        if (ISPFlags::ScissorEnable.Test(m_sState.uISPFlags))
            LoadScissor(sRegisters.uScissorTableAddress);
        if (ISPFlags::DepthBiasEnable.Test(m_sState.uISPFlags))
            LoadDepthBias(sRegisters.uDepthBiasTableAddress);
        // Without a pixel program the tests still run, but no colour is written.
        if (m_sState.RunsPixelProgram())
            m_pixelStage.emplace(m_sState);
    }

    void Draw(const Primitive& sPrimitive)
    {
        switch (m_sState.Object()) {
        case ObjectType::Triangle: return DrawTriangle(sPrimitive);
        case ObjectType::Line: return DrawLine(sPrimitive);
        default: return DrawPoint(sPrimitive);
        }
    }

private:
    void LoadScissor(DeviceAddress uTable)
    {
        m_sState.Require(StateGroup::ScissorIndex);
        const auto [uColumns, uRows] = ReadDevice<ScissorEntry>(uTable + m_sState.uScissorIndex * sizeof(ScissorEntry));
        // The box already spans the tile, so a scissor can only shrink it, whatever the table
        // holds.
        m_sClip = m_sClip.Within({ScissorRange::Start.Get(uColumns), ScissorRange::Start.Get(uRows),
                                  ScissorRange::End.Get(uColumns), ScissorRange::End.Get(uRows)});
    }

    void LoadDepthBias(DeviceAddress uTable)
    {
        constexpr float kFloatDepthUnit = 0x1p-23f;
        m_sState.Require(StateGroup::DepthBiasIndex);
        m_sBias = ReadDevice<DepthBiasEntry>(uTable + m_sState.uDepthBiasIndex * sizeof(DepthBiasEntry));
        if (m_tile.DepthFormat() == DepthFormat::Float32)
            m_sBias.fConstant *= kFloatDepthUnit;
    }

    float DepthBiasOf(const Primitive& sTriangle, double dArea) const
    {
        const auto& [a, b, c] = sTriangle.asCorner;
        const double dToB = b.z - a.z, dToC = c.z - a.z;
        const double dSlopeX = dToB * static_cast<double>(c.y - a.y) - dToC * static_cast<double>(b.y - a.y);
        const double dSlopeY = dToC * static_cast<double>(b.x - a.x) - dToB * static_cast<double>(c.x - a.x);
        // The slopes divided by dArea are depth per subpixel, hence the factor kSubpixels. If
        // depth rises by 0.5 over 10 pixels along x and not at all along y, this gives 0.05.
        const double dSlope = std::max(std::fabs(dSlopeX), std::fabs(dSlopeY)) * kSubpixels / dArea;
        return static_cast<float>(dSlope * m_sBias.fSlopeFactor) + m_sBias.fConstant;
    }

    void DrawTriangle(const Primitive& sTriangle)
    {
        const Corner &a = sTriangle.asCorner[0], &b = sTriangle.asCorner[1], &c = sTriangle.asCorner[2];
        const auto [iLeft, iRight] = std::minmax({a.x, b.x, c.x});
        const auto [iTop, iBottom] = std::minmax({a.y, b.y, c.y});
        const auto dArea = static_cast<double>(SignedArea(a, b, c.x, c.y));
        const bool bOwnsBC = OwnsEdge(b, c), bOwnsCA = OwnsEdge(c, a), bOwnsAB = OwnsEdge(a, b);

        Scan({iLeft / kSubpixels, iTop / kSubpixels, iRight / kSubpixels + 1, iBottom / kSubpixels + 1}, sTriangle,
             DepthBiasOf(sTriangle, dArea), [&](Quad& sQuad, uint32_t uLane, int64_t x, int64_t y) {
                 const int64_t iFacingB = SignedArea(c, a, x, y), iFacingC = SignedArea(a, b, x, y);
                 // The area opposite a corner, as a share of the whole, is the weight of that
                 // corner: 1 at the corner and 0 on the far edge. The weight of a is implied.
                 sQuad.weight[0][uLane] = static_cast<float>(static_cast<double>(iFacingB) / dArea);
                 sQuad.weight[1][uLane] = static_cast<float>(static_cast<double>(iFacingC) / dArea);
                 // Adding an owned edge's 1 turns "greater than 0" into "at least 0", which is
                 // exact because the areas are integers. The three areas sum to the whole, so a
                 // triangle with a negative area covers nothing.
                 return iFacingB + bOwnsCA > 0 && iFacingC + bOwnsAB > 0 && SignedArea(b, c, x, y) + bOwnsBC > 0;
             });
    }

    // Every step along the longer axis, the last excepted, gets a run of pixels as long as the line is wide.
    void DrawLine(const Primitive& sLine)
    {
        constexpr uint32_t kWidthSteps = 16;
        // The field holds the width in sixteenths, less one. It is rounded to whole pixels, but
        // never to 0: a field of 39 means 2.5 pixels and gives 3.
        const int64_t iWidth =
            std::max((ISPPass::LineWidthIn16thsMinus1.Get(m_sState.uISPPass) + 1 + kWidthSteps / 2) / kWidthSteps, 1u);

        // From here on x is the longer axis.
        Corner a = sLine.asCorner[0], b = sLine.asCorner[1];
        const bool bSteep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
        if (bSteep) {
            std::swap(a.x, a.y);
            std::swap(b.x, b.y);
        }
        // The longer axis has no length, so both ends coincide, and Along would divide by zero.
        if (a.x == b.x)
            return;
        const auto Along = [&](int64_t x) { return static_cast<double>(x - a.x) / static_cast<double>(b.x - a.x); };
        const auto FirstRow = [&](int64_t x) {
            return PixelOf(static_cast<double>(a.y - (iWidth - 1) * kHalfPixel) +
                           Along(x) * static_cast<double>(b.y - a.y));
        };
        const auto Sample = [&](Quad& sQuad, uint32_t uLane, int64_t x, int64_t y) {
            if (bSteep)
                std::swap(x, y);
            const int64_t iRow = y / kSubpixels - FirstRow(x);
            sQuad.weight[0][uLane] = static_cast<float>(Along(x));
            return Along(x) >= 0 && Along(x) < 1 && iRow >= 0 && iRow < iWidth;
        };

        const Box sClip = bSteep ? m_sClip.Transposed() : m_sClip;
        const int64_t iEnd = std::min(std::max(a.x, b.x) / kSubpixels + 1, sClip.iRight);
        // Starting at an even column gives each Scan exactly one column of quads, or one row of
        // them for a steep line, so no quad is shaded twice. The small boxes also spare a long
        // diagonal the walk over its whole bounding box.
        for (int64_t x = std::max(std::min(a.x, b.x) / kSubpixels, sClip.iLeft) & ~1; x < iEnd; x += 2) {
            const auto [iTop, iBottom] = std::minmax({FirstRow(CentreOf(x)), FirstRow(CentreOf(x + 1))});
            const Box sColumns{x, iTop, x + 2, iBottom + iWidth};
            Scan(bSteep ? sColumns.Transposed() : sColumns, sLine, 0, Sample);
        }
    }

    // In pixels. Only a sprite keeps the fraction of its size.
    double PointSize(const Corner& sCentre) const
    {
        constexpr double kLargest = 1 << 16;
        if (!hw::VertexOutputs::HasPointSize.Test(m_sState.auVertexOutputs[0]))
            return 1;
        // A NaN becomes 1 here, since fmax answers its other operand.
        const double dSize =
            std::fmin(std::fmax(m_sDraw.vertices[sCentre.uVertex][shader::kPointSizeWord], 1), kLargest);
        return m_sState.Object() == ObjectType::Point ? std::round(dSize) : dSize;
    }

    void DrawPoint(const Primitive& sPoint)
    {
        const Corner& sCentre = sPoint.asCorner[0];
        const double dSide = PointSize(sCentre) * kSubpixels;
        const double dTSign = m_sState.Object() == ObjectType::InvertedSprite ? 1 : -1;
        // Half a pixel is added because a pixel belongs to the point when its centre does. At x =
        // 640, the centre of pixel 2, a size of 1 gives the columns from 2 up to 3, exclusive. The
        // box alone thus decides coverage, and the sampling function can answer true.
        const auto Edge = [&](int64_t iCentre, double dSign) {
            return PixelOf(static_cast<double>(iCentre + kHalfPixel) + dSign * dSide / 2);
        };
        Scan({Edge(sCentre.x, -1), Edge(sCentre.y, -1), Edge(sCentre.x, 1), Edge(sCentre.y, 1)}, sPoint, 0,
             [&](Quad& sQuad, uint32_t uLane, int64_t x, int64_t y) {
                 sQuad.pointCoord[0][uLane] = static_cast<float>(0.5 + static_cast<double>(x - sCentre.x) / dSide);
                 sQuad.pointCoord[1][uLane] =
                     static_cast<float>(0.5 + dTSign * static_cast<double>(y - sCentre.y) / dSide);
                 return true;
             });
    }

    void Scan(const Box& sBox, const Primitive& sPrimitive, float fDepthBias, auto fnSample)
    {
        ForEachQuad(sBox.Within(m_sClip), fnSample, [&](Quad& sQuad) { Resolve(sQuad, sPrimitive, fDepthBias); });
    }

    // The shader comes before the tests, because it may discard.
    void Resolve(Quad& sQuad, const Primitive& sPrimitive, float fDepthBias)
    {
        const auto& [a, b, c] = sPrimitive.asCorner;
        // Unused corners repeat the first, so their differences are zero and a point keeps the
        // depth of its only corner.
        sQuad.depth = a.z + sQuad.weight[0] * (b.z - a.z) + sQuad.weight[1] * (c.z - a.z) + fDepthBias;
        if (m_pixelStage) {
            m_pixelStage->Interpolate(sQuad, sPrimitive, m_sDraw.vertices);
            sQuad.uCovered = m_pixelStage->Shade(sQuad, m_tile);
        }
        for (uint32_t uLane = 0; uLane < shader::kLanes; ++uLane) {
            if (!sQuad.Covers(uLane))
                continue;
            TilePixel& sPixel = m_tile.At(sQuad.X(uLane), sQuad.Y(uLane));
            // The tests stand first in the condition so that they run even for a draw without a
            // pixel stage.
            if (m_tests.Run(sPixel, m_tile.EncodeDepth(sQuad.depth[uLane])) && m_pixelStage)
                sPixel.auColour = m_pixelStage->ColourOf(uLane);
        }
    }

    const SceneDraw& m_sDraw;
    const GeometryState& m_sState;
    Tile& m_tile;
    FragmentTests m_tests;
    Box m_sClip;
    // Stays zero unless the draw enables the bias.
    DepthBiasEntry m_sBias{};
    std::optional<PixelStage> m_pixelStage;
};

} // namespace

void DrawBackground(const BackgroundObject& sBackground, Tile& tile)
{
    PixelStage pixelStage(sBackground);
    const auto Everywhere = [](Quad&, uint32_t, int64_t, int64_t) { return true; };
    ForEachQuad({0, 0, tile.Width(), tile.Height()}, Everywhere, [&](Quad& sQuad) {
        sQuad.uCovered = pixelStage.Shade(sQuad, tile);
        for (uint32_t uLane = 0; uLane < shader::kLanes; ++uLane) {
            if (sQuad.Covers(uLane))
                tile.At(sQuad.X(uLane), sQuad.Y(uLane)).auColour = pixelStage.ColourOf(uLane);
        }
    });
}

void Rasterise(const SceneDraw& sDraw, const PixelRegisterBlock& sRegisters, Tile& tile)
{
    // Leaves before the constructor reads any table for a draw that has nothing to show.
    if (sDraw.primitives.empty())
        return;
    Rasteriser rasteriser(sDraw, sRegisters, tile);
    for (const Primitive& sPrimitive : sDraw.primitives)
        rasteriser.Draw(sPrimitive);
}

} // namespace sim
