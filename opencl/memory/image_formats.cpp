/*
 * Decides which image formats, descriptors and memory flags are accepted. The format check sizes
 * the texel, turns the flags into a read or write list and looks the format up in one constant
 * table. The entry point that lists formats walks the same table with the same filter, so a format
 * it reports passes that lookup too. The descriptor check needs the texel size that the format
 * check yields, so at creation the format goes first; a query passes 0 instead and skips the rules
 * that divide by it. The flag check for new objects is stricter than the one for lists, and also
 * fills in default flags.
 */
#include "opencl/memory/image_formats.h"

#include <algorithm>
#include <bit>

#include "common/services/arithmetic.h"
#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info.h"
#include "opencl/memory/mem_object.h"

namespace {

// Rows marked Read drop out of the write list: CL_sRGBA is found for CL_MEM_READ_ONLY but not for
// CL_MEM_WRITE_ONLY.
enum class Support : uint8_t {
    ReadWrite,
    Read,
    ReadUnlisted, // accepted for reading, but never reported
};

// A row that names no support can be both read and written, so a format that can only be read must
// say so. Two rows may share a pixel format: CL_R and CL_DEPTH with CL_UNORM_INT16 both give R16,
// so the OpenCL format cannot be recovered from the pixel format.
struct FormatRow {
    cl_image_format sFormat;
    PixelFormat ePixelFormat;
    Support eSupport = Support::ReadWrite;
};

// In the order in which the formats are reported.
constexpr FormatRow kFormats[] = {
    {{CL_sRGBA, CL_UNORM_INT8}, PixelFormat::RGBA8sRGB, Support::Read},
    {{CL_RGBA, CL_UNORM_INT8}, PixelFormat::RGBA8},
    {{CL_RGBA, CL_UNORM_INT16}, PixelFormat::RGBA16},
    {{CL_RGBA, CL_SIGNED_INT8}, PixelFormat::RGBA8SInt},
    {{CL_RGBA, CL_SIGNED_INT16}, PixelFormat::RGBA16SInt},
    {{CL_RGBA, CL_SIGNED_INT32}, PixelFormat::RGBA32SInt},
    {{CL_RGBA, CL_UNSIGNED_INT8}, PixelFormat::RGBA8UInt},
    {{CL_RGBA, CL_UNSIGNED_INT16}, PixelFormat::RGBA16UInt},
    {{CL_RGBA, CL_UNSIGNED_INT32}, PixelFormat::RGBA32UInt},
    {{CL_RGBA, CL_HALF_FLOAT}, PixelFormat::RGBA16Float},
    {{CL_RGBA, CL_FLOAT}, PixelFormat::RGBA32Float},
    {{CL_R, CL_UNORM_INT8}, PixelFormat::R8},
    {{CL_R, CL_UNORM_INT16}, PixelFormat::R16},
    {{CL_R, CL_SIGNED_INT8}, PixelFormat::R8SInt},
    {{CL_R, CL_SIGNED_INT16}, PixelFormat::R16SInt},
    {{CL_R, CL_SIGNED_INT32}, PixelFormat::R32SInt},
    {{CL_R, CL_UNSIGNED_INT8}, PixelFormat::R8UInt},
    {{CL_R, CL_UNSIGNED_INT16}, PixelFormat::R16UInt},
    {{CL_R, CL_UNSIGNED_INT32}, PixelFormat::R32UInt},
    {{CL_R, CL_HALF_FLOAT}, PixelFormat::R16Float},
    {{CL_R, CL_FLOAT}, PixelFormat::R32Float},
    {{CL_RG, CL_UNORM_INT8}, PixelFormat::RG8},
    {{CL_RG, CL_UNORM_INT16}, PixelFormat::RG16},
    {{CL_RG, CL_SIGNED_INT8}, PixelFormat::RG8SInt},
    {{CL_RG, CL_SIGNED_INT16}, PixelFormat::RG16SInt},
    {{CL_RG, CL_SIGNED_INT32}, PixelFormat::RG32SInt},
    {{CL_RG, CL_UNSIGNED_INT8}, PixelFormat::RG8UInt},
    {{CL_RG, CL_UNSIGNED_INT16}, PixelFormat::RG16UInt},
    {{CL_RG, CL_UNSIGNED_INT32}, PixelFormat::RG32UInt},
    {{CL_RG, CL_HALF_FLOAT}, PixelFormat::RG16Float},
    {{CL_RG, CL_FLOAT}, PixelFormat::RG32Float},
    {{CL_BGRA, CL_UNORM_INT8}, PixelFormat::BGRA8},
    {{CL_LUMINANCE, CL_UNORM_INT8}, PixelFormat::L8},
    {{CL_LUMINANCE, CL_UNORM_INT16}, PixelFormat::L16},
    {{CL_LUMINANCE, CL_HALF_FLOAT}, PixelFormat::L16Float},
    {{CL_LUMINANCE, CL_FLOAT}, PixelFormat::L32Float},
    {{CL_RGB, CL_UNORM_INT8}, PixelFormat::RGB8, Support::Read},
    {{CL_RGB, CL_SNORM_INT8}, PixelFormat::RGB8SNorm, Support::Read},
    {{CL_RGB, CL_SIGNED_INT8}, PixelFormat::RGB8SInt, Support::Read},
    {{CL_RGB, CL_UNSIGNED_INT8}, PixelFormat::RGB8UInt, Support::Read},
    {{CL_RGB, CL_UNORM_SHORT_555}, PixelFormat::B5G5R5X1, Support::Read},
    {{CL_RGB, CL_UNORM_SHORT_565}, PixelFormat::B5G6R5},
    {{CL_DEPTH, CL_UNORM_INT16}, PixelFormat::R16},
    {{CL_DEPTH, CL_FLOAT}, PixelFormat::R32Float},
    {{CL_NV21_QAV, CL_UNORM_INT8}, PixelFormat::NV21, Support::Read},
    {{CL_YV12_QAV, CL_UNORM_INT8}, PixelFormat::YV12, Support::Read},
    {{CL_RGB, CL_UNORM_INT_101010}, PixelFormat::BGR10X2, Support::ReadUnlisted},
};

// Order and data type must both match. No pair occurs twice in the table, so the first hit is the
// only one. The result points into the constant table and stays valid; it is null for a pair
// without a row.
const FormatRow* FindFormat(const cl_image_format& sFormat)
{
    const auto it = std::ranges::find_if(kFormats, [&](const FormatRow& sRow) {
        return sRow.sFormat.image_channel_order == sFormat.image_channel_order &&
               sRow.sFormat.image_channel_data_type == sFormat.image_channel_data_type;
    });
    return it == std::end(kFormats) ? nullptr : it;
}

// None is the list for flags that ask for no access, and no row belongs to it. It is also the
// value that an empty initializer gives.
enum class FormatList { None, Read, Write };

bool IsSupported(const FormatRow& sRow, FormatList eList, cl_mem_object_type eType)
{
    // The write list is a subset of the read list: a row is refused here for writing, but not for
    // reading.
    if (eList == FormatList::None || (eList == FormatList::Write && sRow.eSupport != Support::ReadWrite))
        return false;
    // Depth and the two YUV orders are tied to certain image types; the other orders go with
    // whatever type the caller has checked.
    switch (sRow.sFormat.image_channel_order) {
    case CL_DEPTH: return eType == CL_MEM_OBJECT_IMAGE2D || eType == CL_MEM_OBJECT_IMAGE2D_ARRAY;
    case CL_NV21_QAV:
    case CL_YV12_QAV: return eType == CL_MEM_OBJECT_IMAGE2D;
    default: return true;
    }
}

// Counts the set bits of a group of flags that exclude each other, which works because each flag
// is a single bit. CL_MEM_READ_ONLY with CL_MEM_WRITE_ONLY counts 2 and is true; one flag or none
// is false.
bool HasSeveral(cl_mem_flags uFlags, cl_mem_flags uGroup)
{
    return std::popcount(uFlags & uGroup) > 1;
}

// CL_MEM_USE_HOST_PTR excludes the other two host pointer flags, but CL_MEM_ALLOC_HOST_PTR with
// CL_MEM_COPY_HOST_PTR is a legal pair and passes.
bool HasConflictingHostPtrFlags(cl_mem_flags uFlags)
{
    return (uFlags & CL_MEM_USE_HOST_PTR) && HasSeveral(uFlags, kHostPtrFlags);
}

cl_int CheckListFlags(cl_mem_flags uFlags)
{
    if (uFlags & ~kDefinedMemFlags)
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid memory flag");
    // CL_MEM_READ_WRITE is not counted here, so together with CL_MEM_READ_ONLY it passes and gets
    // the read list. OCL_ValidateMemFlags counts the three device access flags together and
    // refuses that pair for an object.
    if (HasSeveral(uFlags, CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY) || HasSeveral(uFlags, kHostAccessFlags))
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid memory flags");
    return CL_SUCCESS;
}

// The order of the branches decides when flags are combined, with read-only flags first.
// CL_MEM_HOST_NO_ACCESS with CL_MEM_READ_WRITE gives the write list, and CL_MEM_HOST_NO_ACCESS
// alone gives None. On an error eList keeps its old value.
cl_int ChooseFormatList(cl_mem_flags uFlags, FormatList& eList)
{
    // The host pointer flags say nothing about the device's access, so on their own they count as
    // read and write, the OpenCL default.
    constexpr cl_mem_flags kWriteListFlags =
        CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | kHostPtrFlags | CL_MEM_HOST_WRITE_ONLY | CL_MEM_KERNEL_READ_AND_WRITE;

    if (uFlags == 0 || (uFlags & (CL_MEM_READ_ONLY | CL_MEM_HOST_READ_ONLY)))
        eList = FormatList::Read;
    else if (HasConflictingHostPtrFlags(uFlags))
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid flag");
    else if (uFlags & kWriteListFlags)
        eList = FormatList::Write;
    else if (uFlags & CL_MEM_HOST_NO_ACCESS)
        eList = FormatList::None;
    else
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid image access qualifier");
    return CL_SUCCESS;
}

// These types hold the channels of a texel in one word, so their channel size is already the size
// of the whole texel and must not be multiplied.
bool IsPackedType(cl_channel_type eType)
{
    return eType == CL_UNORM_SHORT_565 || eType == CL_UNORM_SHORT_555 || eType == CL_UNORM_INT_101010;
}

// The OpenCL header numbers the three signed and three unsigned integer types consecutively, so
// two comparisons cover them. The normalized and float types lie outside the range.
bool IsIntegerType(cl_channel_type eType)
{
    return eType >= CL_SIGNED_INT8 && eType <= CL_UNSIGNED_INT32;
}

// A side of 0 makes the descriptor invalid; one that is too long only makes the size so.
cl_int CheckSides(std::initializer_list<std::pair<size_t, uint64_t>> sides, const char* pszMessage)
{
    // A side that is too long is only remembered, so that a later 0 still wins: a width over the
    // limit with a height of 0 gives CL_INVALID_IMAGE_DESCRIPTOR.
    cl_int iStatus = CL_SUCCESS;
    for (const auto& [uSide, uLimit] : sides) {
        if (uSide == 0)
            return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, pszMessage);
        if (uSide > uLimit)
            iStatus = CL_INVALID_IMAGE_SIZE;
    }
    return iStatus ? OCL_Refuse(iStatus, pszMessage) : CL_SUCCESS;
}

