set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

set(FORMWELL_SANITIZERS "" CACHE STRING "The argument of -fsanitize, if any")
set(SANITIZER_IGNORES ${PROJECT_SOURCE_DIR}/cmake/SanitizerIgnores.txt)

# With a base directory ccache sees relative paths, so every checkout shares one cache. It does not read the
# sanitizers' ignore list, so the list's content is added to what it hashes.
find_program(CCACHE ccache)
if(CCACHE)
    set(CCACHE_SETTINGS CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1)
    if(FORMWELL_SANITIZERS)
        list(APPEND CCACHE_SETTINGS CCACHE_EXTRAFILES=${SANITIZER_IGNORES})
    endif()
    set(CMAKE_CXX_COMPILER_LAUNCHER env ${CCACHE_SETTINGS} ${CCACHE})
endif()

# NaN, signed zero and bit-exact welding carry meaning: no fast maths, no contraction.
add_compile_options(-ffp-contract=off -fno-math-errno -ffunction-sections -fdata-sections)
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-unused-parameter)
# Page-aligned segments: otherwise mold may start the read-only-after-relocation range on a thread-local block that
# lies in the unmapped gap before the writable segment, and the loader fails to protect it.
add_link_options(-fuse-ld=mold -Wl,--gc-sections -Wl,-z,separate-loadable-segments)

if(FORMWELL_SANITIZERS)
    add_compile_options(-fsanitize=${FORMWELL_SANITIZERS} -fno-sanitize-recover=all
                        -fsanitize-ignorelist=${SANITIZER_IGNORES})
    add_link_options(-fsanitize=${FORMWELL_SANITIZERS})
endif()

include_directories(${PROJECT_SOURCE_DIR})

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)

# OpenVDB 10.0 ships no CMake package, and its headers need these two allowances under clang 19.
add_library(openvdb_library INTERFACE)
target_link_libraries(openvdb_library INTERFACE openvdb tbb Imath-3_1)
target_compile_options(openvdb_library INTERFACE -Wno-enum-constexpr-conversion
                                                 -Wno-missing-template-arg-list-after-template-kw)
add_library(OpenVDB::openvdb ALIAS openvdb_library)
