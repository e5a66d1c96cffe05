# The floors of the program: each of the folders driver/, convert/, wave/,
# console/ and platform/ is a library of its own, kenrow_<folder>, built on
# the floor below it. Every file names the headers it includes by
# folder ("wave/records.h"), and a floor's users find them under an include
# root of its own in the build tree that holds nothing but a link to that
# folder. A floor therefore reaches its own headers and, through the floor
# it is built on, those below; a header of a floor above is simply not
# there, and the compiler stops at the include that names it.
#   kenrow_floor(<folder> [ON <floor below>] SOURCES <file>...)
function(kenrow_floor folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ON" "SOURCES")
    set(root ${PROJECT_BINARY_DIR}/floors/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    add_library(kenrow_${folder} OBJECT ${arg_SOURCES})
    target_include_directories(kenrow_${folder} PUBLIC ${root})
    target_link_libraries(kenrow_${folder} PUBLIC ${arg_ON}
                          PRIVATE kenrow_warnings kenrow_instrumentation)
endfunction()
