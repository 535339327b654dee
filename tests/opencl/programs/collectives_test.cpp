// Functions of a work-group and of a sub-group, against the same sums on the host.
#include "tests/opencl/programs/program_fixture.h"

#include <algorithm>
#include <numeric>

using namespace testing;
using Collectives = ProgramTest;

namespace {

// Runs OpenCL kernels that call work-group and sub-group functions, and compares what the
// work-items write with values computed on the host. Four of the tests keep a table that pairs an
// OpenCL C expression with a host function: KernelOf turns the table into one kernel, and
// ExpectEach walks the same table over the results. Both rely on one output layout, case after
// case with one long per work-item, and on one formula for the input value. A RunOf tells
// ExpectEach which consecutive work-items combine with each other. The remaining tests write their
// kernel or load a module, and check its output directly.
constexpr size_t kSubGroupSize = 128;

// Each work-item's value, from its global linear id.
cl_int ValueOf(size_t uId)
{
    // Gives -50 to 50, and 101 successive ids give 101 different values: ids 0, 1, 2 and 3 give
    // -50, -9, 32 and -28. KernelOf writes the same formula into its kernels, so the two must
    // change together.
    return static_cast<cl_int>(uId * 7919 % 101) - 50;
}

// What one function gives each member of a run of work-items, from their values in order.
using ExpectedValue = std::function<cl_long(const std::vector<cl_int>& run, size_t uSelf)>;

// The end is exclusive, so one helper serves three kinds of function: the run's size gives the
// reduction, i + 1 the inclusive scan and i the exclusive scan, which is 0 for the first member.
cl_long Sum(const std::vector<cl_int>& run, size_t uEnd)
{
    // The type of the start value is the type that accumulate adds in, so cl_long{0} keeps the sum
    // in 64 bits although the values are ints.
    return std::accumulate(run.begin(), run.begin() + static_cast<long>(uEnd), cl_long{0});
}

// The first and the end of the run of work-items that a work-item belongs to.
using RunOf = std::function<std::pair<size_t, size_t>(size_t uItem)>;

// Runs that divide work-groups; the last run of a work-group, and the last work-group, may be shorter.
RunOf RunsOf(size_t uItems, size_t uGroupSize, size_t uRunSize)
{
    // Captures by copy, because the returned function outlives the parameters.
    return [=](size_t i) {
        const size_t uGroupFirst = i / uGroupSize * uGroupSize;
        // Runs start afresh in each work-group. With 600 items, groups of 300 and runs of 128,
        // item 450 has the group start 300 and the run start 300 + 150 / 128 * 128 = 428.
        const size_t uFirst = uGroupFirst + (i - uGroupFirst) / uRunSize * uRunSize;
        // The end is cut at the work-group and at the whole range. Item 290 of the same example
        // has the run 256 to 300, with 44 members; item 130 of 170 in groups of 64 has 128 to 170,
        // with 42.
        return std::pair(uFirst, std::min({uFirst + uRunSize, uGroupFirst + uGroupSize, uItems}));
    };
}

// Compares every work-item's results with the expectations, run by run.
void ExpectEach(const std::vector<std::pair<const char*, ExpectedValue>>& cases, std::vector<cl_long> results,
                size_t uItems, const RunOf& runOf)
{
    std::vector<cl_int> values(uItems);
    for (size_t i = 0; i < uItems; ++i)
        values[i] = ValueOf(i);
    // The results must hold cases.size() * uItems values, in the order in which KernelOf numbers
    // the cases.
    for (size_t c = 0; c < cases.size(); ++c) {
        for (size_t i = 0; i < uItems; ++i) {
            // The position i - uFirst stands for the member's local id, which holds because the
            // members of a run have consecutive global ids.
            const auto [uFirst, uEnd] = runOf(i);
            const std::vector<cl_int> run(values.begin() + static_cast<long>(uFirst),
                                          values.begin() + static_cast<long>(uEnd));
            // The first wrong work-item of each case.
            const cl_long iExpected = cases[c].second(run, i - uFirst);
            EXPECT_EQ(results[c * uItems + i], iExpected) << cases[c].first << " for work-item " << i;
            // Leaves the inner loop alone, so one wrong case does not hide the cases after it or
            // flood the output with a message for each work-item.
            if (results[c * uItems + i] != iExpected)
                break;
        }
    }
}

// One kernel that gives every expression, with the global linear id in id and the value in v. Where a condition is
// given, each expression stands once in each of its two branches.
std::string KernelOf(const std::vector<std::pair<const char*, ExpectedValue>>& cases,
                     const char* pszCondition = nullptr)
{
    // The index uses the size of dimension 0 as the length of a case, so these kernels must be
    // launched with one dimension. Storing to a long widens whatever type an expression has, which
    // lets one buffer hold ints, floats and truth values.
    std::string source = "kernel void k(global long* out) {\n"
                         "    const size_t id = get_global_linear_id(), items = get_global_size(0);\n"
                         "    const int v = (int)(id * 7919 % 101) - 50;\n";
    for (size_t c = 0; c < cases.size(); ++c) {
        // The expression stands unparenthesised to the right of an assignment, so a whole
        // conditional expression can be a case. Case 2 becomes "out[2 * items + id] = ...;".
        const std::string assignment = "out[" + std::to_string(c) + " * items + id] = " + cases[c].first + ";";
        if (pszCondition)
            source += "    if (" + std::string(pszCondition) + ") " + assignment + " else " + assignment + "\n";
        else
            source += "    " + assignment + "\n";
    }
    return source + "}\n";
}

// The bits from one place up to another of a 128-bit mask, in its first or second half.
cl_long BitsOf(size_t uFrom, size_t uTo, size_t uHalf)
{
    cl_ulong uBits = 0;
    // The range excludes uTo and is clamped to the chosen half. BitsOf(70, 71, 1) sets bit 70 - 64
    // = 6, while BitsOf(70, 71, 0) would run from 70 to 64 and gives 0, as an empty range does.
    for (size_t i = std::max(uFrom, 64 * uHalf); i < std::min(uTo, 64 * uHalf + 64); ++i)
        uBits |= cl_ulong{1} << (i - 64 * uHalf);
    // A mask with bit 63 set becomes negative here, just as as_long makes it in the kernel.
    return static_cast<cl_long>(uBits);
}

} // namespace

