# A machine without GoogleTest, as a newcomer's may be: configuring must stop
# with our message, which names the package to install and the option that
# builds the command alone; and with that option the command must build and
# convert the sample. Run with cmake -P, given:
#   SOURCE_DIR   the source tree, copied to WORK_DIR/source first so that
#                nothing is configured or written inside it
#   WORK_DIR     a scratch folder, emptied first
#   GENERATOR    the build's generator; CXX_COMPILER its compiler
#   ENCODING     KENROW_TEXT_ENCODING
#   REFERENCE    the build's own command, whose output the new one must match

foreach(name IN ITEMS SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER ENCODING REFERENCE)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "missing_gtest_check: ${name} not given")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/source)

# The tree without its repository and its build folders (any folder holding a
# CMakeCache.txt, wherever a preset or a user put it, this test's own one
# included).
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
    if(entry STREQUAL ".git" OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
        continue()
    endif()
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${WORK_DIR}/source)
endforeach()

set(common -S ${WORK_DIR}/source -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DKENROW_TEXT_ENCODING=${ENCODING} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)

# 1. With the tests on (the default), configuring fails with the message.
execute_process(COMMAND ${CMAKE_COMMAND} ${common} -B ${WORK_DIR}/with-tests
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
if(status EQUAL 0)
    message(FATAL_ERROR "configuring without GoogleTest succeeded; it must stop:\n${out}${err}")
endif()
foreach(expected IN ITEMS "kenrow: GoogleTest was not found"
                          "sudo apt-get install libgtest-dev" "-DKENROW_TESTS=OFF")
    string(FIND "${said}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "configuring without GoogleTest does not say '${expected}':\n${out}${err}")
    endif()
endforeach()
message(STATUS "without GoogleTest, configuring stops with the message")

# 2. With -DKENROW_TESTS=OFF, the command alone builds and converts. No build
# type: it compiles fastest, and the conversion's bytes do not depend on it.
set(build ${WORK_DIR}/without-tests)
execute_process(COMMAND ${CMAKE_COMMAND} ${common} -B ${build} -DKENROW_TESTS=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring with -DKENROW_TESTS=OFF failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -j2 --target kenrow
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building with -DKENROW_TESTS=OFF failed:\n${out}${err}")
endif()
foreach(run IN ITEMS built reference)
    if(run STREQUAL "built")
        set(command ${build}/kenrow)
    else()
        set(command ${REFERENCE})
    endif()
    # The report names the output: the same name for both, each in a folder.
    file(MAKE_DIRECTORY ${WORK_DIR}/${run})
    execute_process(COMMAND ${command} ${SOURCE_DIR}/samples/tone.wav tone8.wav
                    WORKING_DIRECTORY ${WORK_DIR}/${run} RESULT_VARIABLE status OUTPUT_VARIABLE report-${run} ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${command} failed on samples/tone.wav (${status}):\n${err}")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/built/tone8.wav
                        ${WORK_DIR}/reference/tone8.wav RESULT_VARIABLE differ)
if(differ OR NOT report-built STREQUAL report-reference)
    message(FATAL_ERROR "the command built without tests converts samples/tone.wav "
                        "unlike the build's own")
endif()
message(STATUS "with -DKENROW_TESTS=OFF, the command builds and converts the sample")
file(REMOVE_RECURSE ${WORK_DIR})
