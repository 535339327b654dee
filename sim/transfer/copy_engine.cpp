/*
 * Fills rectangles and copies them between surfaces, with flips, quarter turns, scaling, halving
 * and format conversion. Each rectangle becomes a UnitGrid of column and row offsets, so that
 * flips, turns and point scaling only reorder or pick list entries and the copy loops need not
 * know the memory layout. RunTransfer handles a fill at once and otherwise runs one PlaneCopy per
 * plane. It checks nothing itself, so CanTransfer has to accept the operation first.
 */
#include "sim/transfer/copy_engine.h"

#include <algorithm>
#include <cstring>

#include "sim/transfer/plane.h"

namespace sim {
namespace {

constexpr int32_t kMaxRectSide = 32768;

// The offset of unit (x, y) of a rectangle is auColumns[x] + auRows[y].
struct UnitGrid {
    std::vector<uint64_t> auColumns;
    std::vector<uint64_t> auRows;
};

bool IsKnownLayout(MemoryLayout eLayout)
{
    using enum MemoryLayout;
    return eLayout == Linear || eLayout == Twiddled || eLayout == Twiddled3D || eLayout == BlocksYFirst;
}

// Accepts an empty range but not a reversed one. The sign and order tests come first, so the cast
// and the subtraction only see values that cannot wrap.
bool RangeIsInside(int32_t iFrom, int32_t iTo, uint32_t uExtent)
{
    return iFrom >= 0 && iFrom <= iTo && static_cast<uint32_t>(iTo) <= uExtent && iTo - iFrom <= kMaxRectSide;
}

bool CanAccess(const TQSurface& sSurface, const TQRect& sRect)
{
    const bool bSliceIsInside = sSurface.eLayout != MemoryLayout::Twiddled3D ||
                                sSurface.fDepthPosition < static_cast<float>(std::max(sSurface.uDepth, 1u));
    return Plane::Count(sSurface.ePixelFormat) != 0 && IsKnownLayout(sSurface.eLayout) && bSliceIsInside &&
           RangeIsInside(sRect.x0, sRect.x1, sSurface.uWidth) && RangeIsInside(sRect.y0, sRect.y1, sSurface.uHeight);
}

// A source with y0 above y1 asks for a vertical flip. Only the bounds check uses this ordered
// form; MakeGrid gets the original, whose order makes the row list run backwards.
TQRect Unflipped(const TQRect& sRect)
{
    return {sRect.x0, std::min(sRect.y0, sRect.y1), sRect.x1, std::max(sRect.y0, sRect.y1)};
}

UnitGrid MakeGrid(const Plane& plane, const TQRect& sRect)
{
    return {plane.Columns(sRect.x0, sRect.x1), plane.Rows(sRect.y0, sRect.y1)};
}

// One turn makes the reversed rows the new columns and the old columns the new rows. In a source
// of height H, destination unit (x, y) then reads column y of row H - 1 - x, which is a clockwise
// turn.
void Rotate(UnitGrid& sGrid, uint32_t uQuarterTurns)
{
    for (uint32_t i = 0; i < uQuarterTurns % 4; ++i) {
        std::swap(sGrid.auColumns, sGrid.auRows);
        std::ranges::reverse(sGrid.auColumns);
    }
}

// Picks the nearest source unit for each of uCount destination units.
void Resample(std::vector<uint64_t>& auOffsets, size_t uCount)
{
    std::vector<uint64_t> auPicked(uCount);
    // The index rounds down: going from 4 units to 2 picks 0 and 2, and from 2 to 4 picks 0, 0, 1,
    // 1. The source list must not be empty unless uCount is zero.
    for (size_t i = 0; i < uCount; ++i)
        auPicked[i] = auOffsets[i * auOffsets.size() / uCount];
    auOffsets = std::move(auPicked);
}

template <typename Write>
void ForEachUnit(Plane& dest, const UnitGrid& sGrid, Write write)
{
    for (size_t y = 0; y < sGrid.auRows.size(); ++y) {
        for (size_t x = 0; x < sGrid.auColumns.size(); ++x)
            write(dest.At(sGrid.auColumns[x] + sGrid.auRows[y]), x, y);
    }
}

void Fill(const TransferOp& op)
{
    std::array<uint8_t, sizeof(Texel)> auTexel;
    TexelCodec(op.sDest.ePixelFormat).Encode(*op.sFillColour, auTexel.data());

    Plane dest(op.sDest, 0);
    ForEachUnit(dest, MakeGrid(dest, op.sRegion.sDest),
                [&](uint8_t* pDest, size_t, size_t) { std::memcpy(pDest, auTexel.data(), dest.UnitBytes()); });
}

// Copies one plane of an operation, which it holds by reference. Only the source grid is turned,
// so after construction both grids follow the destination's axes.
class PlaneCopy {
public:
    PlaneCopy(const TransferOp& op, uint32_t uPlane)
        : m_op(op), m_source(op.sSource, uPlane), m_dest(op.sDest, uPlane),
          m_sFrom(MakeGrid(m_source, op.sRegion.sSource)), m_sTo(MakeGrid(m_dest, op.sRegion.sDest))
    {
        Rotate(m_sFrom, op.sRegion.uQuarterTurns);
    }

