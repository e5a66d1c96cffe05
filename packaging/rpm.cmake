# The RPM package, for Fedora, openSUSE, RHEL and their kin: the .deb's
# program, manual page and documents, in the places those distributions keep
# them, with the fields their packaging guidelines ask for. Included by
# install.cmake on Linux, after the files are installed and before CPack.

# Writes the RPM %changelog for release `release` of each version from a Keep
# a Changelog file: one entry per "## [version] - YYYY-MM-DD" heading, one
# "- " item per bullet, led by its "### " section name, in lines of at most 80
# columns. The unreleased section is left out, as in Debian's changelog. rpm
# expands macros in the changelog too, so a per cent sign is doubled.
function(kenrow_rpm_changelog markdown maintainer release target)
    file(READ ${markdown} content)
    # CMake lists split at semicolons and balance square brackets: hide both.
    string(REPLACE ";" "<semicolon>" content "${content}")
    string(REPLACE "[" "<open>" content "${content}")
    string(REPLACE "]" "<close>" content "${content}")
    string(REPLACE "%" "%%" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(result "")
    set(section "")
    set(item "")
    set(released FALSE)
    foreach(line IN LISTS lines ITEMS "## end")
        if(item AND NOT line MATCHES "^  [^ ]")
            kenrow_rpm_changelog_item("${section}: ${item}" result)
            set(item "")
        endif()
        if(line MATCHES "^## <open>([^<]+)<close> - ([0-9]+)-([0-9]+)-([0-9]+)$")
            set(released TRUE)
            math(EXPR month "${CMAKE_MATCH_3}")
            math(EXPR day "${CMAKE_MATCH_4}")
            kenrow_weekday(${CMAKE_MATCH_2} ${month} ${day} weekday)
            math(EXPR monthIndex "${month} - 1")
            list(GET months ${monthIndex} monthName)
            if(result)
                string(APPEND result "\n")
            endif()
            string(APPEND result "* ${weekday} ${monthName} ${CMAKE_MATCH_4} ${CMAKE_MATCH_2} "
                                 "${maintainer} - ${CMAKE_MATCH_1}-${release}\n")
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
    string(REPLACE "<semicolon>" ";" result "${result}")
    string(REPLACE "<open>" "[" result "${result}")
    string(REPLACE "<close>" "]" result "${result}")
    file(WRITE ${target} "${result}")
endfunction()

# Appends `text` to the variable `out` as one %changelog item: "- " and then
# lines of at most 80 columns, continued with two spaces.
function(kenrow_rpm_changelog_item text out)
    string(REGEX REPLACE "[ ]+" ";" words "${text}")
    set(result "${${out}}")
    set(line "-")
    foreach(word IN LISTS words)
        # A hidden semicolon or bracket is one column.
        string(REGEX REPLACE "<semicolon>|<open>|<close>" "x" plain "${line} ${word}")
        string(LENGTH "${plain}" length)
        if(length GREATER 80 AND NOT line STREQUAL "-")
            string(APPEND result "${line}\n")
            set(line "  ${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    string(APPEND result "${line}\n")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Where the project lives on the web, for the packages' URL field. The default
# is a placeholder, like the maintainer's address: a distribution or a local
# packager sets its own, -DKENROW_PACKAGE_URL=https://....
set(KENROW_PACKAGE_URL "https://kenrow.example.org/" CACHE STRING
    "Home page of the project, for the packages' URL field")
if(NOT KENROW_PACKAGE_URL MATCHES "^https?://[^ ]+$")
    message(FATAL_ERROR "KENROW_PACKAGE_URL must be an http or https address, "
                        "not '${KENROW_PACKAGE_URL}'")
endif()

# The licence's own file, where these distributions look for it (rpm marks it
# %license below). The .deb and the tarball carry the copyright file instead,
# so it is a component of its own, which only the RPM installs
# (cpack_project.cmake.in).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/kenrow COMPONENT rpm)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# Fedora no longer reads the group; openSUSE still asks for one of its list.
set(CPACK_RPM_PACKAGE_GROUP "Productivity/Multimedia/Sound/Editors and Convertors")
set(CPACK_RPM_PACKAGE_URL "${KENROW_PACKAGE_URL}")
set(CPACK_RPM_PACKAGE_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# rpm finds the libraries the binary links by reading its ELF headers
# (elfdeps), whatever the binary's processor: the requirements of the aarch64
# package, built on an x86_64 machine, come from its own binary too.
set(CPACK_RPM_PACKAGE_AUTOREQ yes)
# The folders the system's own filesystem package owns: the package owns only
# its own folders under them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/licenses)
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/kenrow/LICENSE")
# xz on one thread: every rpm of the last decade reads it, and the bytes do
# not depend on the number of processors of the machine that packs.
set(CPACK_RPM_COMPRESSION_TYPE xz)
# CPack has stripped the binary already, with the toolchain's strip, and the
# manual page is compressed already: rpmbuild's own pass after the install,
# which would strip again with the build machine's strip (which cannot read
# an aarch64 binary) and recompress, is left out. The files are then byte for
# byte those of the .deb.
set(CPACK_RPM_SPEC_INSTALL_POST /bin/true)
# Reproducible: every file's time is SOURCE_DATE_EPOCH (the last commit's
# time, which cpack_project.cmake.in puts in the environment) before rpmbuild
# sees it (rpm_file_times.cmake); rpmbuild takes the build time from it too,
# rather than from the newest %changelog day, clamps the time of anything it
# makes itself to it, and names no build machine. No build-id links: they are files of a debuginfo world
# the package is not part of. The Packager field, who built this package
# outside a distribution's build system, is the maintainer of the .deb.
set(CPACK_RPM_SPEC_MORE_DEFINE
    "%define source_date_epoch_from_changelog 0
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define _build_id_links none
%define packager ${KENROW_PACKAGE_MAINTAINER}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/rpm_file_times.cmake)

# The %changelog, made from CHANGELOG.md like Debian's changelog.
kenrow_rpm_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${KENROW_PACKAGE_MAINTAINER}"
                     ${CPACK_RPM_PACKAGE_RELEASE} ${KENROW_DOCS_DIR}/rpm-changelog)
set(CPACK_RPM_CHANGELOG_FILE ${KENROW_DOCS_DIR}/rpm-changelog)
