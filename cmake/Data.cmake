# Stages data/ and assets/ next to the programs, and declares the generators that make the binary files.

find_program(PYTHON python3 REQUIRED)

file(GLOB_RECURSE hand_written_data CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/* ${PROJECT_SOURCE_DIR}/assets/*)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/data-files.txt CONTENT "${hand_written_data}")
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/staged-files.txt
    COMMAND ${PYTHON} ${PROJECT_SOURCE_DIR}/cmake/stage_data.py ${PROJECT_SOURCE_DIR} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
            ${PROJECT_BINARY_DIR}/staged-files.txt
    DEPENDS ${hand_written_data} ${PROJECT_BINARY_DIR}/data-files.txt ${PROJECT_SOURCE_DIR}/cmake/stage_data.py
    COMMENT "Staging data and assets")
add_custom_target(staged_data ALL DEPENDS ${PROJECT_BINARY_DIR}/staged-files.txt)

# Builds the sources of the current folder, generators/<name>, into a program, and runs it as
# `generate_<name> <folder of the programs> [ARGUMENTS...]`. A module that loads the result says `ASSETS <name>`.
#
#   OUTPUTS    files that it writes, relative to the folder of the programs; their folders exist when it starts
#   INPUTS     files that it reads
#   DEPENDS    modules that it links
#   LIBRARIES  other libraries
function(formwell_generator)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "OUTPUTS;INPUTS;ARGUMENTS;DEPENDS;LIBRARIES")
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME name)
    formwell_program(generate_${name} DEPENDS ${arg_DEPENDS} LIBRARIES ${arg_LIBRARIES})
    set_target_properties(generate_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

    list(TRANSFORM arg_OUTPUTS PREPEND ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/)
    list(TRANSFORM arg_OUTPUTS REPLACE "/[^/]*$" "" OUTPUT_VARIABLE folders)
    add_custom_command(
        OUTPUT ${arg_OUTPUTS}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folders}
        COMMAND generate_${name} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${arg_ARGUMENTS}
        DEPENDS generate_${name} ${arg_INPUTS}
        COMMENT "Generating ${name}"
        VERBATIM)
    add_custom_target(assets_${name} ALL DEPENDS ${arg_OUTPUTS})
endfunction()
