# What an install puts where, and the packages CPack makes of it. Only the
# command and its documents are installed: no tests, benchmark or fuzzer.
include(GNUInstallDirs)

# Who answers for the packages. A distribution or a local packager sets its
# own at configure time: -DKENROW_PACKAGE_MAINTAINER="Name <address>".
set(KENROW_PACKAGE_MAINTAINER "kenrow maintainers <kenrow@example.org>" CACHE STRING
    "Maintainer of the packages, as Name <e-mail address>")
if(NOT KENROW_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "KENROW_PACKAGE_MAINTAINER must read 'Name <address>', "
                        "not '${KENROW_PACKAGE_MAINTAINER}'")
endif()

# The pages that tell the user everything the READMEs leave out. On Windows
# they are the only manual (the manual page has no reader there); everywhere
# they go in a folder doc/ beside the READMEs, which their links name.
set(KENROW_USER_PAGES
    doc/usage.md doc/usage.ja.md
    doc/failures.md doc/failures.ja.md
    doc/texts.md doc/texts.ja.md
    doc/many-files.md doc/many-files.ja.md
    doc/windows.md doc/windows.ja.md
    doc/dither.md doc/dither-error.png)

if(WIN32)
    # A Windows user unpacks a zip and finds the program beside its documents.
    set(KENROW_INSTALL_BINDIR .)
    set(KENROW_INSTALL_DOCDIR .)
    install(FILES LICENSE DESTINATION ${KENROW_INSTALL_DOCDIR})
else()
    set(KENROW_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
    set(KENROW_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
    # The manual page, changelog and copyright file, in the shapes Debian
    # expects; the licence's terms are in the copyright file.
    include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
    set(KENROW_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
    configure_file(doc/kenrow.1.in ${KENROW_DOCS_DIR}/kenrow.1 @ONLY)
    kenrow_gzip(${KENROW_DOCS_DIR}/kenrow.1 ${KENROW_DOCS_DIR}/kenrow.1.gz)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)
    kenrow_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md kenrow
                            "${KENROW_PACKAGE_MAINTAINER}" ${KENROW_DOCS_DIR}/changelog)
    kenrow_gzip(${KENROW_DOCS_DIR}/changelog ${KENROW_DOCS_DIR}/changelog.gz)
    kenrow_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE kenrow ${KENROW_DOCS_DIR}/copyright)
    install(FILES ${KENROW_DOCS_DIR}/kenrow.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Debian's shapes of the changelog and the licence: the .deb and the
    # tarball carry them, the RPM does not (cpack_project.cmake.in).
    install(FILES ${KENROW_DOCS_DIR}/changelog.gz ${KENROW_DOCS_DIR}/copyright
            DESTINATION ${KENROW_INSTALL_DOCDIR} COMPONENT debian)
endif()
install(TARGETS kenrow RUNTIME DESTINATION ${KENROW_INSTALL_BINDIR})
install(FILES README.md README.ja.md DESTINATION ${KENROW_INSTALL_DOCDIR})
install(FILES ${KENROW_USER_PAGES} DESTINATION ${KENROW_INSTALL_DOCDIR}/doc)

if(KENROW_TEXT_ENCODING STREQUAL "UTF-8")
    set(KENROW_ENCODING_NAME "UTF-8")
else()
    set(KENROW_ENCODING_NAME "Shift_JIS")
endif()
set(CPACK_PACKAGE_NAME kenrow)
set(CPACK_PACKAGE_VENDOR "the kenrow authors")
set(CPACK_PACKAGE_CONTACT "${KENROW_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 columns, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "kenrow converts a WAVE file of 16-bit stereo PCM into a WAVE file of 8-bit
stereo PCM at the same sampling rate. On the way it prints a report of the
input in Japanese (${KENROW_ENCODING_NAME}): the length of every chunk up to the
samples and the fields of the format record. It converts files that decoders
stream through a pipe, and files cut short, to their last whole frame.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ DEB RPM)
endif()

# Debian: the file name the distribution's tools give a package, the
# libraries the binary really links found by dpkg-shlibdeps, and a section.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KENROW_PACKAGE_MAINTAINER}")

if(NOT WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/rpm.cmake)
endif()

# Reproducible packages: built twice from one commit, in any folders and at
# any times, they are byte for byte the same. Every time stamp in them is
# the time of the last commit, as SOURCE_DATE_EPOCH, the variable Debian's
# reproducible builds set, carries it to CPack; a SOURCE_DATE_EPOCH already in
# the environment (a distribution's build) is kept.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(KENROW_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE KENROW_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE gitFailed)
    if(gitFailed OR NOT KENROW_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        # Not a clone (a source archive): the newest changelog entry's day.
        file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md newest
             REGEX "^## \\[[0-9.]+\\] - [0-9-]+$" LIMIT_COUNT 1)
        string(REGEX REPLACE ".* - " "" newestDay "${newest}")
        string(TIMESTAMP KENROW_SOURCE_DATE_EPOCH "%s" UTC)
        if(newestDay)
            execute_process(COMMAND date -u -d "${newestDay}" +%s
                            OUTPUT_VARIABLE KENROW_SOURCE_DATE_EPOCH
                            OUTPUT_STRIP_TRAILING_WHITESPACE)
        endif()
    endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project.cmake)

include(CPack)

if(WIN32)
    # The Windows Installer package, from the same installed tree.
    include(${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
endif()
