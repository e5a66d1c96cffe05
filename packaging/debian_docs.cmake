# The documents a Debian package carries beside the program, made at configure
# time from the project's own files so that nothing is kept twice:
#   changelog.gz  from CHANGELOG.md (for a native package, which a version
#                 without a Debian revision is, Debian looks for this name)
#   copyright     in Debian's machine-readable format, around LICENSE
#   kenrow.1.gz   the manual page, compressed
# Debian wants each compressed with gzip -9n: the best ratio, and no file name
# or time stamp in the header, so that the same sources give the same bytes.

find_program(KENROW_GZIP gzip REQUIRED)

function(kenrow_gzip source target)
    execute_process(COMMAND ${KENROW_GZIP} -9nc ${source}
                    OUTPUT_FILE ${target} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endfunction()

# Day of the week (Sun ... Sat) of a Gregorian date, which the changelog's
# date line must name.
function(kenrow_weekday year month day out)
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET offsets ${index} offset)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
    set(names Sun Mon Tue Wed Thu Fri Sat)
    list(GET names ${weekday} name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# Appends `text` to the variable `out` as one changelog item: "  * " and
# then lines of at most 80 columns, continued with four spaces.
function(kenrow_changelog_item text out)
    string(REGEX REPLACE "[ ]+" ";" words "${text}")
    set(result "${${out}}")
    set(line "  *")
    foreach(word IN LISTS words)
        # A hidden semicolon or bracket is one column.
        string(REGEX REPLACE "<semicolon>|<open>|<close>" "x" plain "${line} ${word}")
        string(LENGTH "${plain}" length)
        if(length GREATER 80 AND NOT line STREQUAL "    ")
            string(APPEND result "${line}\n")
            set(line "    ")
            string(APPEND line "${word}")
        elseif(line STREQUAL "    ")
            string(APPEND line "${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    string(APPEND result "${line}\n")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Writes Debian's changelog for `package` from a Keep a Changelog file: one
# entry per "## [version] - YYYY-MM-DD" heading, one item per "- " bullet
# (continuation lines joined), each item led by its "### " section name.
# The "## [Unreleased]" section at the top, changes not yet released, has no
# version or date and is left out until a release names it.
function(kenrow_debian_changelog markdown package maintainer target)
    file(READ ${markdown} content)
    # CMake lists split at semicolons and balance square brackets: hide
    # both before the text is split into lines.
    string(REPLACE ";" "<semicolon>" content "${content}")
    string(REPLACE "[" "<open>" content "${content}")
    string(REPLACE "]" "<close>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")

    # Every entry's date, newest first. Debian wants each entry newer than the
    # one below it, so releases made on one day get one hour each: the day's
    # first at midnight, the next at one o'clock, and so on.
    set(dates "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## <open>[^<]+<close> - ([0-9]+-[0-9]+-[0-9]+)$")
            list(APPEND dates ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(entry 0)

    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(result "")
    set(trailer "")
    set(section "")
    set(item "")
    set(released FALSE)
    set(newest "")
    foreach(line IN LISTS lines ITEMS "## <open>end<close> - 0000-01-01")
        if(item AND NOT line MATCHES "^  [^ ]")
            kenrow_changelog_item("${section}: ${item}" result)
            set(item "")
        endif()
        if(line MATCHES "^## <open>([^<]+)<close> - ([0-9]+)-([0-9]+)-([0-9]+)$")
            string(APPEND result "${trailer}")
            if(CMAKE_MATCH_1 STREQUAL "end")
                break()
            endif()
            set(released TRUE)
            set(version ${CMAKE_MATCH_1})
            set(year ${CMAKE_MATCH_2})
            math(EXPR month "${CMAKE_MATCH_3}")
            math(EXPR day "${CMAKE_MATCH_4}")
            if(NOT newest)
                set(newest ${version})
            else()
                string(APPEND result "\n")
            endif()
            kenrow_weekday(${year} ${month} ${day} weekday)
            math(EXPR monthIndex "${month} - 1")
            list(GET months ${monthIndex} monthName)
            set(date ${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4})
            set(dayNumber ${CMAKE_MATCH_4})
            set(hour 0)
            list(LENGTH dates count)
            math(EXPR next "${entry} + 1")
            foreach(older RANGE ${next} ${count})
                if(older LESS count)
                    list(GET dates ${older} olderDate)
                    if(olderDate STREQUAL date)
                        math(EXPR hour "${hour} + 1")
                    endif()
                endif()
            endforeach()
            math(EXPR entry "${entry} + 1")
            if(hour LESS 10)
                set(hour 0${hour})
            endif()
            string(APPEND result "${package} (${version}) unstable<semicolon> urgency=medium\n\n")
            set(trailer "\n -- ${maintainer}  ${weekday}, ${dayNumber} ${monthName} ${year} ${hour}:00:00 +0000\n")
        elseif(line MATCHES "^### (.+)$")
            set(section "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^## ")
            set(released FALSE)
        elseif(released AND line MATCHES "^- (.+)$")
            set(item "${CMAKE_MATCH_1}")
        elseif(item AND line MATCHES "^  +(.+)$")
            string(APPEND item " ${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${markdown}: the newest entry is '${newest}', "
                            "but the project's version is ${PROJECT_VERSION}")
    endif()
    string(REPLACE "<semicolon>" ";" result "${result}")
    string(REPLACE "<open>" "[" result "${result}")
    string(REPLACE "<close>" "]" result "${result}")
    file(WRITE ${target} "${result}")
endfunction()

# Debian's machine-readable copyright file, from LICENSE: its copyright line,
# and the licence terms after it, indented, with empty lines written as " .".
function(kenrow_debian_copyright license package target)
    file(READ ${license} text)
    if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.+)$")
        message(FATAL_ERROR "${license}: no copyright line followed by the terms")
    endif()
    set(holder "${CMAKE_MATCH_1}")
    set(terms "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "\n+$" "" terms "${terms}")
    string(REPLACE "\n\n" "\n.\n" terms "${terms}")
    string(REPLACE "\n" "\n " terms "${terms}")
    file(WRITE ${target}
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: ${package}\n"
         "\n"
         "Files: *\n"
         "Copyright: ${holder}\n"
         "License: Expat\n"
         "\n"
         "License: Expat\n"
         " ${terms}\n")
endfunction()