// The array types check their layer count and then fall through to the sides of a single layer.
// Fields that a type does not use are not read, so a 2D image passes whatever its image_depth
// holds.
cl_int CheckImageSize(const cl_image_desc& sDesc)
{
    const std::pair width{sDesc.image_width, kMaxImageSide};
    const std::pair height{sDesc.image_height, kMaxImageSide};
    const std::pair layers{sDesc.image_array_size, kMaxImageDepth};
    switch (sDesc.image_type) {
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
        if (const cl_int err = CheckSides({layers}, "Invalid array size for 2D image array."))
            return err;
        [[fallthrough]];
    case CL_MEM_OBJECT_IMAGE2D: return CheckSides({width, height}, "Invalid width or height for 2D image [array].");
    case CL_MEM_OBJECT_IMAGE3D:
        return CheckSides({width, height, {sDesc.image_depth, kMaxImageDepth}},
                          "Invalid width, height or depth for 3D image.");
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
        if (const cl_int err = CheckSides({layers}, "Invalid array size for 1D image array."))
            return err;
        [[fallthrough]];
    case CL_MEM_OBJECT_IMAGE1D: return CheckSides({width}, "Invalid width size for 1D image [array].");
    case CL_MEM_OBJECT_IMAGE1D_BUFFER:
        return CheckSides({{sDesc.image_width, kMaxImageBufferWidth}}, "Invalid size for 1D image buffer.");
    // The requirements query does not test the type beforehand, so a type that is no image ends
    // here.
    default: return CL_INVALID_IMAGE_DESCRIPTOR;
    }
}