TEST_F(Collectives, OfAWorkGroupCombineItsWorkItemsInTheOrderOfTheirIds)
{
    // The shift by 33 pushes the values out of the low 32 bits, so a scan that added in 32 bits
    // would lose them. The float sums are small whole numbers, which a float holds exactly in
    // whatever order they are added. The uint case adds 50 because a negative v would turn into a
    // huge unsigned number. Before the first member an exclusive minimum is INT_MAX, the identity
    // of min for int.
    const std::vector<std::pair<const char*, ExpectedValue>> cases = {
        {"work_group_reduce_add(v)", [](auto& run, size_t) { return Sum(run, run.size()); }},
        {"work_group_scan_inclusive_add((long)v << 33) >> 33", [](auto& run, size_t i) { return Sum(run, i + 1); }},
        {"work_group_scan_exclusive_add((float)v)", [](auto& run, size_t i) { return Sum(run, i); }},
        {"work_group_reduce_min(v)", [](auto& run, size_t) { return *std::ranges::min_element(run); }},
        {"work_group_reduce_max((uint)v + 50)", [](auto& run, size_t) { return *std::ranges::max_element(run) + 50; }},
        {"work_group_scan_inclusive_max(v)",
         [](auto& run, size_t i) { return *std::max_element(run.begin(), run.begin() + i + 1); }},
        {"work_group_scan_exclusive_min(v)",
         [](auto& run, size_t i) { return i ? *std::min_element(run.begin(), run.begin() + i) : INT_MAX; }},
        {"work_group_broadcast(v, 3)", [](auto& run, size_t) { return run[3]; }},
        {"work_group_all(v > -50)",
         [](auto& run, size_t) { return std::ranges::all_of(run, [](int v) { return v > -50; }); }},
        {"work_group_any(v == 49)", [](auto& run, size_t) { return std::ranges::count(run, 49) != 0; }},
    };
    const cl_kernel hKernel = Kernel(Built(KernelOf(cases), "-cl-std=CL3.0"));
    constexpr size_t kItems = 300;
    constexpr size_t kGroup = 100;
    const cl_mem hOut = NewBuffer(std::vector<cl_long>(cases.size() * kItems));
    SetArgs(hKernel, hOut);
    ASSERT_CL(Enqueue(hKernel, {kItems}, {kGroup}));
    // The run size equals the group size, so a run is a whole work-group.
    ExpectEach(cases, Read<cl_long>(hOut), kItems, RunsOf(kItems, kGroup, kGroup));
}

