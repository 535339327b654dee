/*
 * Turns the vertex indices of a draw into primitives with window-space corners. SetUpPrimitives
 * splits the topology into points, lines and triangles, and PrimitiveSetup clips each against the
 * active planes, projects its corners and appends the result to the draw. Clipping also appends
 * new vertices to the draw, so everything here refers to vertices by index, never by a lasting
 * reference. Triangles are also faced and culled, and are stored with a consistent winding.
 */
#include "sim/gpu/primitive_setup.h"

#include "sim/services/faults.h"
#include "sim/shader/interpreter.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace hw;

namespace sim {
namespace {

// Two planes for each of x, y and z; user clip planes are numbered from here on.
constexpr uint32_t kVolumePlanes = 6;

// Keeps the products of subpixel coordinates within 64 bits.
constexpr double kGuardBand = 1 << 21;

class PrimitiveSetup {
public:
    explicit PrimitiveSetup(SceneDraw& sDraw)
        : m_sDraw(sDraw), m_bWindowCoordinates(Face::WindowCoordinates.Test(sDraw.sState.uFace))
    {
        // Window coordinates are final already: the plane list stays empty, so nothing is clipped,
        // and no viewport is needed.
        if (m_bWindowCoordinates)
            return;
        sDraw.sState.Require(StateGroup::Viewport);
        // User planes sit above the six volume planes. A mask of binary 101 gives 0x17F, which
        // lists planes 0 to 5, 6 and 8.
        const uint32_t uPlanes = hw::VertexOutputs::ClipPlaneMask.Get(sDraw.sState.auVertexOutputs[0])
                                     << kVolumePlanes |
                                 ((1u << kVolumePlanes) - 1);
        for (uint32_t uPlane = 0; uPlanes >> uPlane; ++uPlane) {
            if (uPlanes >> uPlane & 1)
                m_auPlane.push_back(uPlane);
        }
    }

    void Point(uint32_t a)
    {
        // A point is kept or dropped whole by its centre, and its three corners are the same
        // vertex.
        if (std::ranges::all_of(m_auPlane, [&](uint32_t uPlane) { return IsInside(a, uPlane); }))
            Add({a, a, a}, a);
    }

    void Line(uint32_t a, uint32_t b)
    {
        // Saved before clipping, which may replace b with a new vertex, so flat values still come
        // from the line's original end.
        const uint32_t uFlatVertex = b;
        for (const uint32_t uPlane : m_auPlane) {
            const bool bKeepsA = IsInside(a, uPlane), bKeepsB = IsInside(b, uPlane);
            if (!bKeepsA && !bKeepsB)
                return;
            // At most one end is outside here. The moved end is what the following planes test, so
            // the line shrinks step by step.
            if (!bKeepsA)
                a = Intersect(b, a, uPlane);
            else if (!bKeepsB)
                b = Intersect(a, b, uPlane);
        }
        Add({a, b, a}, uFlatVertex);
    }

    void Triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        m_auPolygon = {a, b, c};
        for (const uint32_t uPlane : m_auPlane)
            ClipPolygon(uPlane);
        // The clipped polygon is convex and is cut into a fan around its first vertex: five
        // vertices give three triangles, and fewer than three give none.
        for (size_t i = 2; i < m_auPolygon.size(); ++i) {
            // Add has already stored the triangle when FaceAndKeep judges it, so a rejected one is
            // popped again. Each piece keeps c as its flat vertex.
            if (Add({m_auPolygon[0], m_auPolygon[i - 1], m_auPolygon[i]}, c) && !FaceAndKeep(m_sDraw.primitives.back()))
                m_sDraw.primitives.pop_back();
        }
    }

private:
    double Distance(uint32_t uVertex, uint32_t uPlane) const
    {
        const VertexOutputs& afOutput = m_sDraw.vertices[uVertex];
        // User planes have their distance computed by the vertex shader, one output word for each.
        if (uPlane >= kVolumePlanes)
            return afOutput[shader::kFirstClipDistanceWord + uPlane - kVolumePlanes];
        const double dCoordinate = afOutput[shader::kPositionWord + uPlane / 2];
        // Even planes measure w + coordinate and odd ones w - coordinate, which together keep it
        // between -w and w. For y = 3 and w = 2, plane 3 gives -1, which is outside.
        return afOutput[shader::kPositionWord + 3] + (uPlane % 2 ? -dCoordinate : dCoordinate);
    }

