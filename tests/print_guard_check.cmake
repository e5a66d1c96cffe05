# Compiles one case of print_guard_calls.cpp (or of floor_reach.cpp) by
# building its target in this build tree, with the build's own compiler and
# flags (the cross compiler in a cross build: the compile runs on the host).
# With EXPECT empty the compile must succeed; otherwise it must fail with
# exactly one error, whose text matches the regular expression EXPECT: the
# check's own message, not any complaint that happens to stop the compile.
#   cmake -DBUILD_DIR=... -DTARGET=... -DCONFIG=... -DEXPECT=... -P print_guard_check.cmake

# English messages with plain quotes, whatever the locale.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANG=C
            ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} --config ${CONFIG}
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if(EXPECT STREQUAL "")
    if(failed)
        message(FATAL_ERROR "the right calls do not compile:\n${output}")
    endif()
    message(STATUS "${TARGET}: compiles")
    return()
endif()

if(NOT failed)
    message(FATAL_ERROR "a wrong call compiles:\n${output}")
endif()
string(REGEX MATCHALL "error:" errors "${output}")
list(LENGTH errors errorCount)
if(NOT errorCount EQUAL 1 OR NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "expected one error matching\n  ${EXPECT}\nbut the compile said:\n${output}")
endif()
string(REGEX MATCH "[^\n]*${EXPECT}[^\n]*" line "${output}")
message(STATUS "${TARGET}: refused with ${line}")