    void Run()
    {
        // Resample and Halve need at least one source unit, and CopyRows reads the first
        // destination column. Empty destination rows need no test, since the loops then do
        // nothing.
        if (m_sFrom.auColumns.empty() || m_sFrom.auRows.empty() || m_sTo.auColumns.empty())
            return;
        // Leaves before Resample, because Halve addresses the full source grid at twice the
        // destination's coordinates.
        if (m_op.eFilter != TQFilter::Point)
            return Halve();

        // Has to be worked out before Resample, which makes the column counts equal in any case.
        // Rows may still be flipped or scaled, as CopyRows looks up each one separately.
        const bool bRowsAreRuns = m_source.IsLinear() && m_dest.IsLinear() && m_op.sRegion.uQuarterTurns % 4 == 0 &&
                                  m_sFrom.auColumns.size() == m_sTo.auColumns.size();
        Resample(m_sFrom.auColumns, m_sTo.auColumns.size());
        Resample(m_sFrom.auRows, m_sTo.auRows.size());

        // Equal formats move as raw bytes, which also serves compressed blocks and planes that no
        // TexelCodec handles.
        if (m_op.sSource.ePixelFormat != m_op.sDest.ePixelFormat)
            Convert();
        else if (bRowsAreRuns)
            CopyRows();
        else if (m_dest.UnitBytes() == sizeof(uint32_t))
            CopyUnits(std::integral_constant<size_t, sizeof(uint32_t)>());
        else
            CopyUnits(m_dest.UnitBytes());
    }

private:
    const uint8_t* Source(size_t x, size_t y) { return m_source.At(m_sFrom.auColumns[x] + m_sFrom.auRows[y]); }

    void CopyRows()
    {
        // The whole row is requested in one call, so At checks all of it before any byte of the
        // row moves.
        const uint64_t uBytes = m_sTo.auColumns.size() * m_dest.UnitBytes();
        for (size_t y = 0; y < m_sTo.auRows.size(); ++y) {
            std::memmove(m_dest.At(m_sTo.auColumns[0] + m_sTo.auRows[y], uBytes),
                         m_source.At(m_sFrom.auColumns[0] + m_sFrom.auRows[y], uBytes), uBytes);
        }
    }

    // A size passed as an integral_constant stays known at compile time, which allows a
    // fixed-length move for four-byte units.
    void CopyUnits(auto uBytes)
    {
        ForEachUnit(m_dest, m_sTo,
                    [&](uint8_t* pDest, size_t x, size_t y) { std::memmove(pDest, Source(x, y), uBytes); });
    }

    void Convert()
    {
        const TexelCodec from(m_op.sSource.ePixelFormat), to(m_op.sDest.ePixelFormat);
        ForEachUnit(m_dest, m_sTo,
                    [&](uint8_t* pDest, size_t x, size_t y) { to.ConvertFrom(from, Source(x, y), pDest); });
    }

    // Both halving filters are a 2 x 2 box here. Integers have no average, and take the first of the four.
    void Halve()
    {
        const TexelCodec from(m_op.sSource.ePixelFormat), to(m_op.sDest.ePixelFormat);
        // Repeats the last column and row past the edge. With 5 source columns and 3 destination
        // columns, the last one averages column 4 with itself.
        const auto Fetch = [&](size_t x, size_t y) {
            return from.Decode(
                Source(std::min(x, m_sFrom.auColumns.size() - 1), std::min(y, m_sFrom.auRows.size() - 1)));
        };
        ForEachUnit(m_dest, m_sTo, [&](uint8_t* pDest, size_t x, size_t y) {
            if (from.IsInteger())
                return to.Encode(Fetch(2 * x, 2 * y), pDest);

            // The mean is taken of decoded values, so sRGB colours are averaged in linear light
            // and encoded again afterwards.
            std::array<float, 4> afMean{};
            for (size_t i = 0; i < 4; ++i) {
                const std::array<float, 4> afSample = Fetch(2 * x + i % 2, 2 * y + i / 2).Floats();
                for (size_t uLane = 0; uLane < afMean.size(); ++uLane)
                    afMean[uLane] += afSample[uLane] / 4;
            }
            to.Encode(Texel::FromFloats(afMean), pDest);
        });
    }

    const TransferOp& m_op;
    // The planes stand before the grids because members are initialised in this order and MakeGrid
    // reads them.
    Plane m_source;
    Plane m_dest;
    UnitGrid m_sFrom;
    UnitGrid m_sTo;
};

} // namespace

bool CanTransfer(const TransferOp& op)
{
    if (!CanAccess(op.sDest, op.sRegion.sDest))
        return false;

    const TexelCodec to(op.sDest.ePixelFormat);
    if (op.sFillColour)
        return to.IsValid();
    if (!CanAccess(op.sSource, Unflipped(op.sRegion.sSource)))
        return false;
    if (op.sSource.ePixelFormat == op.sDest.ePixelFormat && op.eFilter == TQFilter::Point)
        return true;

    const TexelCodec from(op.sSource.ePixelFormat);
    // Integer lanes hold integers and the others hold float bits, so the two kinds cannot be
    // mixed.
    return from.IsValid() && to.IsValid() && from.IsInteger() == to.IsInteger();
}

void RunTransfer(const TransferOp& op)
{
    if (op.sFillColour)
        return Fill(op);
    for (uint32_t uPlane = 0; uPlane < Plane::Count(op.sDest.ePixelFormat); ++uPlane)
        PlaneCopy(op, uPlane).Run();
}

} // namespace sim