    // A vertex exactly on the plane is inside, while a NaN distance fails the comparison and
    // counts as outside.
    bool IsInside(uint32_t uVertex, uint32_t uPlane) const { return Distance(uVertex, uPlane) >= 0; }

    // Always measured from the inside, so that two triangles cut their shared edge at the same point.
    uint32_t Intersect(uint32_t uInside, uint32_t uOutside, uint32_t uPlane)
    {
        // Distances of 1 inside and -3 outside give t = 1/4. One is at least zero and the other
        // negative, so the divisor is above zero.
        const double t = Distance(uInside, uPlane) / (Distance(uInside, uPlane) - Distance(uOutside, uPlane));
        // A copy is needed because push_back may move the vertex storage. Every output word is
        // interpolated, which is correct here since clipping happens before the division by w.
        VertexOutputs afOutput = m_sDraw.vertices[uInside];
        for (size_t i = 0; i < afOutput.size(); ++i)
            afOutput[i] = static_cast<float>(afOutput[i] + t * (double{m_sDraw.vertices[uOutside][i]} - afOutput[i]));
        m_sDraw.vertices.push_back(afOutput);
        return static_cast<uint32_t>(m_sDraw.vertices.size() - 1);
    }

    void ClipPolygon(uint32_t uPlane)
    {
        m_auKept.clear();
        // Walks the edges in order, keeping each inside vertex and adding a cut wherever an edge
        // crosses the plane, so the winding is preserved. With an empty polygon the loop does not
        // run, and so the modulo never sees zero.
        for (size_t i = 0; i < m_auPolygon.size(); ++i) {
            const uint32_t uFrom = m_auPolygon[i], uTo = m_auPolygon[(i + 1) % m_auPolygon.size()];
            const bool bKeepsFrom = IsInside(uFrom, uPlane);
            if (bKeepsFrom)
                m_auKept.push_back(uFrom);
            if (bKeepsFrom != IsInside(uTo, uPlane))
                m_auKept.push_back(bKeepsFrom ? Intersect(uFrom, uTo, uPlane) : Intersect(uTo, uFrom, uPlane));
        }
        // Swapping keeps both buffers' storage for the next plane and triangle.
        m_auPolygon.swap(m_auKept);
    }

    std::optional<Corner> ToWindow(uint32_t uVertex) const
    {
        const float* pfPosition = &m_sDraw.vertices[uVertex][shader::kPositionWord];
        double x = pfPosition[0], y = pfPosition[1], z = pfPosition[2], dInverseW = 1;
        if (!m_bWindowCoordinates) {
            const ViewportTransform& sViewport = m_sDraw.sState.sViewport;
            dInverseW = 1.0 / pfPosition[3];
            x = x * dInverseW * sViewport.fXScale + sViewport.fXOffset;
            y = y * dInverseW * sViewport.fYScale + sViewport.fYOffset;
            z = z * dInverseW * sViewport.fZScale + sViewport.fZOffset;
        }
        // One infinite or NaN coordinate makes the sum non-finite. This catches w = 0, which
        // clipping lets through when x, y and z are 0 too.
        if (!std::isfinite(x + y + z))
            return std::nullopt;
        // Clamping comes before rounding, so llround never gets a value outside its range.
        const auto Snap = [](double d) { return std::llround(std::clamp(d, -kGuardBand, kGuardBand) * kSubpixels); };
        return Corner{Snap(x), Snap(y), static_cast<float>(z), static_cast<float>(dInverseW), uVertex};
    }