TEST_F(Collectives, OfATwoDimensionalWorkGroupBroadcastFromTheNamedWorkItem)
{
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global int* out)
        {
            const int v = get_global_id(0) + 100 * get_global_id(1);
            out[get_global_linear_id()] = work_group_broadcast(v, 2, 1) + 1000 * work_group_reduce_add(1);
        })",
                                           "-cl-std=CL2.0"));
    const cl_mem hOut = NewBuffer(std::vector<cl_int>(8 * 6));
    SetArgs(hKernel, hOut);
    ASSERT_CL(Enqueue(hKernel, {8, 6}, {4, 3}));
    const std::vector<cl_int> results = Read<cl_int>(hOut);
    // The broadcast names local ids (2, 1), so the source is the item at that place in the
    // reader's own group, and the 12 members add 12000. Item (5, 4) lies in the group that starts
    // at (4, 3) and reads from (6, 4): 12000 + 6 + 400 = 12406.
    for (size_t y = 0; y < 6; ++y) {
        for (size_t x = 0; x < 8; ++x)
            EXPECT_EQ(results[y * 8 + x], 12000 + (x / 4 * 4 + 2) + 100 * (y / 3 * 3 + 1)) << x << ", " << y;
    }
}

TEST_F(Collectives, OfASubGroupAgreeWithTheDriversSizes)
{
    // Row 2 must remain get_sub_group_id(), since the check below addresses it by number. The
    // shortest sub-group has 44 members, so broadcasts from 5 and 7 have a source, and as 44 and
    // 128 are multiples of 4, clusters of 4 are complete. Subtracting 300 cancels the count of the
    // work-group, which leaves the sub-group's sum from an expression that mixes both scopes.
    const std::vector<std::pair<const char*, ExpectedValue>> cases = {
        {"get_sub_group_size()", [](auto& run, size_t) { return run.size(); }},
        {"get_sub_group_local_id()", [](auto&, size_t i) { return i; }},
        {"get_sub_group_id()", [](auto&, size_t) { return -1; }},
        {"sub_group_reduce_add(v)", [](auto& run, size_t) { return Sum(run, run.size()); }},
        {"sub_group_reduce_add(v) + work_group_reduce_add(1) - 300",
         [](auto& run, size_t) { return Sum(run, run.size()); }},
        {"sub_group_scan_exclusive_add((long)v)", [](auto& run, size_t i) { return Sum(run, i); }},
        {"sub_group_scan_inclusive_min((short)v)",
         [](auto& run, size_t i) { return *std::min_element(run.begin(), run.begin() + i + 1); }},
        {"sub_group_broadcast(v, 5)", [](auto& run, size_t) { return run[5]; }},
        {"sub_group_broadcast((int2)(v, 1), 7).x", [](auto& run, size_t) { return run[7]; }},
        {"sub_group_all(v > -50)",
         [](auto& run, size_t) { return std::ranges::all_of(run, [](int v) { return v > -50; }); }},
        {"sub_group_shuffle_xor(v, 1)", [](auto& run, size_t i) { return (i ^ 1) < run.size() ? run[i ^ 1] : run[i]; }},
        {"sub_group_shuffle_down((char)v, 2)",
         [](auto& run, size_t i) { return i + 2 < run.size() ? run[i + 2] : run[i]; }},
        {"sub_group_shuffle_up(v, 1)", [](auto& run, size_t i) { return i ? run[i - 1] : run[0]; }},
        {"sub_group_rotate(v, -3)",
         [](auto& run, size_t i) {
             // Adding the size before subtracting keeps the unsigned number from wrapping below
             // zero: member 1 reads from 126, member 3 from 0.
             const size_t uFrom = (i + kSubGroupSize - 3) % kSubGroupSize;
             // In the sub-group of 44, members 0 to 2 would read from 125 to 127, which do not
             // exist there, and keep their own value.
             return uFrom < run.size() ? run[uFrom] : run[i];
         }},
        {"sub_group_clustered_rotate(v, 1, 4)", [](auto& run, size_t i) { return run[i / 4 * 4 + (i + 1) % 4]; }},
        {"sub_group_clustered_reduce_max(v, 4)",
         [](auto& run, size_t i) { return *std::max_element(run.begin() + i / 4 * 4, run.begin() + i / 4 * 4 + 4); }},
        {"sub_group_ballot_bit_count(sub_group_ballot(v & 1))",
         [](auto& run, size_t) { return std::ranges::count_if(run, [](int v) { return v & 1; }); }},
        {"sub_group_ballot_exclusive_scan(sub_group_ballot(v & 1))",
         [](auto& run, size_t i) { return std::count_if(run.begin(), run.begin() + i, [](int v) { return v & 1; }); }},
        {"sub_group_elect()", [](auto&, size_t i) { return i == 0; }},
        {"v & 1 ? sub_group_non_uniform_reduce_add(v) : sub_group_non_uniform_reduce_mul(v & 3)",
         [](auto& run, size_t i) {
             // The start values are the identities of the sum and of the product. One pass
             // computes both branches, and the member then picks the one that its own value took.
             cl_long odd = 0, even = 1;
             for (const int v : run)
                 v& 1 ? odd += v : even *= v & 3;
             return run[i] & 1 ? odd : even;
         }},
        {"v & 1 ? sub_group_elect() : 2",
         [](auto& run, size_t i) {
             // Among the odd members the first one is elected. The even ones give 2, which no
             // truth value equals, so a mix-up of the branches shows.
             return run[i] & 1
                        ? std::find_if(run.begin(), run.end(), [](int v) { return v & 1; }) - run.begin() == long(i)
                        : 2;
         }},
    };
    const cl_kernel hKernel = Kernel(Built(KernelOf(cases), "-cl-std=CL3.0"));
    constexpr size_t kItems = 600;
    constexpr size_t kGroup = 300;

    // Both queries take the local size as their input, and their answers hold for a launch with
    // this work-group size.
    size_t uGroup = kGroup;
    size_t uMaxSize = 0;
    size_t uCount = 0;
    ASSERT_CL(clGetKernelSubGroupInfo(hKernel, Device(), CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, sizeof(uGroup),
                                      &uGroup, sizeof(uMaxSize), &uMaxSize, nullptr));
    ASSERT_CL(clGetKernelSubGroupInfo(hKernel, Device(), CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, sizeof(uGroup), &uGroup,
                                      sizeof(uCount), &uCount, nullptr));
    EXPECT_EQ(uMaxSize, kSubGroupSize);

    const cl_mem hOut = NewBuffer(std::vector<cl_long>(cases.size() * kItems));
    SetArgs(hKernel, hOut);
    ASSERT_CL(Enqueue(hKernel, {kItems}, {kGroup}));
    std::vector<cl_long> results = Read<cl_long>(hOut);
    // The sub-group ids run through each work-group.
    for (size_t i = 0; i < kItems; ++i) {
        // Item 290 has id 290 / 128 = 2, and item 300 starts again at 0 in the second work-group.
        ASSERT_EQ(results[2 * kItems + i], i % kGroup / kSubGroupSize);
        ASSERT_LT(results[2 * kItems + i], uCount);
        // An expectation sees the run and the position in it but not the run's number, so the id
        // is checked here and then replaced by the -1 that the table expects.
        results[2 * kItems + i] = -1;
    }
    // Sub-groups of 128, 128 and 44 work-items.
    ExpectEach(cases, results, kItems, RunsOf(kItems, kGroup, kSubGroupSize));
}

