// Asks the device which extensions and OpenCL C features it has, and writes what the front end needs to give kernels
// exactly those: the option that tells clang of them, and a header to read after clang's own, which defines their
// macros and takes back every other macro of an extension or a feature that clang or its header defines.
//
//   list_features <folder> <clang's macros>...
#include <CL/cl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "list_features: %s\n", message.c_str());
    std::exit(EXIT_FAILURE);
}

void Check(cl_int iError, const char* pszWhat)
{
    if (iError != CL_SUCCESS)
        Fail(std::string(pszWhat) + " failed with " + std::to_string(iError));
}

std::vector<char> Answer(cl_device_id hDevice, cl_device_info uName)
{
    size_t uSize = 0;
    Check(clGetDeviceInfo(hDevice, uName, 0, nullptr, &uSize), "clGetDeviceInfo");
    std::vector<char> bytes(uSize);
    Check(clGetDeviceInfo(hDevice, uName, bytes.size(), bytes.data(), nullptr), "clGetDeviceInfo");
    return bytes;
}

// Clang's header has one macro of this form for itself, which picks the built-ins' overloads.
bool IsExtensionOrFeature(const std::string& name)
{
    return (name.starts_with("cl_") || name.starts_with("cles_") || name.starts_with("__opencl_c_")) &&
           name != "__opencl_c_named_address_space_builtins";
}

// The features that belong to an extension rather than to a version of OpenCL C.
constexpr std::pair<std::string_view, std::string_view> kExtensionFeatures[] = {
    {"__opencl_c_integer_dot_product_input_4x8bit", "cl_khr_integer_dot_product"},
    {"__opencl_c_integer_dot_product_input_4x8bit_packed", "cl_khr_integer_dot_product"},
};

bool IsFeatureOfListed(const std::string& feature, const std::vector<std::string>& extensions)
{
    return std::ranges::any_of(kExtensionFeatures, [&](const auto& sPair) {
        return sPair.first == feature && std::ranges::find(extensions, sPair.second) != extensions.end();
    });
}

// The names of clang's macros, from the output of its -dM option.
std::set<std::string> MacrosIn(const char* pszPath)
{
    std::set<std::string> names;
    std::ifstream file(pszPath);
    std::string directive;
    std::string name;
    for (std::string line; std::getline(file, line);) {
        std::istringstream(line) >> directive >> name;
        if (directive == "#define" && IsExtensionOrFeature(name))
            names.insert(name);
    }
    if (!file.eof())
        Fail(std::string("cannot read ") + pszPath);
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        Fail("no folder given");
    cl_platform_id hPlatform = nullptr;
    cl_device_id hDevice = nullptr;
    Check(clGetPlatformIDs(1, &hPlatform, nullptr), "clGetPlatformIDs");
    Check(clGetDeviceIDs(hPlatform, CL_DEVICE_TYPE_ALL, 1, &hDevice, nullptr), "clGetDeviceIDs");

    std::vector<std::string> extensions;
    std::istringstream text(Answer(hDevice, CL_DEVICE_EXTENSIONS).data());
    for (std::string name; text >> name;)
        extensions.push_back(name);
    std::vector<std::string> features;
    const std::vector<char> featureBytes = Answer(hDevice, CL_DEVICE_OPENCL_C_FEATURES);
    for (size_t i = 0; i + sizeof(cl_name_version) <= featureBytes.size(); i += sizeof(cl_name_version))
        features.emplace_back(reinterpret_cast<const cl_name_version*>(featureBytes.data() + i)->name);

    std::set<std::string> clangs;
    for (int i = 2; i < argc; ++i)
        clangs.merge(MacrosIn(argv[i]));

    const std::string folder = argv[1];
    std::ofstream option(folder + "/extensions");
    option << "-cl-ext=-all";
    for (const std::vector<std::string>* psNames : {&extensions, &features}) {
        for (const std::string& name : *psNames)
            option << ",+" << name;
    }

    // Feature macros belong to OpenCL C 3.0; clang's header also takes them for the features of 2.0. Those that an
    // extension brings come with it at every version, and they are what declares its functions.
    std::ofstream header(folder + "/macros.h");
    header << "// Made by list_features from the device's answer.\n";
    for (const std::string& name : clangs)
        header << "#undef " << name << "\n";
    for (const std::string& name : extensions)
        header << "#define " << name << " 1\n";
    for (const std::string& name : features) {
        if (IsFeatureOfListed(name, extensions))
            header << "#define " << name << " 1\n";
    }
    header << "#if __OPENCL_C_VERSION__ >= 200\n";
    for (const std::string& name : features) {
        if (!IsFeatureOfListed(name, extensions))
            header << "#define " << name << " 1\n";
    }
    header << "#endif\n";

    option.close();
    header.close();
    if (!option || !header)
        Fail("cannot write into " + folder);
    return 0;
}
