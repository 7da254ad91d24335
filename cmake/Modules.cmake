# A module is a folder with a CMakeLists.txt that calls formwell_module(). Modules and their sources are found by
# globbing, so adding either edits no shared list.

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Adds every folder with a CMakeLists.txt at or below the given ones.
function(formwell_add_folders)
    list(TRANSFORM ARGN APPEND /CMakeLists.txt OUTPUT_VARIABLE patterns)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${patterns})
    foreach(list IN LISTS lists)
        cmake_path(GET list PARENT_PATH folder)
        add_subdirectory(${folder})
    endforeach()
endfunction()

# The sources below `folder`, less its tests and the folders that have a CMakeLists.txt of their own.
function(_formwell_sources result folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.cpp)
    file(GLOB nested RELATIVE ${folder} ${folder}/*/CMakeLists.txt)
    list(TRANSFORM nested REPLACE "/CMakeLists.txt$" "")
    foreach(excluded IN LISTS nested ITEMS tests)
        list(FILTER sources EXCLUDE REGEX "^${excluded}/")
    endforeach()
    list(TRANSFORM sources PREPEND ${folder}/)
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# Links modules, given by their paths, to `target`.
function(formwell_link_modules target visibility)
    list(TRANSFORM ARGN REPLACE "/" "_" OUTPUT_VARIABLE modules)
    list(TRANSFORM modules PREPEND "formwell::")
    target_link_libraries(${target} ${visibility} ${modules})
endfunction()

# Builds the sources of the current folder into the program `name`.
#
#   DEPENDS    modules that it links
#   LIBRARIES  other libraries
#   ASSETS     generators whose files it loads
function(formwell_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;LIBRARIES;ASSETS;SOURCES")
    if(NOT arg_SOURCES)
        _formwell_sources(arg_SOURCES ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    add_executable(${name} ${arg_SOURCES})
    formwell_link_modules(${name} PRIVATE ${arg_DEPENDS})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    list(TRANSFORM arg_ASSETS PREPEND assets_)
    add_dependencies(${name} staged_data ${arg_ASSETS})
endfunction()

# Builds the sources of FOLDER into the test program `name`. It takes the arguments of formwell_program(), and
#
#   LABEL        the CTest label
#   ONE_PROCESS  runs all its tests in one process, for those that share a costly set-up
function(formwell_tests name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ONE_PROCESS" "FOLDER;LABEL" "DEPENDS;LIBRARIES;ASSETS")
    _formwell_sources(sources ${arg_FOLDER})
    if(NOT sources)
        return()
    endif()
    formwell_program(${name} SOURCES ${sources} DEPENDS ${arg_DEPENDS} tests/support LIBRARIES ${arg_LIBRARIES}
                     ASSETS ${arg_ASSETS})
    set(properties LABELS ${arg_LABEL} TIMEOUT 900)
    if(arg_ONE_PROCESS)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ${properties})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                             PROPERTIES ${properties})
    endif()
endfunction()

# Declares the module of the current folder. `sculpt/volume` becomes the target `sculpt_volume`, and the sources in its
# tests/ the program `sculpt_volume_tests`, labelled `sculpt/volume`.
#
#   DEPENDS            modules that it includes
#   LIBRARIES          libraries that its headers use
#   PRIVATE_LIBRARIES  libraries that only its sources use
#   ASSETS             generators whose files it loads
#   TEST_DEPENDS, TEST_LIBRARIES, TEST_ASSETS   what only its tests need
#   ONE_PROCESS        see formwell_tests()
function(formwell_module)
    cmake_parse_arguments(PARSE_ARGV 0 arg "ONE_PROCESS" ""
                          "DEPENDS;LIBRARIES;PRIVATE_LIBRARIES;ASSETS;TEST_DEPENDS;TEST_LIBRARIES;TEST_ASSETS")
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" name ${path})

    # Programs link a module's objects rather than an archive, so that settings and reflected classes register even
    # when nothing refers to their file.
    add_library(${name}_link INTERFACE)
    add_library(formwell::${name} ALIAS ${name}_link)
    formwell_link_modules(${name}_link INTERFACE ${arg_DEPENDS})
    target_link_libraries(${name}_link INTERFACE ${arg_LIBRARIES})
    foreach(generator IN LISTS arg_ASSETS)
        add_dependencies(${name}_link assets_${generator})
    endforeach()

    _formwell_sources(sources ${CMAKE_CURRENT_SOURCE_DIR})
    if(sources)
        add_library(${name} OBJECT ${sources})
        formwell_link_modules(${name} PRIVATE ${arg_DEPENDS})
        target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} ${arg_PRIVATE_LIBRARIES})
        target_link_libraries(${name}_link INTERFACE ${name} $<TARGET_OBJECTS:${name}>)
    endif()

    if(arg_ONE_PROCESS)
        set(one_process ONE_PROCESS)
    endif()
    formwell_tests(${name}_tests FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/tests LABEL ${path} ${one_process}
                   DEPENDS ${path} ${arg_TEST_DEPENDS} LIBRARIES ${arg_TEST_LIBRARIES} ASSETS ${arg_TEST_ASSETS})
endfunction()

# Builds the sources of the current folder, bench/<area>, into the program `bench_<area>`, which scripts/bench runs.
# It takes the arguments of formwell_program(). Files named *Peer.cpp get the best code that the peer can ask for.
function(formwell_benchmarks)
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME area)
    find_package(benchmark REQUIRED)
    formwell_program(bench_${area} ${ARGN})
    target_link_libraries(bench_${area} PRIVATE benchmark::benchmark_main)
    file(GLOB peers ${CMAKE_CURRENT_SOURCE_DIR}/*Peer.cpp)
    set_source_files_properties(${peers} PROPERTIES COMPILE_OPTIONS "-O3;-march=x86-64-v3")
endfunction()