// Sub-groups of a work-group of 64 have at most 64 members; the last work-group has 42 in all. Work-groups of 200 have
// sub-groups of 128 and 72.
TEST_F(Collectives, OfASubGroupCountTheirIdsUpToTheMaximumSize)
{
    for (const auto& [uItems, uGroup] : {std::pair<size_t, size_t>{170, 64}, {400, 200}}) {
        SCOPED_TRACE(uGroup);
        // Gives 64 for groups of 64 and 128 for groups of 200.
        const size_t uMax = std::min(uGroup, kSubGroupSize);
        // A rotation counts modulo the maximum size; a member that the last sub-group lacks gives the caller's value.
        const auto rotated = [uMax](auto& run, size_t i, size_t uDelta) {
            // A rotation by 130 moves by 2 for either maximum, 64 or 128. The caller passes -3 as
            // uMax - 3, so the sum stays positive.
            const size_t uFrom = (i + uDelta) % uMax;
            return uFrom < run.size() ? run[uFrom] : run[i];
        };
        // The .xy and .zw parts of a mask are halves 0 and 1 of BitsOf. Member 40 of the last 42
        // expects uMax - 40 = 24 bits in its ge mask, although just two such members exist. The gt
        // mask of member uMax - 1 is empty and has no lowest bit to find, so that member gives 999
        // instead.
        const std::vector<std::pair<const char*, ExpectedValue>> cases = {
            {"get_max_sub_group_size()", [&](auto&, size_t) { return uMax; }},
            {"as_long(get_sub_group_eq_mask().xy)", [](auto&, size_t i) { return BitsOf(i, i + 1, 0); }},
            {"as_long(get_sub_group_eq_mask().zw)", [](auto&, size_t i) { return BitsOf(i, i + 1, 1); }},
            {"as_long(get_sub_group_ge_mask().xy)", [&](auto&, size_t i) { return BitsOf(i, uMax, 0); }},
            {"as_long(get_sub_group_ge_mask().zw)", [&](auto&, size_t i) { return BitsOf(i, uMax, 1); }},
            {"as_long(get_sub_group_gt_mask().xy)", [&](auto&, size_t i) { return BitsOf(i + 1, uMax, 0); }},
            {"as_long(get_sub_group_gt_mask().zw)", [&](auto&, size_t i) { return BitsOf(i + 1, uMax, 1); }},
            {"as_long(get_sub_group_le_mask().xy)", [](auto&, size_t i) { return BitsOf(0, i + 1, 0); }},
            {"as_long(get_sub_group_le_mask().zw)", [](auto&, size_t i) { return BitsOf(0, i + 1, 1); }},
            {"as_long(get_sub_group_lt_mask().xy)", [](auto&, size_t i) { return BitsOf(0, i, 0); }},
            {"as_long(get_sub_group_lt_mask().zw)", [](auto&, size_t i) { return BitsOf(0, i, 1); }},
            // Functions of a ballot consider the bits of every id up to the maximum size, as the masks do, also in
            // the shorter last sub-group.
            {"sub_group_ballot_find_msb((uint4)~0u)", [&](auto&, size_t) { return uMax - 1; }},
            {"sub_group_ballot_bit_count((uint4)~0u)", [&](auto&, size_t) { return uMax; }},
            {"sub_group_ballot_bit_count(get_sub_group_ge_mask())", [&](auto&, size_t i) { return uMax - i; }},
            {"sub_group_ballot_find_msb(get_sub_group_le_mask())", [](auto&, size_t i) { return i; }},
            {"sub_group_ballot_find_msb(get_sub_group_ge_mask())", [&](auto&, size_t) { return uMax - 1; }},
            {"get_sub_group_local_id() + 1 < get_max_sub_group_size() ? "
             "sub_group_ballot_find_lsb(get_sub_group_gt_mask()) "
             ": 999",
             [&](auto&, size_t i) { return i + 1 < uMax ? i + 1 : 999; }},
            {"sub_group_ballot_inclusive_scan((uint4)~0u)", [](auto&, size_t i) { return i + 1; }},
            {"sub_group_rotate(v, 130)", [&](auto& run, size_t i) { return rotated(run, i, 130); }},
            {"sub_group_rotate(v, -3)", [&](auto& run, size_t i) { return rotated(run, i, uMax - 3); }},
        };
        const cl_kernel hKernel = Kernel(Built(KernelOf(cases), "-cl-std=CL3.0"));
        const cl_mem hOut = NewBuffer(std::vector<cl_long>(cases.size() * uItems));
        SetArgs(hKernel, hOut);
        ASSERT_CL(Enqueue(hKernel, {uItems}, {uGroup}));
        // Runs of 128 suit the groups of 64 too, because RunsOf cuts them at the end of the group.
        ExpectEach(cases, Read<cl_long>(hOut), uItems, RunsOf(uItems, uGroup, kSubGroupSize));
    }
}

