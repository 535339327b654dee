// What the platform and the device say about themselves.
#include "opencl/commands/queue.h"
#include "opencl/core/build_identity.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/info_reply.h"
#include "opencl/memory/mem_object.h"
#include "opencl/programs/kernel.h"
#include "opencl/programs/printf.h"

#include <algorithm>
#include <climits>

namespace {

// One row of a table of constant integer answers. uValue is wide enough for either kind, and uSize
// records how many bytes the application is to receive, since it reads the answer as the exact
// type that OpenCL gives the name.
struct FixedNumber {
    cl_uint uName;
    uint32_t uSize;
    uint64_t uValue;
};

// For names whose type is 32 bits wide, such as cl_uint, cl_bool and the plain enumerations.
constexpr FixedNumber U32(cl_uint uName, uint32_t uValue)
{
    return {uName, sizeof(uint32_t), uValue};
}

// For cl_ulong and the bit fields, and also for size_t and handles, which relies on both being 8
// bytes wide on the platform.
constexpr FixedNumber U64(cl_uint uName, uint64_t uValue)
{
    return {uName, sizeof(uint64_t), uValue};
}

// One row of a table of constant strings. It holds only a view, so the characters must live as
// long as the table does, as those of a literal do.
struct FixedText {
    cl_uint uName;
    std::string_view text;
};

// CL_MAKE_VERSION packs the major number above 10 bits of minor and 12 bits of patch, so 3.0.0 is
// 3 << 22, or 0xC00000. Packed versions therefore compare in the right order as plain integers.
constexpr cl_version kVersion1 = CL_MAKE_VERSION(1, 0, 0);
constexpr cl_version kVersion2 = CL_MAKE_VERSION(2, 0, 0);
constexpr cl_version kVersion3 = CL_MAKE_VERSION(3, 0, 0);

// Shared by the platform and device tables, as is the profile, so that the two cannot disagree.
constexpr std::string_view kVendor = "Solvane";
constexpr std::string_view kProfile = "EMBEDDED_PROFILE";
// Reported when the services cannot tell the clock speed.
constexpr uint32_t kDefaultClockMHz = 200;
constexpr uint32_t kHertzPerMHz = 1000000;

// Used for both single and half precision. Without CL_FP_DENORM here, applications are told not to
// count on denormal numbers in those formats.
constexpr cl_device_fp_config kBasicFPConfig = CL_FP_INF_NAN | CL_FP_ROUND_TO_NEAREST | CL_FP_FMA;
// Double precision has a stricter minimum in OpenCL: denormals and all the rounding modes must be
// there, hence the three extra bits.
constexpr cl_device_fp_config kDoubleFPConfig =
    kBasicFPConfig | CL_FP_DENORM | CL_FP_ROUND_TO_ZERO | CL_FP_ROUND_TO_INF;
// Host queues and device queues promise the same properties.
constexpr cl_command_queue_properties kQueueProperties =
    CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE;
// Common to atomic operations and fences. The row for fences adds the work-item scope, which has a
// meaning only for them.
constexpr cl_device_atomic_capabilities kAtomicCapabilities =
    CL_DEVICE_ATOMIC_ORDER_RELAXED | CL_DEVICE_ATOMIC_ORDER_ACQ_REL | CL_DEVICE_ATOMIC_ORDER_SEQ_CST |
    CL_DEVICE_ATOMIC_SCOPE_WORK_GROUP | CL_DEVICE_ATOMIC_SCOPE_DEVICE | CL_DEVICE_ATOMIC_SCOPE_ALL_DEVICES;

// The last entry of these two tables counts only with double precision.
constexpr cl_name_version kExtensions[] = {
    {kVersion1, "cl_khr_icd"},
    {kVersion1, "cl_khr_fp16"},
    {kVersion1, "cl_qav_spirv"},
    {kVersion1, "cles_khr_int64"},
    {kVersion1, "cl_qav_yuv_image"},
    {kVersion1, "cl_khr_device_uuid"},
    {kVersion1, "cl_khr_depth_images"},
    {kVersion1, "cl_khr_mipmap_image"},
    {kVersion1, "cl_khr_priority_hints"},
    {kVersion1, "cl_qav_generate_mipmap"},
    {kVersion1, "cl_khr_external_memory"},
    {kVersion1, "cl_khr_3d_image_writes"},
    {kVersion1, "cl_ext_image_from_buffer"},
    {kVersion1, "cl_qav_cached_allocations"},
    {kVersion2, "cl_khr_integer_dot_product"},
    {kVersion1, "cl_qav_cancel_commands"},
    {kVersion1, "cl_khr_create_command_queue"},
    {kVersion1, "cl_ext_image_requirements_info"},
    {kVersion1, "cl_khr_suggested_local_work_size"},
    {kVersion1, "cl_qav_mem_properties"},
    {kVersion1, "cl_qav_mem_properties_relax_alloc_requirements"},
    {kVersion1, "cl_khr_extended_versioning"},
    {kVersion1, "cl_khr_image2d_from_buffer"},
    {kVersion1, "cl_khr_byte_addressable_store"},
    {kVersion1, "cl_khr_local_int32_base_atomics"},
    {kVersion1, "cl_khr_global_int32_base_atomics"},
    {kVersion1, "cl_khr_local_int32_extended_atomics"},
    {kVersion1, "cl_khr_global_int32_extended_atomics"},
    {kVersion1, "cl_khr_subgroups"},
    {kVersion1, "cl_khr_subgroup_extended_types"},
    {kVersion1, "cl_khr_subgroup_non_uniform_vote"},
    {kVersion1, "cl_khr_subgroup_ballot"},
    {kVersion1, "cl_khr_subgroup_non_uniform_arithmetic"},
    {kVersion1, "cl_khr_subgroup_shuffle"},
    {kVersion1, "cl_khr_subgroup_shuffle_relative"},
    {kVersion1, "cl_khr_subgroup_clustered_reduce"},
    {kVersion1, "cl_khr_subgroup_rotate"},
    {kVersion1, "cl_khr_spir"},
    {kVersion1, "cl_khr_il_program"},
    {kVersion1, "cl_khr_egl_image"},
    {kVersion1, "cl_arm_import_memory"},
    {kVersion1, "cl_arm_import_memory_dma_buf"},
    {kVersion1, "cl_khr_external_memory_dma_buf"},
    {kVersion1, "cl_qav_protected_content"},
    {kVersion1, "cl_qav_semaphore"},
    {kVersion1, "cl_qav_external_semaphore"},
    {kVersion1, "cl_qav_external_semaphore_sync_fd"},
    {kVersion1, "cl_khr_semaphore"},
    {kVersion1, "cl_khr_external_semaphore"},
    {kVersion1, "cl_khr_external_semaphore_sync_fd"},
    {kVersion1, "cl_khr_command_buffer"},
    {kVersion1, "cl_arm_scheduling_controls"},
    {kVersion1, "cl_ext_image_tiling_control"},
    {kVersion1, "cl_khr_fp64"},
};

// A new feature belongs above __opencl_c_fp64, because Enabled drops the last row by its position
// and not by its name. cl_name_version stores the name in a fixed array of 64 characters,
// terminator included, so a longer one does not compile.
constexpr cl_name_version kLanguageFeatures[] = {
    {kVersion3, "__opencl_c_device_enqueue"},
    {kVersion3, "__opencl_c_atomic_scope_device"},
    {kVersion3, "__opencl_c_atomic_order_seq_cst"},
    {kVersion3, "__opencl_c_atomic_order_acq_rel"},
    {kVersion3, "__opencl_c_atomic_scope_all_devices"},
    {kVersion1, "__opencl_c_int64"},
    {kVersion3, "__opencl_c_pipes"},
    {kVersion1, "__opencl_c_images"},
    {kVersion3, "__opencl_c_subgroups"},
    {kVersion1, "__opencl_c_3d_image_writes"},
    {kVersion1, "__opencl_c_read_write_images"},
    {kVersion3, "__opencl_c_generic_address_space"},
    {kVersion3, "__opencl_c_program_scope_global_variables"},
    {kVersion2, "__opencl_c_integer_dot_product_input_4x8bit"},
    {kVersion3, "__opencl_c_work_group_collective_functions"},
    {kVersion2, "__opencl_c_integer_dot_product_input_4x8bit_packed"},
    {kVersion3, "__opencl_c_fp64"},
};

// OpenCL wants one row for each version of the language that the compiler accepts, all under the
// same name. No row depends on a setting, so this table does not go through Enabled.
constexpr cl_name_version kLanguageVersions[] = {
    {kVersion1, "OpenCL C"},
    {CL_MAKE_VERSION(1, 1, 0), "OpenCL C"},
    {CL_MAKE_VERSION(1, 2, 0), "OpenCL C"},
    {kVersion2, "OpenCL C"},
    {kVersion3, "OpenCL C"},
};

// The same version appears as text under CL_DEVICE_IL_VERSION, so the two must be changed
// together.
constexpr cl_name_version kIntermediateLanguage{CL_MAKE_VERSION(1, 2, 0), "SPIR-V"};

// Only strings that are the same in every process belong here. The list of extensions depends on a
// setting, so OCL_GetInfo builds it.
constexpr FixedText kPlatformTexts[] = {
    {CL_PLATFORM_PROFILE, kProfile}, {CL_PLATFORM_VERSION, kOpenCLVersion}, {CL_PLATFORM_NAME, "SolvGPU"},
    {CL_PLATFORM_VENDOR, kVendor},   {CL_PLATFORM_ICD_SUFFIX_KHR, "QAV"},
};

// OpenCL defines the semaphore and handle types as arrays; a single 32-bit value has the same
// bytes as an array of one, so they fit in this table. A timer resolution of 0 means that device
// and host timers cannot be matched.
constexpr FixedNumber kPlatformNumbers[] = {
    U64(CL_PLATFORM_HOST_TIMER_RESOLUTION, 0),
    U32(CL_PLATFORM_NUMERIC_VERSION, kVersion3),
    U32(CL_PLATFORM_SEMAPHORE_TYPES_KHR, CL_SEMAPHORE_TYPE_BINARY_KHR),
    U32(CL_PLATFORM_SEMAPHORE_IMPORT_HANDLE_TYPES_KHR, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR),
    U32(CL_PLATFORM_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR),
    U32(CL_PLATFORM_EXTERNAL_MEMORY_IMPORT_HANDLE_TYPES_KHR, CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR),
    U32(CL_PLATFORM_EXTERNAL_MEMORY_EXPORT_HANDLE_TYPES_QAV, CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR),
};

// OpenCL prescribes "OpenCL C", the version, a space and then vendor text, so the space at the end
// of the language version stays even though nothing follows it.
constexpr FixedText kDeviceTexts[] = {
    {CL_DEVICE_NAME, "Solvane IV-T"},
    {CL_DEVICE_VENDOR, kVendor},
    {CL_DRIVER_VERSION, kDriverVersion},
    {CL_DEVICE_PROFILE, kProfile},
    {CL_DEVICE_VERSION, kOpenCLVersion},
    {CL_DEVICE_OPENCL_C_VERSION, "OpenCL C 3.0 "},
    {CL_DEVICE_BUILT_IN_KERNELS, ""},
    {CL_DEVICE_IL_VERSION, "SPIR-V_1.2"},
    {CL_DEVICE_LATEST_CONFORMANCE_VERSION_PASSED, "v2021-10-04-00"},
    {CL_DEVICE_SPIR_VERSIONS, "1.2"},
};

// Each name may appear once, since the search stops at the first match, and a name with its own
// case in OCL_GetInfo never gets this far. The U32 or U64 of a row must follow the type that
// OpenCL gives the name, not the size of the number. Units differ as well: the base address
// alignment is in bits, hence the factor CHAR_BIT, while the smallest data type alignment uses the
// same constant in bytes. A null handle, as for the parent device, is a 64-bit 0. The lists of
// partition properties and of semaphore types are given as their single element.
constexpr FixedNumber kDeviceNumbers[] = {
    U64(CL_DEVICE_TYPE, CL_DEVICE_TYPE_GPU),
    U32(CL_DEVICE_VENDOR_ID, kVendorId),
    U32(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, 3),
    U64(CL_DEVICE_MAX_WORK_GROUP_SIZE, kMaxWorkGroupSize),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, 16),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, 8),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, 4),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, 2),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, 4),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, 0),
    U32(CL_DEVICE_ADDRESS_BITS, 64),
    U32(CL_DEVICE_MAX_READ_IMAGE_ARGS, 128),
    U32(CL_DEVICE_MAX_WRITE_IMAGE_ARGS, 64),
    U64(CL_DEVICE_IMAGE2D_MAX_WIDTH, kMaxImageSide),
    U64(CL_DEVICE_IMAGE2D_MAX_HEIGHT, kMaxImageSide),
    U64(CL_DEVICE_IMAGE3D_MAX_WIDTH, kMaxImageSide),
    U64(CL_DEVICE_IMAGE3D_MAX_HEIGHT, kMaxImageSide),
    U64(CL_DEVICE_IMAGE3D_MAX_DEPTH, kMaxImageDepth),
    U32(CL_DEVICE_IMAGE_SUPPORT, CL_TRUE),
    U64(CL_DEVICE_MAX_PARAMETER_SIZE, 2048),
    U32(CL_DEVICE_MAX_SAMPLERS, 16),
    U32(CL_DEVICE_MEM_BASE_ADDR_ALIGN, kBufferAlignment* CHAR_BIT),
    U32(CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, kBufferAlignment),
    U64(CL_DEVICE_SINGLE_FP_CONFIG, kBasicFPConfig),
    U32(CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, CL_READ_WRITE_CACHE),
    U32(CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, 128),
    U64(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, 0x80000),
    U32(CL_DEVICE_MAX_CONSTANT_ARGS, 256),
    U32(CL_DEVICE_LOCAL_MEM_TYPE, CL_LOCAL),
    U64(CL_DEVICE_LOCAL_MEM_SIZE, hw::CDM::kCoefficientDwords * sizeof(uint32_t)),
    U32(CL_DEVICE_ERROR_CORRECTION_SUPPORT, CL_FALSE),
    U64(CL_DEVICE_PROFILING_TIMER_RESOLUTION, 1000),
    U32(CL_DEVICE_ENDIAN_LITTLE, CL_TRUE),
    U32(CL_DEVICE_AVAILABLE, CL_TRUE),
    U32(CL_DEVICE_COMPILER_AVAILABLE, CL_TRUE),
    U64(CL_DEVICE_EXECUTION_CAPABILITIES, CL_EXEC_KERNEL | CL_EXEC_NATIVE_KERNEL),
    U64(CL_DEVICE_QUEUE_ON_HOST_PROPERTIES, kQueueProperties),
    U64(CL_DEVICE_HALF_FP_CONFIG, kBasicFPConfig),
    U32(CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, 8),
    U32(CL_DEVICE_HOST_UNIFIED_MEMORY, CL_TRUE),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, 1),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, 1),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, 1),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, 1),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, 1),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, 0),
    U32(CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, 1),
    U32(CL_DEVICE_LINKER_AVAILABLE, CL_TRUE),
    U64(CL_DEVICE_IMAGE_MAX_BUFFER_SIZE, kMaxImageBufferWidth),
    U64(CL_DEVICE_IMAGE_MAX_ARRAY_SIZE, kMaxImageDepth),
    U64(CL_DEVICE_PARENT_DEVICE, 0),
    U32(CL_DEVICE_PARTITION_MAX_SUB_DEVICES, 1),
    U64(CL_DEVICE_PARTITION_PROPERTIES, 0),
    U64(CL_DEVICE_PARTITION_AFFINITY_DOMAIN, 0),
    U64(CL_DEVICE_PARTITION_TYPE, 0),
    U32(CL_DEVICE_REFERENCE_COUNT, 1),
    U32(CL_DEVICE_PREFERRED_INTEROP_USER_SYNC, CL_TRUE),
    U64(CL_DEVICE_PRINTF_BUFFER_SIZE, kPrintfBufferSize),
    U32(CL_DEVICE_IMAGE_PITCH_ALIGNMENT, kImagePitchAlignment),
    U32(CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT, kImageBaseAlignmentInTexels),
    U32(CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, 64),
    U64(CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE, 0x10000),
    U64(CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, kQueueProperties),
    U32(CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, OCL_CommandQueue::kDefaultSize),
    U32(CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, OCL_CommandQueue::kMaxSize),
    U32(CL_DEVICE_MAX_ON_DEVICE_QUEUES, 1),
    U32(CL_DEVICE_MAX_ON_DEVICE_EVENTS, 1024),
    U64(CL_DEVICE_SVM_CAPABILITIES, CL_DEVICE_SVM_COARSE_GRAIN_BUFFER),
    U64(CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE, 0),
    U32(CL_DEVICE_MAX_PIPE_ARGS, 16),
    U32(CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS, 1),
    U32(CL_DEVICE_PIPE_MAX_PACKET_SIZE, kMaxPipePacketSize),
    U32(CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT, 0),
    U32(CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT, 0),
    U32(CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT, 0),
    U32(CL_DEVICE_MAX_NUM_SUB_GROUPS, kMaxWorkGroupSize / kSubGroupSize),
    U32(CL_DEVICE_SUB_GROUP_INDEPENDENT_FORWARD_PROGRESS, CL_TRUE),
    U32(CL_DEVICE_NUMERIC_VERSION, kVersion3),
    U32(CL_DEVICE_OPENCL_C_NUMERIC_VERSION_KHR, kVersion3),
    U64(CL_DEVICE_ATOMIC_MEMORY_CAPABILITIES, kAtomicCapabilities),
    U64(CL_DEVICE_ATOMIC_FENCE_CAPABILITIES, kAtomicCapabilities | CL_DEVICE_ATOMIC_SCOPE_WORK_ITEM),
    U32(CL_DEVICE_NON_UNIFORM_WORK_GROUP_SUPPORT, CL_TRUE),
    U64(CL_DEVICE_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, kSubGroupSize),
    U32(CL_DEVICE_WORK_GROUP_COLLECTIVE_FUNCTIONS_SUPPORT, CL_TRUE),
    U32(CL_DEVICE_GENERIC_ADDRESS_SPACE_SUPPORT, CL_TRUE),
    U32(CL_DEVICE_LUID_VALID_KHR, CL_FALSE),
    U32(CL_DEVICE_NODE_MASK_KHR, 0),
    U64(CL_DEVICE_DEVICE_ENQUEUE_CAPABILITIES, CL_DEVICE_QUEUE_SUPPORTED | CL_DEVICE_QUEUE_REPLACEABLE_DEFAULT),
    U32(CL_DEVICE_PIPE_SUPPORT, CL_TRUE),
    U64(CL_DEVICE_INTEGER_DOT_PRODUCT_CAPABILITIES_KHR,
        CL_DEVICE_INTEGER_DOT_PRODUCT_INPUT_4x8BIT_PACKED_KHR | CL_DEVICE_INTEGER_DOT_PRODUCT_INPUT_4x8BIT_KHR),
    U64(CL_DEVICE_COMMAND_BUFFER_CAPABILITIES_KHR,
        CL_COMMAND_BUFFER_CAPABILITY_SIMULTANEOUS_USE_KHR | CL_COMMAND_BUFFER_CAPABILITY_OUT_OF_ORDER_KHR),
    U64(CL_DEVICE_COMMAND_BUFFER_REQUIRED_QUEUE_PROPERTIES_KHR, 0),
    U32(CL_DEVICE_SEMAPHORE_TYPES_KHR, CL_SEMAPHORE_TYPE_BINARY_KHR),
    U32(CL_DEVICE_SEMAPHORE_IMPORT_HANDLE_TYPES_KHR, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR),
    U32(CL_DEVICE_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR),
    U32(CL_DEVICE_EXTERNAL_MEMORY_IMPORT_HANDLE_TYPES_KHR, CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR),
    U32(CL_DEVICE_SCHEDULING_CONTROLS_CAPABILITIES_ARM,
        CL_DEVICE_SCHEDULING_KERNEL_BATCHING_ARM | CL_DEVICE_SCHEDULING_DEFERRED_FLUSH_ARM),
    U32(CL_DEVICE_EXTERNAL_MEMORY_EXPORT_HANDLE_TYPES_QAV, CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR),
    U32(CL_DEVICE_PRIVATE_2001_QAV, 32),
    U64(CL_DEVICE_PRIVATE_40D9_QAV, 0),
    U64(CL_DEVICE_PRIVATE_40DB_QAV, 0),
};