constexpr char kBadRowPitch[] = "Invalid image_row_pitch for image_desc.";
constexpr char kBadSlicePitch[] = "Invalid image_slice_pitch for image_desc.";

// In a buffer, a pitch of the alignment that the requirements report is taken whatever the element size, since an
// image whose rows are not whole texels reads them through a shadow. A 1D image buffer has a single row, which also
// takes any pitch of whole texels.
cl_int CheckRowPitch(const cl_image_desc& sDesc, uint32_t uElementSize)
{
    const size_t uPitch = sDesc.image_row_pitch;
    // The element size must not be 0. A query has none to give, and OCL_ValidateImageDesc keeps it
    // away from this method.
    const bool bWholeTexels = uPitch % uElementSize == 0;
    // A pitch has to hold a full row: 100 texels of 4 bytes need at least 400.
    if (uPitch < sDesc.image_width * uElementSize)
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, kBadRowPitch);
    // Without a buffer the pitch describes host memory. For 10 texels of 3 bytes, 30 and 33 pass
    // while 32 is refused; in a buffer, 32 is judged by the alignment below instead.
    if (!sDesc.buffer && !bWholeTexels)
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR,
                          "image_row_pitch is not a multiple of image element size pitch.");
    const bool bOneRowOfTexels = sDesc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER && bWholeTexels;
    if (sDesc.buffer && uPitch % kImagePitchAlignment && !bOneRowOfTexels)
        return OCL_Refuse(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR,
                          "image_row_pitch is not a multiple of CL_IMAGE_REQUIREMENTS_ROW_PITCH_ALIGNMENT_EXT.");
    return CL_SUCCESS;
}