// The instructions of a SPIR-V module count the bits of a ballot as the functions of OpenCL C do, in the last
// work-group of 42 as well.
TEST_F(Collectives, OfASubGroupFromSPIRVCountBallotBitsUpToTheMaximumSize)
{
    const std::string module = ReadFile(NJ_SPIRV_MODULE);
    // Starts as a value other than CL_SUCCESS, so a call that leaves it unwritten does not pass
    // for a success.
    cl_int iError = 1;
    const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.data(), module.size(), &iError));
    ASSERT_CL(iError);
    ASSERT_CL(Build(hProgram));
    const cl_kernel hKernel = Kernel(hProgram, "ballot");
    constexpr cl_uint kItems = 170, kGroup = 64;
    // Three numbers for each work-item, at 3 * i and the two places after it.
    const cl_mem hOut = NewBuffer(std::vector<cl_uint>(3 * kItems));
    SetArgs(hKernel, hOut);
    ASSERT_CL(Enqueue(hKernel, {kItems}, {kGroup}));
    // The lowest bit of a ballot that has only the bit above the caller's own, where that bit counts.
    std::vector<cl_uint> results = Read<cl_uint>(hOut), expected;
    for (cl_uint i = 0; i < kItems; ++i) {
        const cl_uint uNext = i % kGroup + 1;
        // Item 169 has local id 41 and expects 42, a bit that counts although its work-group has
        // no member 42. For local id 63 the next bit would be 64, beyond the maximum, so whatever
        // the kernel gave is accepted.
        expected.insert(expected.end(), {kGroup - 1, kGroup, uNext < kGroup ? uNext : results[3 * i + 2]});
    }
    EXPECT_EQ(results, expected);
}