// Last resort of both the platform and the device query: it searches the numbers, then the
// strings, and a name found in neither is refused with CL_INVALID_VALUE.
cl_int AnswerFromTables(std::span<const FixedNumber> numbers, std::span<const FixedText> texts,
                        const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    if (const auto it = std::ranges::find(numbers, sQuery.uName, &FixedNumber::uName); it != numbers.end()) {
        // The row's width picks the type, and with it the size that the application sees:
        // CL_DEVICE_ADDRESS_BITS gives 4 bytes, CL_DEVICE_TYPE gives 8. The cast loses nothing,
        // because U32 took its value as a uint32_t.
        return it->uSize == sizeof(uint64_t) ? reply.Value<uint64_t>(it->uValue)
                                             : reply.Value<uint32_t>(static_cast<uint32_t>(it->uValue));
    }
    if (const auto it = std::ranges::find(texts, sQuery.uName, &FixedText::uName); it != texts.end())
        return reply.Text(it->text);
    return CL_INVALID_VALUE;
}

// Returns a view of the table itself, without its last row when double precision is off: the 17
// language features become 16. The table must not be empty, or size() - 1 would wrap around.
std::span<const cl_name_version> Enabled(std::span<const cl_name_version> table)
{
    return OCL_GetSettings().bEnableSupportFP64 ? table : table.first(table.size() - 1);
}

