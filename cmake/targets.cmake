# The kinds of target that the tree is made of. Every .cpp file of a folder belongs to that folder's target.

function(nj_sources out)
    list(TRANSFORM ARGN APPEND /*.cpp OUTPUT_VARIABLE patterns)
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# nj_add_modules(<prefix> <folder>...): one object library <prefix>_<folder> per folder; their names are appended to
# the list <prefix>_modules.
function(nj_add_modules prefix)
    foreach(folder IN LISTS ARGN)
        nj_sources(sources ${folder})
        if(sources)
            add_library(${prefix}_${folder} OBJECT ${sources})
            list(APPEND ${prefix}_modules ${prefix}_${folder})
        endif()
    endforeach()
    set(${prefix}_modules ${${prefix}_modules} PARENT_SCOPE)
endfunction()

# nj_add_shared_library(<name> [EXPORTS <version script>] [SOURCES <file>...] LIBRARIES <target>...)
function(nj_add_shared_library name)
    cmake_parse_arguments(arg "" "EXPORTS" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${name} SHARED ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} Threads::Threads)
    # Clang links a sanitizer's runtime into the program only, which leaves its symbols undefined here.
    if(NOT (NJ_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
        target_link_options(${name} PRIVATE LINKER:-z,defs)
    endif()
    if(arg_EXPORTS)
        target_link_options(${name} PRIVATE LINKER:--version-script=${arg_EXPORTS})
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS})
    endif()
endfunction()

# nj_add_test(<name> LIBRARIES <target>...): the current folder as one test program. Each case runs in a process of
# its own, so it starts with fresh hints and counts.
function(nj_add_test name)
    cmake_parse_arguments(arg "" "" "LIBRARIES" ${ARGN})
    nj_sources(sources .)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} TEST_PREFIX ${name}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 900)
endfunction()

# nj_add_benchmark(<name> LIBRARIES <target>...): the current folder as one benchmark program.
function(nj_add_benchmark name)
    cmake_parse_arguments(arg "" "" "LIBRARIES" ${ARGN})
    nj_sources(sources .)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} benchmark::benchmark_main)
endfunction()

# Adds every folder one or two levels down that has a CMakeLists.txt.
function(nj_add_subdirectories)
    file(GLOB lists CONFIGURE_DEPENDS */CMakeLists.txt */*/CMakeLists.txt)
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()