// The members of a sub-group that take one branch or the other work apart, even where both branches read alike.
TEST_F(Collectives, OfASubGroupInEachBranchTakeTheMembersOfThatBranch)
{
    // Must equal the 32 that is written out in the expressions and in the condition below.
    constexpr size_t kSplit = 32;
    // A run is here the part of a sub-group that took one branch, so position 0 is the first
    // member of that branch. The broadcast names local id 1 or 33, which is the second member of
    // either branch, hence run[1].
    const std::vector<std::pair<const char*, ExpectedValue>> cases = {
        {"sub_group_broadcast_first(v)", [](auto& run, size_t) { return run[0]; }},
        {"sub_group_non_uniform_broadcast(v, get_sub_group_local_id() < 32 ? 1 : 33)",
         [](auto& run, size_t) { return run[1]; }},
        {"sub_group_non_uniform_reduce_add(v)", [](auto& run, size_t) { return Sum(run, run.size()); }},
        {"sub_group_non_uniform_scan_inclusive_add(v)", [](auto& run, size_t i) { return Sum(run, i + 1); }},
        {"sub_group_elect()", [](auto&, size_t i) { return i == 0; }},
        {"sub_group_non_uniform_all_equal(get_sub_group_local_id() < 32)", [](auto&, size_t) { return 1; }},
        {"sub_group_ballot_bit_count(sub_group_ballot(1))", [](auto& run, size_t) { return run.size(); }},
    };
    const cl_kernel hKernel = Kernel(Built(KernelOf(cases, "get_sub_group_local_id() < 32"), "-cl-std=CL3.0"));
    constexpr size_t kItems = 400;
    constexpr size_t kGroup = 200;
    const cl_mem hOut = NewBuffer(std::vector<cl_long>(cases.size() * kItems));
    SetArgs(hKernel, hOut);
    ASSERT_CL(Enqueue(hKernel, {kItems}, {kGroup}));
    ExpectEach(cases, Read<cl_long>(hOut), kItems, [](size_t i) {
        const auto [uFirst, uEnd] = RunsOf(kItems, kGroup, kSubGroupSize)(i);
        // Sub-groups of 128 and 72 split into 32 and 96, and 32 and 40. Item 150 is member 22 of
        // the sub-group 128 to 200 and gets the run 128 to 160; item 170 is member 42 and gets 160
        // to 200. A sub-group with fewer than 32 members would get a run past its end.
        return i - uFirst < kSplit ? std::pair(uFirst, uFirst + kSplit) : std::pair(uFirst + kSplit, uEnd);
    });
}