cl_int CheckSlicePitch(const cl_image_desc& sDesc, uint32_t uElementSize)
{
    const cl_mem_object_type eType = sDesc.image_type;
    // A row pitch of 0 stands for rows without gaps, rounded up to the pitch alignment in a
    // buffer. In a query the element size of 0 makes this default 0 as well, so the slice is then
    // measured only if the descriptor gives a row pitch.
    const uint64_t uDefaultRowPitch =
        AlignUp(sDesc.image_width * uElementSize, sDesc.buffer ? kImagePitchAlignment : 1);
    const CheckedSize uRowPitch = sDesc.image_row_pitch ? sDesc.image_row_pitch : uDefaultRowPitch;
    // A type without rows has one row per slice, so its image_height is not read. With a row pitch
    // of 256 and a height of 100, the slice pitch must be at least 25600.
    const uint64_t uRows = OCL_ImageTypeHasRows(eType) ? sDesc.image_height : 1;
    if (OCL_ImageTypeHasSlices(eType) && !(uRowPitch * uRows).FitsIn(sDesc.image_slice_pitch))
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, kBadSlicePitch);

    // Array layers and the slices of other types have alignments of their own. They bind a slice
    // pitch only in a buffer; over host memory, one that is large enough passes.
    const uint64_t uAlignment = OCL_IsImageArrayType(eType) ? kImageArraySliceAlignment : kImagePitchAlignment;
    if (sDesc.buffer && sDesc.image_slice_pitch % uAlignment)
        return OCL_Refuse(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR,
                          "image_slice_pitch is not a multiple of CL_IMAGE_REQUIREMENTS_SLICE_PITCH_ALIGNMENT_EXT.");
    return CL_SUCCESS;
}