    bool Add(std::array<uint32_t, 3> auVertex, uint32_t uFlatVertex)
    {
        Primitive sPrimitive{.uFlatVertex = uFlatVertex};
        for (size_t i = 0; i < auVertex.size(); ++i) {
            const std::optional<Corner> sCorner = ToWindow(auVertex[i]);
            // Nothing is stored unless all three corners project, so primitives.back() is the new
            // one only after a true result.
            if (!sCorner)
                return false;
            sPrimitive.asCorner[i] = *sCorner;
        }
        m_sDraw.primitives.push_back(sPrimitive);
        return true;
    }

    // A triangle that is kept leaves with a positive area.
    bool FaceAndKeep(Primitive& sTriangle) const
    {
        auto& [a, b, c] = sTriangle.asCorner;
        // The facing is taken from the area before the swap. Corners carry their vertex index, so
        // exchanging them keeps each position with its own outputs.
        const int64_t iArea = SignedArea(a, b, c.x, c.y);
        if (iArea < 0)
            std::swap(b, c);

        const uint32_t uFace = m_sDraw.sState.uFace;
        // A positive area is front-facing if FrontIsClockwise is clear, and back-facing if it is
        // set.
        sTriangle.bFrontFacing = (iArea > 0) != Face::FrontIsClockwise.Test(uFace);
        const CullMode eCulling = sTriangle.bFrontFacing ? CullMode::Front : CullMode::Back;
        // Triangles without area are always dropped; the cull mode is ignored for window
        // coordinates.
        return iArea != 0 && (m_bWindowCoordinates || Face::Cull.Get<CullMode>(uFace) != eCulling);
    }

    SceneDraw& m_sDraw;
    const bool m_bWindowCoordinates;
    std::vector<uint32_t> m_auPlane;
    std::vector<uint32_t> m_auPolygon;
    std::vector<uint32_t> m_auKept;
};

bool SuitsTopology(ObjectType eObject, Topology eTopology)
{
    switch (eObject) {
    // These range tests rely on the order of the Topology values.
    case ObjectType::Triangle: return eTopology >= Topology::Triangles && eTopology <= Topology::TriangleFan;
    case ObjectType::Line: return eTopology >= Topology::Lines && eTopology <= Topology::LineLoop;
    case ObjectType::Point:
    case ObjectType::Sprite:
    case ObjectType::InvertedSprite: return eTopology == Topology::Points;
    }
    return false;
}

} // namespace

// The span holds indices into the draw's vertices, in drawing order. Vertices left over at the end
// that complete no primitive are ignored.
void SetUpPrimitives(SceneDraw& sDraw, Topology eTopology, std::span<const uint32_t> v)
{
    if (!SuitsTopology(sDraw.sState.Object(), eTopology))
        ThrowFault("Topology %u is drawn with the pass word 0x%08x", static_cast<uint32_t>(eTopology),
                   sDraw.sState.uISPPass);

    // Each case adds the primitive that vertex i completes.
    PrimitiveSetup setup(sDraw);
    for (size_t i = 0; i < v.size(); ++i) {
        switch (eTopology) {
        case Topology::Points: setup.Point(v[i]); break;
        case Topology::Lines:
            if (i % 2 == 1)
                setup.Line(v[i - 1], v[i]);
            break;
        case Topology::LineStrip:
        case Topology::LineLoop:
            if (i >= 1)
                setup.Line(v[i - 1], v[i]);
            break;
        case Topology::Triangles:
            if (i % 3 == 2)
                setup.Triangle(v[i - 2], v[i - 1], v[i]);
            break;
        case Topology::TriangleStrip:
            // Odd triangles swap their first two vertices to keep the winding: i = 3 uses v[2],
            // v[1], v[3]. The newest vertex stays last, as the flat one.
            if (i >= 2)
                setup.Triangle(v[i - 2 + i % 2], v[i - 1 - i % 2], v[i]);
            break;
        case Topology::TriangleFan:
            if (i >= 2)
                setup.Triangle(v[0], v[i - 1], v[i]);
            break;
        }
    }
    // Closes the loop with the first vertex as the flat one; the size test rules out an empty list
    // and a lone vertex.
    if (eTopology == Topology::LineLoop && v.size() >= 2)
        setup.Line(v.back(), v.front());
}

} // namespace sim