// The device promises that a sub-group which waits for another does not keep that one from running. Every member of
// one sub-group spins on a flag that a member of the other sets, a bounded number of times, and says whether it saw
// it; the setters take part in a function of their own sub-group first, in one kernel.
TEST_F(Collectives, OfASubGroupThatWaitsLetTheOthersRun)
{
    // Two sub-groups of 128, one to wait and one to set the flag.
    constexpr size_t kGroup = 256;
    constexpr size_t kItems = 2 * kGroup;
    const struct {
        const char* pszName;
        const char* pszFlag; // defines flag
        // Runs in all members of the setting sub-group and must write seen[id], as nothing else in
        // the kernel does so for them.
        const char* pszBeforeSetting;
    } kernels[] = {
        {"a local flag after a barrier",
         "local atomic_int local_flag; if (get_local_id(0) == 0) atomic_init(&local_flag, 0);"
         "barrier(CLK_LOCAL_MEM_FENCE); local atomic_int* flag = &local_flag;",
         "seen[id] = 1;"},
        {"a global flag without barriers", "global atomic_int* flag = flags + get_group_id(0);", "seen[id] = 1;"},
        {"a global flag set after a sub-group function", "global atomic_int* flag = flags + get_group_id(0);",
         "seen[id] = sub_group_reduce_add(1) == 128;"},
    };
    for (const auto& sKernel : kernels) {
        // Both roles matter: if sub-groups ran to their end one after the other in ascending
        // order, a waiting sub-group 1 would still find the flag set, and a waiting sub-group 0
        // would not.
        for (const int iWaiter : {0, 1}) {
            SCOPED_TRACE(std::string(sKernel.pszName) + ", waiting sub-group " + std::to_string(iWaiter));
            // The bound of 65536 turns a sub-group that is never let through into a 0 in seen
            // instead of a kernel that hangs. The bound is tested before the flag is loaded, so
            // spins reaches it just when the wait was given up.
            const std::string source = std::string("kernel void k(global int* seen, global atomic_int* flags) {\n"
                                                   "    const size_t id = get_global_id(0);\n    ") +
                                       sKernel.pszFlag + "\n    if (get_sub_group_id() == " + std::to_string(iWaiter) +
                                       ") {\n"
                                       "        int spins = 0;\n"
                                       "        while (spins < 1 << 16 && !atomic_load(flag))\n"
                                       "            ++spins;\n"
                                       "        seen[id] = spins < 1 << 16;\n"
                                       "    } else {\n        " +
                                       sKernel.pszBeforeSetting +
                                       "\n        if (get_sub_group_local_id() == 0)\n"
                                       "            atomic_store(flag, 1);\n"
                                       "    }\n"
                                       "}\n";
            const cl_kernel hKernel = Kernel(Built(source, "-cl-std=CL2.0"));
            const cl_mem hSeen = NewBuffer(std::vector<cl_int>(kItems));
            // One flag for each work-group, zero at the start and new for each launch, so a flag
            // set by an earlier launch cannot end the wait.
            const cl_mem hFlags = NewBuffer(std::vector<cl_int>(kItems / kGroup));
            SetArgs(hKernel, hSeen, hFlags);
            ASSERT_CL(Enqueue(hKernel, {kItems}, {kGroup}));
            // The buffer starts with zeros, so a work-item that wrote nothing fails as well as one
            // that gave up waiting or got a wrong sum.
            EXPECT_THAT(Read<cl_int>(hSeen), Each(1));
        }
    }
}