// Expects sides that CheckImageSize has accepted. Array layers are left out because they do not
// shrink from one level to the next, while the depth of a 3D image does.
bool HasTooManyLevels(const cl_image_desc& sDesc)
{
    const uint64_t uHeight = OCL_ImageTypeHasRows(sDesc.image_type) ? sDesc.image_height : 1;
    const uint64_t uDepth = sDesc.image_type == CL_MEM_OBJECT_IMAGE3D ? sDesc.image_depth : 1;
    return sDesc.num_mip_levels > OCL_GetMipChainLength(sDesc.image_width, uHeight, uDepth);
}

// Whether a new object asks for host access that the buffer under it does not grant.
bool WidensHostAccess(cl_mem_flags uFlags, cl_mem_flags uBufferFlags)
{
    const cl_mem_flags uAsked = uFlags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY);
    // A buffer without host access flags grants everything, so nothing is left after the mask. A
    // buffer with CL_MEM_HOST_READ_ONLY refuses CL_MEM_HOST_WRITE_ONLY, and one with
    // CL_MEM_HOST_NO_ACCESS refuses both. Asking for CL_MEM_HOST_NO_ACCESS widens nothing and
    // leaves uAsked at 0.
    return uAsked && (uBufferFlags & kHostAccessFlags & ~uAsked);
}

// A sub-buffer may leave its device access out but may not go beyond its parent: under
// CL_MEM_READ_ONLY, both CL_MEM_WRITE_ONLY and CL_MEM_READ_WRITE are refused. Host pointer flags
// are refused because its memory is already the parent's.
bool SuitsParent(cl_mem_flags uFlags, const OCL_MemObject& sParent)
{
    const cl_mem_flags uRestriction = sParent.uFlags & (CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY);
    return !(uRestriction && (uFlags & kDeviceAccessFlags & ~uRestriction)) && !(uFlags & kHostPtrFlags) &&
           !WidensHostAccess(uFlags, sParent.uFlags);
}

bool SuitsImageBuffer(cl_mem_flags uFlags, const OCL_MemObject& sBuffer)
{
    const cl_mem_flags uRestriction = sBuffer.uFlags & (CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY);
    // Stricter than for a sub-buffer: nonempty flags must repeat the buffer's restriction. Over a
    // CL_MEM_READ_ONLY buffer, CL_MEM_HOST_READ_ONLY alone is refused, since it lacks
    // CL_MEM_READ_ONLY.
    return !(uRestriction & ~uFlags) && !WidensHostAccess(uFlags, sBuffer.uFlags);
}

} // namespace

// Gives the bytes of one channel, except for the packed types, where it gives the bytes of the
// whole texel: 2 for 565 and 555, 4 for 101010.
uint32_t OCL_GetImageChannelSize(cl_channel_type eType)
{
    switch (eType) {
    case CL_SNORM_INT8:
    case CL_UNORM_INT8:
    case CL_SIGNED_INT8:
    case CL_UNSIGNED_INT8: return 1;
    case CL_SNORM_INT16:
    case CL_UNORM_INT16:
    case CL_UNORM_SHORT_565:
    case CL_UNORM_SHORT_555:
    case CL_SIGNED_INT16:
    case CL_UNSIGNED_INT16:
    case CL_HALF_FLOAT: return 2;
    case CL_UNORM_INT_101010:
    case CL_SIGNED_INT32:
    case CL_UNSIGNED_INT32:
    case CL_FLOAT: return 4;
    default: return 0;
    }
}

