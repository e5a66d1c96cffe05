# The oldest glibc the command runs on, kept: reads the versions of the C
# library's symbols the command needs, from readelf's listing of its dynamic
# symbols, and fails, naming each symbol, when one is newer than FLOOR (or is
# one of glibc's private symbols, which no other glibc release is bound to
# have). The readelf of the build's toolchain reads a binary of its processor;
# LISTING, a saved listing, stands in for a binary in the check's own cases.
# With READMES, each of those files (separated by |) must state the same floor.
#   cmake -DREADELF=... -DBINARY=... -DFLOOR=2.34 [-DREADMES=a.md|b.md] -P glibc_floor_check.cmake
#   cmake -DLISTING=... -DFLOOR=2.34 -P glibc_floor_check.cmake

string(REPLACE "|" ";" READMES "${READMES}")
foreach(readme IN LISTS READMES)
    file(READ ${readme} text)
    string(REPLACE "." "\\." floorPattern "${FLOOR}")
    if(NOT text MATCHES "glibc ${floorPattern}[^0-9.]")
        message(FATAL_ERROR "${readme} does not state the glibc floor, glibc ${FLOOR}")
    endif()
endforeach()

if(LISTING)
    file(READ ${LISTING} listing)
    set(subject ${LISTING})
else()
    execute_process(COMMAND ${READELF} --dyn-syms --wide ${BINARY}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
    if(failed)
        message(FATAL_ERROR "${READELF} cannot read ${BINARY}:\n${errors}")
    endif()
    set(subject ${BINARY})
endif()

# Lines such as
#   7: 0000000000000000  0 FUNC  GLOBAL DEFAULT  UND __libc_start_main@GLIBC_2.34 (4)
#   82: 000000000000e020  8 OBJECT  GLOBAL DEFAULT   25 stdout@GLIBC_2.2.5 (2)
# The second is an object the program holds its own copy of, filled in when
# it starts: listed as defined, it still needs that version of the library.
string(REGEX MATCHALL " [^ @]+@+GLIBC_[A-Z0-9_.]+" needed "${listing}")
if(NOT needed)
    message(FATAL_ERROR "${subject}: no symbol of glibc found; is it a program "
                        "linked against glibc, and did readelf list its symbols?")
endif()
set(newest 0)
set(tooNew "")
foreach(entry IN LISTS needed)
    string(REGEX REPLACE "^ ([^ @]+)@+GLIBC_(.+)$" "\\1;\\2" parts "${entry}")
    list(GET parts 0 symbol)
    list(GET parts 1 version)
    # Versions compare number by number: 2.4 is older than 2.34, 2.2.5 than 2.3.
    if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)*$" OR version VERSION_GREATER FLOOR)
        list(APPEND tooNew "${symbol}@GLIBC_${version}")
    elseif(version VERSION_GREATER newest)
        set(newest ${version})
    endif()
endforeach()
if(tooNew)
    list(REMOVE_DUPLICATES tooNew)
    list(JOIN tooNew "\n  " tooNew)
    message(FATAL_ERROR "${subject} needs symbols newer than glibc ${FLOOR}, "
                        "the oldest it is said to run on:\n  ${tooNew}")
endif()
message(STATUS "${subject}: the newest glibc symbol it needs is GLIBC_${newest} "
               "(stated floor: glibc ${FLOOR})")
