// The entry points that draw from vertex arrays: their checks, and the choice of a procedure.
#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "gles1/context/buffer_object.h"
#include "gles1/context/device_memory.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/draw_procs.h"
#include "gles1/draw/start_of_frame.h"
#include "gles1/draw/validate.h"
#include "gles1/draw/vertex_copy.h"

#include <algorithm>
#include <vector>

namespace {

// The names under which an entry point reports that it could not start.
struct Caller {
    // Named when the locks cannot be had, while the other is named when validation fails. The two
    // differ for glMultiDrawArrays.
    const char* pszPreparing;
    const char* pszValidating;
};

// The modes run without a gap from GL_POINTS, which is 0, so one comparison is enough. The
// batching code indexes a table by mode and relies on this check.
bool IsValidMode(GLenum eMode)
{
    return eMode <= GL_TRIANGLE_FAN;
}

// The enumerators double as the index size in bytes, which CanReadIndices and DrawElements compute
// with. The callers turn None into GL_INVALID_ENUM.
DrawIndexType IndexTypeOf(GLenum eType)
{
    return eType == GL_UNSIGNED_SHORT  ? DrawIndexType::UnsignedShort
           : eType == GL_UNSIGNED_BYTE ? DrawIndexType::UnsignedByte
                                       : DrawIndexType::None;
}

// Matrix palette skinning also needs the weight and matrix index arrays. A draw that lacks an
// array is dropped without a GL error.
bool HasNeededArrays(const GLES1Context& gc)
{
    uint32_t uNeeded = AttribBit(kAttribPosition);
    if (gc.uTnLEnables.Any(TnLEnable::MatrixPalette))
        uNeeded |= AttribBit(kAttribWeight) | AttribBit(kAttribMatrixIndex);
    return (gc.sArrays.psBound->uEnabledMask & uNeeded) == uNeeded;
}

// Culling concerns triangles alone, so points and lines are drawn even when both faces are culled.
bool IsAllCulled(const GLES1Context& gc, GLenum eMode)
{
    return gc.sPolygon.eCullFace == GL_FRONT_AND_BACK && gc.uTnLEnables.Any(TnLEnable::CullFace) &&
           IsTriangles(PrimitiveType{eMode});
}

// Sprites are a primitive type of their own, though GL asks for them with GL_POINTS and an enable.
void SetPrimitiveType(GLES1Context& gc, GLenum eMode)
{
    const bool bSprites = eMode == GL_POINTS && gc.uTnLEnables.Any(TnLEnable::PointSprite);
    const PrimitiveType eType = bSprites ? PrimitiveType::Sprites : PrimitiveType{eMode};
    if (eType != gc.sDraw.uPrimitiveType)
        ChangePrimitiveType(gc, eType);
}

// The result holds the surface's mutex and the texture lock when the draw can go ahead.
[[gnu::always_inline]] inline DrawLocks BeginDraw(GLES1Context& gc, GLenum eMode, Caller sCaller)
{
    // Nothing would be drawn, so the empty result makes the caller stop before any lock is taken.
    if (!HasNeededArrays(gc) || IsAllCulled(gc, eMode))
        return {};
    // Comes before NeedsValidation, so that validation sees the primitive type of this draw.
    SetPrimitiveType(gc, eMode);

    DrawLocks lock = LockForDraw(gc);
    if (!lock.IsHeld()) {
        NJ_ERROR("%s: Can't prepare to draw", sCaller.pszPreparing);
    } else if (NeedsValidation(gc) && ValidateState(gc) != DrawResult::Ok) {
        NJ_ERROR("%s: ValidateState() failed", sCaller.pszValidating);
        // Releasing the locks lets the callers recognise this failure by the same IsHeld test as a
        // failed lock.
        lock.Unlock();
    }
    return lock;
}

bool CanReadStreams(GLES1Context& gc)
{
    const Flags<VertexStreamFlag> uFlags = gc.sDraw.sStreams.uFlags;
    if (uFlags.None(VertexStreamFlag::Unusable | VertexStreamFlag::MappedBuffer)) [[likely]]
        return true;
    // A mapped buffer is the application's error. An unusable stream drops the draw without one,
    // even if another stream's buffer is mapped.
    if (uFlags.None(VertexStreamFlag::Unusable))
        SetError(gc, GL_INVALID_OPERATION);
    return false;
}

[[gnu::noinline]] const VertexStream* FindShortBufferStreamAmong(std::span<const VertexStream> asStreams, uint64_t uEnd)
{
    for (const VertexStream& sStream : asStreams) {
        // The last vertex counts with its element only, not with a whole stride. With offset 12,
        // stride 20 and 8-byte elements, ten vertices need 12 + 180 + 8 = 200 bytes. uEnd is at
        // least 1 here, as FindShortBufferStream has already answered for 0.
        const CheckedSize uBytes =
            CheckedSize(sStream.uSource) + CheckedSize(uEnd - 1) * sStream.uSourceStride + sStream.uElementBytes;
        if (sStream.eKind == StreamKind::BufferObject && !uBytes.FitsIn(sStream.psBuffer->uSize))
            return &sStream;
    }
    return nullptr;
}

// The first buffer-object stream whose vertices [0, uEnd) reach past the end of its buffer.
const VertexStream* FindShortBufferStream(const GLES1Context& gc, uint64_t uEnd)
{
    // Most draws stay within the vertex count that the streams keep for their buffers, which
    // spares the walk over them.
    if (uEnd <= gc.sDraw.sStreams.uVerticesInBuffers) [[likely]]
        return nullptr;
    return FindShortBufferStreamAmong(gc.sDraw.sStreams.Active(), uEnd);
}

[[gnu::noinline]] void ReportShortBufferStream(const VertexStream& sStream, uint64_t uEnd)
{
    NJ_ERROR("Vertex %llu is beyond vertex buffer size %u", static_cast<unsigned long long>(uEnd - 1),
             sStream.psBuffer->uSize);
}

// The device reads buffer objects in place, and the batching path reads their host copies, so a draw that reaches
// past the end of one is dropped.
bool BufferStreamsHold(const GLES1Context& gc, uint64_t uEnd)
{
    const VertexStream* psShort = FindShortBufferStream(gc, uEnd);
    if (!psShort) [[likely]]
        return true;
    ReportShortBufferStream(*psShort, uEnd);
    return false;
}

bool VerticesFit(const GLES1Context& gc, uint64_t uVertexCount)
{
    return gc.sDraw.sStreams.BytesFor(uVertexCount) <= DrawSizeLimit(gc, CBufKind::VERTEX_DATA);
}

[[gnu::always_inline]] inline void DrawArrays(GLES1Context& gc, const DrawCall& sCall, uint64_t uTotalCount,
                                              Caller sCaller)
{
    const DrawLocks lock = BeginDraw(gc, sCall.eMode, sCaller);
    // The test for an empty list has to come before BufferStreamsHold: when MultiDrawArrays is
    // left with no sub-draw, uFirstVertex is ~0u and would be reported as out of range.
    if (!lock.IsHeld() || !CanReadStreams(gc) || sCall.asSubDraws.empty() ||
        !BufferStreamsHold(gc, uint64_t{sCall.uFirstVertex} + sCall.uVertexCount))
        return;
    if (sCall.asSubDraws.size() == 1 && AreStreamsInPlace(gc, sCall.uFirstVertex))
        return DrawPlacedArrays(gc, sCall.asSubDraws[0].uCount);

    // Neither number bounds the other. Two sub-draws of the same 100 vertices span 100 but total
    // 200, while two short ones far apart span more than they total. Both have to fit.
    if (VerticesFit(gc, std::max<uint64_t>(sCall.uVertexCount, uTotalCount)))
        DrawArraysInRange(gc, sCall);
    else
        DrawBatchOnVBuffer(gc, sCall);
    CheckVertexIndexSpace(gc);
}

// Without an element buffer the indices come from client memory, which CanReadIndices checks for
// each sub-draw.
bool HasElementData(const BufferObject* psBuffer)
{
    if (!psBuffer || psBuffer->sStorage)
        return true;
    NJ_ERROR("glDrawElements: No element-buffer data");
    return false;
}

// pvIndices is a client pointer without an element buffer and a byte offset with one. Six short
// indices at offset 10 need a buffer of at least 22 bytes.
bool CanReadIndices(const BufferObject* psBuffer, DrawIndexType eType, const SubDraw& sSubDraw)
{
    const auto uIndices = reinterpret_cast<uintptr_t>(sSubDraw.pvIndices);
    if (!psBuffer) {
        if (uIndices >= kLowestClientPointer)
            return true;
        NJ_ERROR("App bug: glDrawElements* indices pointer is wrong");
        return false;
    }
    if (RangeFits(uIndices, uint64_t{sSubDraw.uCount} * ToUnderlying(eType), psBuffer->uSize))
        return true;
    NJ_ERROR("Index offset %lu is larger than index buffer size %llu", static_cast<unsigned long>(uIndices),
             static_cast<unsigned long long>(psBuffer->uSize));
    return false;
}

// Expects indices that CanReadIndices has accepted, as the offset is added without a check.
const void* HostIndices(const BufferObject* psBuffer, const SubDraw& sSubDraw)
{
    return psBuffer ? psBuffer->sStorage.pvCPUAddr + reinterpret_cast<uintptr_t>(sSubDraw.pvIndices)
                    : sSubDraw.pvIndices;
}

// Needs at least one index, since uMin and uMax start out crossed. The sub-draws that arrive here
// are not empty.
template <typename Index>
void DetermineMinAndMaxIndices(const GLES1Context& gc, DrawCall& sCall)
{
    Index uMin = std::numeric_limits<Index>::max();
    Index uMax = 0;
    for (const SubDraw& sSubDraw : sCall.asSubDraws) {
        const auto* pIndices = static_cast<const std::byte*>(HostIndices(gc.sDraw.psElementBuffer, sSubDraw));
        for (size_t i = 0; i < sSubDraw.uCount; i++) {
            // Neither a client pointer nor an offset has to be aligned to the index size.
            const auto uIndex = LoadUnaligned<Index>(pIndices + i * sizeof(Index));
            uMin = std::min(uMin, uIndex);
            uMax = std::max(uMax, uIndex);
        }
    }
    // Indices from 5 to 9 give first vertex 5 and count 5. Short indices in a buffer object give
    // first vertex 0 and count 10 instead. The sum of both is 10 either way, which is the end that
    // BufferStreamsHold checks.
    const bool bFromZero = gc.sDraw.psElementBuffer && sCall.eIndexType == DrawIndexType::UnsignedShort;
    sCall.uFirstVertex = bFromZero ? 0 : uMin;
    sCall.uVertexCount = uMax - sCall.uFirstVertex + 1;
}

// Reports no result: whatever goes wrong, the old buffer stays in use, and the caller measures
// again. One call at most doubles the size, so a draw that needs more is still batched, and a
// later one may grow the buffer further.
[[gnu::noinline]] void GrowVertexBuffer(GLES1Context& gc)
{
    CBUFBuffer*& psBuffer = gc.apsBuffers[CBufKind::VERTEX_DATA];
    const uint32_t uMaxSize = AlignDown(gc.sAppHints.uMaxVertexBufferSize, uint32_t{sizeof(uint32_t)});
    if (psBuffer->uSize >= uMaxSize)
        return;

    // The old buffer can go only when the GPU has read all that points into it.
    if (ScheduleTACurrentSurface(gc, ScheduleTAFlag::WaitForTA) != ScheduleResult::Ok) {
        NJ_ERROR("PickDrawElementsProc: ScheduleTA did not work properly");
        return;
    }
    const EventTracker sTracker = TrackerFor(gc);
    // Doubling in 64 bits cannot wrap before the limit is applied.
    const uint32_t uSize = Low32(std::min<uint64_t>(uint64_t{2} * psBuffer->uSize, uMaxSize));
    CBUFBuffer* psLarger = CBUF_CreateBuffer(*gc.psScreen, CBufKind::VERTEX_DATA, gc.psScreen->hGeneralHeap, 0,
                                             gc.hGlobalEvent, uSize, sTracker);
    // The new buffer is made before the old one is given up, so a failure still leaves the context
    // with one to draw from.
    if (!psLarger) {
        NJ_ERROR("PickDrawElementsProc: Failed to create larger dynamic vertex buffer");
        return;
    }
    CBUF_DestroyBuffer(std::exchange(psBuffer, psLarger), sTracker.uId, sTracker.uClientId);
    // Vertices are copied into another buffer from now on, so the attribute pointers have to be
    // set up again.
    gc.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_POINTER;
}

DrawProc PickDrawElementsProc(GLES1Context& gc, const DrawCall& sCall)
{
    if (!VerticesFit(gc, sCall.uVertexCount)) {
        GrowVertexBuffer(gc);
        // Growing may have failed or not been enough, so the size is tested once more before
        // falling back to batches.
        if (!VerticesFit(gc, sCall.uVertexCount))
            return DrawBatchOnVBuffer;
    }
    // Decided before the INDEX_DATA limit is looked at, which matters only to the procedures
    // below.
    if (gc.sDraw.psElementBuffer)
        return DrawElementsFromBufferObject;
    if (IndexBytesFor(sCall) > DrawSizeLimit(gc, CBufKind::INDEX_DATA))
        return DrawBatchOnVBuffer;

    uint64_t uIndexCount = 0;
    for (const SubDraw& sSubDraw : sCall.asSubDraws)
        uIndexCount += sSubDraw.uCount;
    // Copying the whole range is wasteful when few of its vertices are used: six indices that span
    // 1000 vertices count as sparse, since 1000 is more than 12. Streams in buffer objects rule
    // this out.
    const bool bSparse =
        gc.sDraw.sStreams.uFlags.None(VertexStreamFlag::BufferObject) && sCall.uVertexCount > 2 * uIndexCount;
    return bSparse ? DrawElementsByCopy : DrawVertexArray;
}

// Runs between BeginDraw and the release of its lock.
void DrawElements(GLES1Context& gc, GLenum eMode, DrawIndexType eType, std::span<SubDraw> asSubDraws)
{
    const BufferObject* psBuffer = gc.sDraw.psElementBuffer;
    const auto canRead = [&](const SubDraw& sSubDraw) { return CanReadIndices(psBuffer, eType, sSubDraw); };
    // Unusable streams are tested first, so that such a draw ends without an index message. Bad
    // indices end it before CanReadStreams can raise an error for a mapped buffer.
    if (gc.sDraw.sStreams.uFlags.Any(VertexStreamFlag::Unusable) || !std::ranges::all_of(asSubDraws, canRead) ||
        !CanReadStreams(gc))
        return;

    // The indices are looked at only when a client array is copied by their range, or when a buffer object is too
    // short for any index of their type.
    DrawCall sCall{eMode, eType, asSubDraws};
    // One more than the largest index: 256 for bytes, 65536 for shorts. If every buffer stream
    // holds that many vertices, no index can reach past one.
    const uint64_t uIndexRange = uint64_t{1} << (8 * ToUnderlying(eType));
    if (gc.sDraw.sStreams.uFlags.Any(VertexStreamFlag::ClientArray) || FindShortBufferStream(gc, uIndexRange)) {
        if (eType == DrawIndexType::UnsignedByte)
            DetermineMinAndMaxIndices<uint8_t>(gc, sCall);
        else
            DetermineMinAndMaxIndices<uint16_t>(gc, sCall);
        // With the real range known, a draw is dropped only if its own indices reach past a
        // buffer.
        if (!BufferStreamsHold(gc, uint64_t{sCall.uFirstVertex} + sCall.uVertexCount))
            return;
    }
    if (psBuffer && asSubDraws.size() == 1 && AreStreamsInPlace(gc, 0))
        return DrawPlacedElements(gc, sCall);

    const DrawProc pfnDraw = PickDrawElementsProc(gc, sCall);
    // DrawElementsFromBufferObject keeps the byte offsets, while the other procedures get host
    // pointers. The call's span refers to these same sub-draws, so it sees the change.
    if (pfnDraw != DrawElementsFromBufferObject) {
        for (SubDraw& sSubDraw : asSubDraws)
            sSubDraw.pvIndices = HostIndices(psBuffer, sSubDraw);
    }
    pfnDraw(gc, sCall);
    CheckVertexIndexSpace(gc);
}

bool IsNegative(GLint iValue)
{
    return iValue < 0;
}

// Trims the sub-draws to whole primitives, and leaves out those that have none.
template <typename Describe>
std::vector<SubDraw> CollectSubDraws(GLenum eMode, std::span<const GLsizei> aiCounts, Describe describe)
{
    std::vector<SubDraw> asSubDraws;
    asSubDraws.reserve(aiCounts.size());
    for (size_t i = 0; i < aiCounts.size(); i++) {
        // The counts must be known not to be negative, because of the cast. For GL_TRIANGLES a
        // count of 7 becomes 6 and a count of 2 is left out. The original position goes to
        // describe, so firsts and index pointers still match after a gap.
        if (const uint32_t uCount = GetNumIndices(eMode, static_cast<uint32_t>(aiCounts[i])))
            asSubDraws.push_back(describe(i, uCount));
    }
    return asSubDraws;
}

void MultiDrawArrays(GLES1Context& gc, GLenum eMode, std::span<const GLint> aiFirsts, std::span<const GLsizei> aiCounts)
{
    if (std::ranges::any_of(aiFirsts, IsNegative) || std::ranges::any_of(aiCounts, IsNegative))
        return SetError(gc, GL_INVALID_VALUE);
    if (!IsValidMode(eMode))
        return SetError(gc, GL_INVALID_ENUM);

    // Summed in 64 bits, as many large counts together can exceed 32. The counts are taken before
    // trimming, so the total may be a little higher than what is drawn.
    uint64_t uTotalCount = 0;
    for (const GLsizei iCount : aiCounts)
        uTotalCount += static_cast<uint32_t>(iCount);
    if (uTotalCount == 0)
        return;

    // The range covers just the sub-draws that are kept. Six vertices from 10 and three from 2
    // give a start of 2, an end of 16 and a count of 14. First and count are each below 2^31, so
    // their sum does not wrap.
    uint32_t uStart = ~0u;
    uint32_t uEnd = 0;
    const std::vector<SubDraw> asSubDraws = CollectSubDraws(eMode, aiCounts, [&](size_t i, uint32_t uCount) {
        const auto uFirst = static_cast<uint32_t>(aiFirsts[i]);
        uStart = std::min(uStart, uFirst);
        uEnd = std::max(uEnd, uFirst + uCount);
        return SubDraw{uCount, uFirst};
    });
    // With no sub-draw left, the inner minimum makes the count 0 instead of letting the
    // subtraction wrap.
    DrawArrays(gc, {eMode, DrawIndexType::None, asSubDraws, uStart, uEnd - std::min(uStart, uEnd)}, uTotalCount,
               {"glDrawArrays", "glMultiDrawArrays"});
}

void MultiDrawElements(GLES1Context& gc, GLenum eMode, DrawIndexType eType, std::span<const GLsizei> aiCounts,
                       const void* const* ppvIndices)
{
    if (!IsValidMode(eMode) || eType == DrawIndexType::None)
        return SetError(gc, GL_INVALID_ENUM);
    // A negative count is refused like glDrawElements refuses it, even when nothing would be drawn.
    if (std::ranges::any_of(aiCounts, IsNegative))
        return SetError(gc, GL_INVALID_VALUE);
    const DrawLocks lock = BeginDraw(gc, eMode, {"glMultiDrawElements", "glMultiDrawElements"});
    if (!lock.IsHeld())
        return;

    std::vector<SubDraw> asSubDraws = CollectSubDraws(eMode, aiCounts, [&](size_t i, uint32_t uCount) {
        return SubDraw{uCount, 0, ppvIndices[i]};
    });
    // An empty list ends the draw before the element buffer is looked at, so nothing is logged for
    // it.
    if (!asSubDraws.empty() && HasElementData(gc.sDraw.psElementBuffer))
        DrawElements(gc, eMode, eType, asSubDraws);
}

} // namespace