// Multiplies the channel size by the number of channels, once the order accepts the data type:
// CL_RGBA with CL_HALF_FLOAT gives 4 * 2 = 8. A refused type breaks out of the switch to the
// shared error at the end. Orders such as CL_A and CL_INTENSITY have a size here but no row in the
// table, so they fail later as unsupported, not as malformed.
std::optional<uint32_t> OCL_GetImageElementSize(const cl_image_format& sFormat)
{
    const cl_channel_type eType = sFormat.image_channel_data_type;
    const uint32_t uChannel = OCL_GetImageChannelSize(eType);
    if (uChannel == 0) {
        NJ_ERROR("Image format invalid");
        return std::nullopt;
    }

    switch (sFormat.image_channel_order) {
    // The packed types belong to RGB alone.
    case CL_R:
    case CL_A:
        if (!IsPackedType(eType))
            return uChannel;
        break;
    case CL_DEPTH:
        if (eType == CL_UNORM_INT16 || eType == CL_FLOAT)
            return uChannel;
        break;
    case CL_RG:
    case CL_RA:
        if (!IsPackedType(eType))
            return 2 * uChannel;
        break;
    case CL_RGBA:
        if (!IsPackedType(eType))
            return 4 * uChannel;
        break;
    case CL_BGRA:
        // This order goes with one-byte channels alone, so the result is 4.
        if (uChannel == 1)
            return 4 * uChannel;
        break;
    case CL_sRGBA:
        if (eType == CL_UNORM_INT8)
            return 4 * uChannel;
        break;
    case CL_RGB:
        // Three one-byte channels make 3 bytes; a packed type already counts the texel as a whole.
        if (uChannel == 1 || IsPackedType(eType))
            return uChannel == 1 ? 3 : uChannel;
        break;
    case CL_INTENSITY:
    case CL_LUMINANCE:
        // Leaves the normalized and float types, which is what these two orders take.
        if (!IsPackedType(eType) && !IsIntegerType(eType))
            return uChannel;
        break;
    case CL_NV21_QAV:
    case CL_YV12_QAV:
        // This is the size of a luma texel. The chroma samples are not counted in it, so width
        // times height times this size falls short of the whole image.
        if (eType == CL_UNORM_INT8)
            return uChannel;
        break;
    default: NJ_ERROR("Invalid image channel order"); return std::nullopt;
    }
    NJ_ERROR("Invalid channel data type for channel order");
    return std::nullopt;
}

// Looks at neither access nor image type and also finds the unlisted row. A result other than None
// therefore does not mean that an image with given flags is supported.
PixelFormat OCL_GetImagePixelFormat(const cl_image_format& sFormat)
{
    if (const FormatRow* psRow = FindFormat(sFormat))
        return psRow->ePixelFormat;
    NJ_ERROR("Invalid image format.");
    return PixelFormat::None;
}

// Applies the flag rules of the format lists, not those of OCL_ValidateMemFlags. uElementSize is
// written on success only.
cl_int OCL_ValidateImageFormat(cl_mem_flags uFlags, const cl_image_desc& sDesc, const cl_image_format& sFormat,
                               uint32_t& uElementSize)
{
    if (!OCL_IsImageType(sDesc.image_type))
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, "Image format type");
    const std::optional<uint32_t> uSize = OCL_GetImageElementSize(sFormat);
    if (!uSize)
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    // An image over a buffer that lives in user memory inherits that address, which must suit the
    // element size. Without a buffer or a user pointer the address is 0 and passes the alignment
    // test.
    const uint8_t* pvBufferHost = sDesc.buffer ? FromHandle(sDesc.buffer)->pvUserHostPtr : nullptr;
    if (reinterpret_cast<uintptr_t>(pvBufferHost) % OCL_GetImageBaseAlignment(*uSize))
        return OCL_Refuse(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, "Invalid alignment");

    FormatList eList{};
    if (const cl_int err = CheckListFlags(uFlags))
        return err;
    if (const cl_int err = ChooseFormatList(uFlags, eList))
        return err;
    const FormatRow* psRow = FindFormat(sFormat);
    // CL_RGB with CL_UNORM_INT_101010 passes here for reading, although the list of formats leaves
    // it out.
    if (!psRow || !IsSupported(*psRow, eList, sDesc.image_type))
        return OCL_Refuse(CL_IMAGE_FORMAT_NOT_SUPPORTED, "Image format not found in supported image format list");
    uElementSize = *uSize;
    return CL_SUCCESS;
}