std::string ExtensionString()
{
    std::string text;
    // The separator goes in front of every name but the first, so the string neither starts nor
    // ends with a space. It comes from the same filtered table as the versioned list, which keeps
    // the two answers in step.
    for (const cl_name_version& sExtension : Enabled(kExtensions))
        text.append(text.empty() ? "" : " ").append(sExtension.name);
    return text;
}

uint32_t ClockMHz(const OCL_Device& sDevice)
{
    uint32_t uHertz = 0;
    // The division drops the fraction, so 849,999,999 Hz is reported as 849 MHz.
    return ZOLSRVGetDevClockSpeed(sDevice.hConnection, &uHertz) == ZOLSRV_OK ? uHertz / kHertzPerMHz : kDefaultClockMHz;
}

// The platform is not looked at, because every platform gives the same answers. Only the two forms
// of the extension list are worked out here.
cl_int OCL_GetInfo(const OCL_Platform&, const OCL_InfoQuery& sQuery)
{
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    // The temporary string lives until the end of the full expression, so its characters are still
    // there while the reply is made.
    case CL_PLATFORM_EXTENSIONS: return reply.Text(ExtensionString());
    case CL_PLATFORM_EXTENSIONS_WITH_VERSION: return reply.Array(Enabled(kExtensions));
    default: return AnswerFromTables(kPlatformNumbers, kPlatformTexts, sQuery);
    }
}

