# Windows Installer packages, beside the zips: kenrow-<version>-win64.msi and
# -win32.msi, built on Linux with wixl and msibuild (Debian packages wixl and
# msitools) from packaging/kenrow.wxs, with faketime (package faketime) pinning
# their clock. They are part of the build, not of CPack, so that the test step
# can install them under Wine and every package check builds them.
option(KENROW_MSI "Build the Windows Installer package (needs wixl, msitools and faketime)" ON)
if(NOT KENROW_MSI)
    return()
endif()

find_program(KENROW_WIXL wixl)
find_program(KENROW_MSIBUILD msibuild)
find_program(KENROW_MSIINFO msiinfo)
find_program(KENROW_FAKETIME faketime)
foreach(tool KENROW_WIXL KENROW_MSIBUILD KENROW_MSIINFO KENROW_FAKETIME)
    if(NOT ${tool})
        message(FATAL_ERROR "kenrow: ${tool} not found. The Windows Installer package needs "
                            "Debian's packages wixl, msitools and faketime; or configure with "
                            "-DKENROW_MSI=OFF to build without it.")
    endif()
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KENROW_MSI_ARCH x64)
    set(bits win64)
else()
    set(KENROW_MSI_ARCH x86)
    set(bits win32)
endif()
set(KENROW_MSI_FILE ${PROJECT_BINARY_DIR}/kenrow-${PROJECT_VERSION}-${bits}.msi)
# The installed tree, as the zip holds it: the same install rules, stripped
# as CPack strips, and with the same time stamp, which strip writes into the
# executable's header from SOURCE_DATE_EPOCH (else from the clock).
set(KENROW_MSI_STAGE ${PROJECT_BINARY_DIR}/msi/stage)
set(KENROW_MSI_SETTINGS ${PROJECT_BINARY_DIR}/msi/settings.cmake)
set(KENROW_MSI_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/msi_build.cmake)
list(TRANSFORM KENROW_USER_PAGES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE userPages)
file(CONFIGURE OUTPUT ${KENROW_MSI_SETTINGS} @ONLY CONTENT [[
# Written by packaging/msi.cmake: what packaging/msi_build.cmake builds from.
set(WXS "@CMAKE_CURRENT_LIST_DIR@/kenrow.wxs")
set(STAGE "@KENROW_MSI_STAGE@")
set(ARCH "@KENROW_MSI_ARCH@")
set(EPOCH "@KENROW_SOURCE_DATE_EPOCH@")
set(MANUFACTURER "@CPACK_PACKAGE_VENDOR@")
set(DESCRIPTION "@PROJECT_DESCRIPTION@")
set(WIXL "@KENROW_WIXL@")
set(MSIBUILD "@KENROW_MSIBUILD@")
set(FAKETIME "@KENROW_FAKETIME@")
]])

add_custom_command(
    OUTPUT ${KENROW_MSI_FILE}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KENROW_MSI_STAGE}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KENROW_SOURCE_DATE_EPOCH}
            ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${KENROW_MSI_STAGE} --strip
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${KENROW_MSI_SETTINGS} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${KENROW_MSI_FILE} -P ${KENROW_MSI_SCRIPT}
    DEPENDS kenrow ${KENROW_MSI_SETTINGS} ${KENROW_MSI_SCRIPT} ${CMAKE_CURRENT_LIST_DIR}/kenrow.wxs
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/README.ja.md
            ${PROJECT_SOURCE_DIR}/LICENSE ${userPages}
    COMMENT "Windows Installer package ${KENROW_MSI_FILE}"
    VERBATIM)
add_custom_target(msi ALL DEPENDS ${KENROW_MSI_FILE})