// The size comes first, because the pitch and level checks compute with sides that must be in
// range. Query mode leaves out the row pitch check and the demand for a buffer.
cl_int OCL_ValidateImageDesc(const cl_image_desc& sDesc, const void* pvHost, uint32_t uElementSize, DescriptorUse eUse)
{
    const bool bCreation = eUse == DescriptorUse::Creation;
    if (sDesc.num_samples != 0)
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, "num_samples of image_desc must be 0.");
    if (const cl_int err = CheckImageSize(sDesc))
        return err;
    // A pitch describes memory that exists already. With neither a host pointer nor a buffer, both
    // pitches must be 0.
    if (!pvHost && !sDesc.buffer && (sDesc.image_row_pitch || sDesc.image_slice_pitch))
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, sDesc.image_row_pitch ? kBadRowPitch : kBadSlicePitch);
    if (const cl_int err = bCreation && sDesc.image_row_pitch ? CheckRowPitch(sDesc, uElementSize) : CL_SUCCESS)
        return err;
    if (const cl_int err = sDesc.image_slice_pitch ? CheckSlicePitch(sDesc, uElementSize) : CL_SUCCESS)
        return err;
    // A query may describe a 1D buffer image before its buffer exists; creation may not.
    if (bCreation && sDesc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER && !sDesc.buffer)
        return OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, "Invalid image_desc->buffer");
    return HasTooManyLevels(sDesc) ? CL_INVALID_IMAGE_DESCRIPTOR : CL_SUCCESS;
}

cl_int OCL_ValidateImageBuffer(const cl_image_desc& sDesc, const OCL_Context& sContext)
{
    // The handle is validated, also against the context, before it is followed. No buffer is fine,
    // but an image in its place is refused.
    const bool bValid = !sDesc.buffer || (OCL_ValidateMemObject(sDesc.buffer, &sContext) == CL_SUCCESS &&
                                          FromHandle(sDesc.buffer)->IsBuffer());
    return bValid ? CL_SUCCESS : OCL_Refuse(CL_INVALID_IMAGE_DESCRIPTOR, "Invalid image_desc->buffer");
}

// The order of the tests decides which error the caller gets. A sub-buffer with
// CL_MEM_USE_HOST_PTR and no pointer fails as CL_INVALID_VALUE, since the parent is looked at
// before the pointer.
cl_int OCL_ValidateMemFlags(cl_mem_flags& uFlags, const OCL_MemFlagsOrigin& sOrigin)
{
    // CL_MEM_ALLOC_HOST_PTR is left out because it asks for new memory. With that flag alone, a
    // pointer is an error further down.
    const bool bNeedsHostPtr = uFlags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR | CL_MEM_USE_NATIVE_HANDLE_QAV);
    if (sOrigin.psParent && !SuitsParent(uFlags, *sOrigin.psParent))
        return CL_INVALID_VALUE;
    if (bNeedsHostPtr && !sOrigin.pvHost)
        return CL_INVALID_HOST_PTR;
    // CL_MEM_USE_NATIVE_HANDLE_QAV is not among these flags, so an import may carry it.
    if ((sOrigin.psImageBuffer || sOrigin.bImport) && (uFlags & kHostPtrFlags))
        return CL_INVALID_VALUE;
    if (!bNeedsHostPtr && sOrigin.pvHost)
        return CL_INVALID_HOST_PTR;
    if (HasConflictingHostPtrFlags(uFlags) || HasSeveral(uFlags, kDeviceAccessFlags) ||
        HasSeveral(uFlags, kHostAccessFlags))
        return CL_INVALID_VALUE;

    // An image over a buffer takes the buffer's flags, and another object becomes readable and
    // writable. A sub-buffer keeps its 0. The caller sees the change through the reference, and
    // the tests below run on the new value.
    if (uFlags == 0 && !sOrigin.psParent)
        uFlags = sOrigin.psImageBuffer ? sOrigin.psImageBuffer->uFlags : CL_MEM_READ_WRITE;
    else if (sOrigin.psImageBuffer && !SuitsImageBuffer(uFlags, *sOrigin.psImageBuffer))
        return CL_INVALID_VALUE;

    // Only the list of supported formats takes CL_MEM_KERNEL_READ_AND_WRITE; no object is made with it.
    const bool bBothCacheModes =
        HasSeveral(uFlags, CL_MEM_USE_CACHED_CPU_MEMORY_QAV | CL_MEM_USE_UNCACHED_CPU_MEMORY_QAV);
    const bool bFormatQueryFlag = uFlags & CL_MEM_KERNEL_READ_AND_WRITE;
    return (uFlags & ~kDefinedMemFlags) || bBothCacheModes || bFormatQueryFlag ? CL_INVALID_VALUE : CL_SUCCESS;
}