NJ_EXPORT void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    WithContext([&](GLES1Context& gc) {
        if (first < 0 || count < 0)
            return SetError(gc, GL_INVALID_VALUE);
        if (!IsValidMode(mode))
            return SetError(gc, GL_INVALID_ENUM);

        // Only whole primitives are drawn, so a vertex that would begin another is not read.
        const SubDraw sSubDraw{GetNumIndices(mode, static_cast<uint32_t>(count)), static_cast<uint32_t>(first)};
        // Completeness is checked first, so an incomplete framebuffer raises its error even when
        // the count leaves nothing to draw.
        if (RequireCompleteFramebuffer(gc) && sSubDraw.uCount != 0) {
            DrawArrays(gc, {mode, DrawIndexType::None, {&sSubDraw, 1}, sSubDraw.uFirst, sSubDraw.uCount},
                       sSubDraw.uCount, {"glDrawArrays", "glDrawArrays"});
        }
    });
}

NJ_EXPORT void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    WithContext([&](GLES1Context& gc) {
        if (count < 0)
            return SetError(gc, GL_INVALID_VALUE);
        const DrawIndexType eType = IndexTypeOf(type);
        if (!IsValidMode(mode) || eType == DrawIndexType::None)
            return SetError(gc, GL_INVALID_ENUM);

        SubDraw sSubDraw{static_cast<uint32_t>(count), 0, indices};
        // Completeness comes first here too, for the sake of its error. The other tests are silent
        // and spare a draw without effect the locks.
        if (!RequireCompleteFramebuffer(gc) || GetNumIndices(mode, sSubDraw.uCount) == 0 || !HasNeededArrays(gc))
            return;
        const DrawLocks lock = BeginDraw(gc, mode, {"glDrawElements", "glDrawElements"});
        if (lock.IsHeld() && HasElementData(gc.sArrays.psBound->psElementBuffer))
            DrawElements(gc, mode, eType, {&sSubDraw, 1});
    });
}

void glMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount)
{
    WithContext([&](GLES1Context& gc) {
        if (primcount < 0)
            return SetError(gc, GL_INVALID_VALUE);
        const auto uSubDraws = static_cast<size_t>(primcount);
        // A primcount of 0 ends here, so the pointers are not read and the mode is not checked.
        if (RequireCompleteFramebuffer(gc) && uSubDraws != 0)
            MultiDrawArrays(gc, mode, {first, uSubDraws}, {count, uSubDraws});
    });
}

void glMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices, GLsizei primcount)
{
    WithContext([&](GLES1Context& gc) {
        if (primcount < 0)
            return SetError(gc, GL_INVALID_VALUE);
        // As with glMultiDrawArrays, mode, type and counts are looked at only when the framebuffer
        // is complete and there is at least one sub-draw.
        if (RequireCompleteFramebuffer(gc) && primcount != 0)
            MultiDrawElements(gc, mode, IndexTypeOf(type), {count, static_cast<size_t>(primcount)}, indices);
    });
}