// Handles the names whose answer depends on the settings, on start-up or on the device itself, or
// does not fit a row of the tables; the rest go on to AnswerFromTables.
cl_int OCL_GetInfo(const OCL_Device& sDevice, const OCL_InfoQuery& sQuery)
{
    using DotProductProperties = cl_device_integer_dot_product_acceleration_properties_khr;
    const InfoReply reply(sQuery);
    switch (sQuery.uName) {
    // A driver-wide figure, the largest core count of any device, so each device gives the same
    // answer.
    case CL_DEVICE_MAX_COMPUTE_UNITS: return reply.Value<cl_uint>(OCL_Global().uCoreCount);
    case CL_DEVICE_MAX_WORK_ITEM_SIZES:
        // One limit for each of the three dimensions, 24 bytes in all with an 8-byte size_t. Their
        // product is limited separately by CL_DEVICE_MAX_WORK_GROUP_SIZE.
        return reply.Value<std::array<size_t, 3>>({kMaxWorkGroupSize, kMaxWorkGroupSize, kMaxWorkGroupSize});
    // Asked of the services anew for each query, so two answers may differ.
    case CL_DEVICE_MAX_CLOCK_FREQUENCY: return reply.Value<cl_uint>(ClockMHz(sDevice));
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE:
    // A constant buffer may be as large as any other buffer, so both names share one limit, which
    // follows the uMaxMemPow2 setting.
    case CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE: return reply.Value<cl_ulong>(OCL_GetMaxAllocationSize());
    // The total of the visible memory pool of the default device, read once at start-up.
    case CL_DEVICE_GLOBAL_MEM_SIZE: return reply.Value<cl_ulong>(OCL_Global().uVideoMemorySize);
    case CL_DEVICE_PLATFORM: return reply.Value<cl_platform_id>(sDevice.psPlatform);
    case CL_DEVICE_DOUBLE_FP_CONFIG:
        // An answer of 0 tells applications that there is no double precision. The same setting
        // removes cl_khr_fp64 and __opencl_c_fp64 from the lists below, so all the answers agree.
        return reply.Value<cl_device_fp_config>(OCL_GetSettings().bEnableSupportFP64 ? kDoubleFPConfig : 0);
    case CL_DEVICE_EXTENSIONS: return reply.Text(ExtensionString());
    case CL_DEVICE_EXTENSIONS_WITH_VERSION: return reply.Array(Enabled(kExtensions));
    case CL_DEVICE_OPENCL_C_FEATURES: return reply.Array(Enabled(kLanguageFeatures));
    case CL_DEVICE_OPENCL_C_ALL_VERSIONS: return reply.Array(kLanguageVersions);
    case CL_DEVICE_ILS_WITH_VERSION: return reply.Value<cl_name_version>(kIntermediateLanguage);
    // There are no built-in kernels to list, so room for zero bytes is asked for and nothing is
    // written after that.
    case CL_DEVICE_BUILT_IN_KERNELS_WITH_VERSION: return reply.Reserve(0);
    case CL_DEVICE_UUID_KHR: return reply.Array(sDevice.acDeviceUUID);
    case CL_DRIVER_UUID_KHR: return reply.Array(sDevice.acDriverUUID);
    // The table answers CL_DEVICE_LUID_VALID_KHR with CL_FALSE, and OpenCL gives this value no
    // meaning in that case.
    case CL_DEVICE_LUID_KHR: return reply.Value<uint64_t>(sDevice.uLUID);
    // Value-initialised, so every flag is CL_FALSE: no dot product on separate 8-bit vectors is
    // reported as accelerated.
    case CL_DEVICE_INTEGER_DOT_PRODUCT_ACCELERATION_PROPERTIES_8BIT_KHR: return reply.Value<DotProductProperties>({});
    case CL_DEVICE_INTEGER_DOT_PRODUCT_ACCELERATION_PROPERTIES_4x8BIT_PACKED_KHR: {
        DotProductProperties sPacked{};
        // Of the packed forms, only the unsigned one that accumulates with saturation is reported
        // as accelerated; the other flags keep the zero from the initialiser.
        sPacked.accumulating_saturating_unsigned_accelerated = CL_TRUE;
        return reply.Value<DotProductProperties>(sPacked);
    }
    case CL_DEVICE_PAGE_SIZE_IN_LINES_QAV:
        // The heap gives its page size as a power of two. If that were 12 and kBufferAlignment
        // 128, the answer would be 4096 / 128 = 32.
        return reply.Value<cl_uint>((1u << ZOLSRVGetHeapLog2PageSize(sDevice.sHeaps.hGeneral)) / kBufferAlignment);
    default: return AnswerFromTables(kDeviceNumbers, kDeviceTexts, sQuery);
    }
}

} // namespace

cl_int QAV_clGetPlatformInfo(cl_platform_id hPlatform, cl_platform_info uName, size_t uSize, void* pvValue,
                             size_t* puSizeOut)
{
    // Only looks for the record and does not start the driver, so a call made before start-up or
    // after teardown ends here with CL_OUT_OF_RESOURCES.
    if (!OCL_GetGlobalContext())
        return CL_OUT_OF_RESOURCES;
    const APITrace trace(TraceId::GetPlatformInfo);
    if (!OCL_IsPlatformValid(hPlatform))
        return CL_INVALID_PLATFORM;
    // The type that FromHandle returns selects the overload, and the braces pack the last four
    // arguments into an OCL_InfoQuery, in the order of its fields.
    return OCL_GetInfo(*FromHandle(hPlatform), {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetDeviceInfo(cl_device_id hDevice, cl_device_info uName, size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetDeviceInfo);
    // The handle is checked before FromHandle's result is dereferenced, because the query reads
    // the device's fields without any test of its own.
    if (!OCL_IsDeviceValid(hDevice))
        return CL_INVALID_DEVICE;
    return OCL_GetInfo(*FromHandle(hDevice), {uName, uSize, pvValue, puSizeOut});
}