cl_int QAV_clGetSupportedImageFormats(cl_context hContext, cl_mem_flags uFlags, cl_mem_object_type eType,
                                      cl_uint uNumEntries, cl_image_format* pasFormats, cl_uint* puNumFormats)
{
    const APITrace trace(TraceId::GetSupportedImageFormats);
    if (!OCL_IsContextValid(hContext))
        return OCL_Refuse(CL_INVALID_CONTEXT, "Invalid context");
    if (const cl_int err = CheckListFlags(uFlags))
        return err;
    if (uNumEntries == 0 && pasFormats)
        return OCL_Refuse(CL_INVALID_VALUE, "Num entries must be > 0 if psImageFormats is non-NULL");
    if (!OCL_IsImageType(eType))
        return OCL_Refuse(CL_INVALID_VALUE, "Invalid Image type!");
    FormatList eList{};
    if (const cl_int err = ChooseFormatList(uFlags, eList); err || eList == FormatList::None)
        return err;

    // The count goes on after the array is full, so a caller can pass a null array first to learn
    // the size. As the table stands, a 3D image has 42 formats to read: with room for 10, 10 are
    // written and 42 is reported.
    cl_uint uCount = 0;
    for (const FormatRow& sRow : kFormats) {
        if (sRow.eSupport == Support::ReadUnlisted || !IsSupported(sRow, eList, eType))
            continue;
        if (pasFormats && uCount < uNumEntries)
            pasFormats[uCount] = sRow.sFormat;
        ++uCount;
    }
    if (puNumFormats)
        *puNumFormats = uCount;
    return CL_SUCCESS;
}

cl_int QAV_clGetImageRequirementsInfoEXT(cl_context hContext, const cl_mem_properties* pProperties, cl_mem_flags uFlags,
                                         const cl_image_format* psFormat, const cl_image_desc* psDesc,
                                         cl_image_requirements_info_ext uName, size_t uSize, void* pvValue,
                                         size_t* puSizeOut)
{
    if (!OCL_IsContextValid(hContext))
        return CL_INVALID_CONTEXT;
    // The properties are pairs of key and value, ended by a key of 0. Only the key is examined
    // here.
    for (; pProperties && *pProperties; pProperties += 2) {
        if (*pProperties != CL_MEM_IMAGE_TILING_EXT)
            return CL_INVALID_PROPERTY;
    }

    const OCL_Context& sContext = *FromHandle(hContext);
    if (psDesc) {
        // The buffer's handle is checked before the descriptor. The null host pointer means that
        // pitches are accepted only together with a buffer.
        if (OCL_ValidateImageBuffer(*psDesc, sContext) ||
            OCL_ValidateImageDesc(*psDesc, nullptr, 0, DescriptorUse::Query))
            return CL_INVALID_IMAGE_DESCRIPTOR;
        // Like the list of formats, the query may describe an image that one kernel both reads and writes.
        cl_mem_flags uObjectFlags = uFlags & ~CL_MEM_KERNEL_READ_AND_WRITE;
        // Works on a copy, because the check refuses CL_MEM_KERNEL_READ_AND_WRITE and replaces
        // empty flags. With no origin given, flags that need a host pointer are refused.
        if (OCL_ValidateMemFlags(uObjectFlags, {}))
            return CL_INVALID_VALUE;
        // Puts the removed bit back. Flags of 0 go on as CL_MEM_READ_WRITE, and
        // CL_MEM_KERNEL_READ_AND_WRITE alone goes on with CL_MEM_READ_WRITE added.
        uFlags = uObjectFlags | (uFlags & CL_MEM_KERNEL_READ_AND_WRITE);
    }
    return OCL_GetImageRequirementsInfo(sContext, uFlags, psFormat, psDesc, {uName, uSize, pvValue, puSizeOut});
}
