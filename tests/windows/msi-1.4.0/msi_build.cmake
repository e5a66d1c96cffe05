# Builds one Windows Installer package from cmake/kenrow.wxs and the files
# staged for it (what the zip holds), reproducibly:
#   cmake -DSETTINGS=<build>/msi/settings.cmake -DVERSION=1.2.3 -DOUTPUT=x.msi
#         -P msi_build.cmake
# The settings file (written by cmake/msi.cmake) names the WiX source, the
# staged files, the architecture (ARCH, x64 or x86), the time stamp (EPOCH),
# the manufacturer and description, and the tools. The build runs it for the
# product's version; the installer test runs it again for an older version,
# to install that one first.
#
# wixl stamps the summary with the clock and a random package code, and its
# cabinet keeps each file's modification time. So the staged files get the
# time EPOCH (the last commit's), wixl and msibuild run with the clock pinned
# there in UTC, and the package code is made from the finished package's own
# bytes. The product code is made from the version and the architecture:
# the same for every build of a version, new for every version.
cmake_minimum_required(VERSION 3.25)

if(DEFINED SETTINGS)
    include(${SETTINGS})
endif()
foreach(name WXS STAGE OUTPUT VERSION ARCH EPOCH MANUFACTURER DESCRIPTION WIXL MSIBUILD FAKETIME)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "msi_build.cmake: ${name} is not set")
    endif()
endforeach()
if(ARCH STREQUAL "x64")
    set(template "x64;1033")
elseif(ARCH STREQUAL "x86")
    set(template "Intel;1033")
else()
    message(FATAL_ERROR "msi_build.cmake: ARCH must be x64 or x86, not '${ARCH}'")
endif()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "msi_build.cmake: VERSION must be major.minor.patch, not '${VERSION}'")
endif()

# The name space of every GUID made here from a name. It must never change:
# the product codes of released versions were made in it.
set(namespace EB6163C6-49CB-47A7-B764-316D9A490474)
string(UUID productCode NAMESPACE ${namespace} NAME "kenrow product ${ARCH} ${VERSION}"
       TYPE SHA1 UPPER)

set(files kenrow.exe README.md README.ja.md LICENSE)
execute_process(COMMAND touch -d @${EPOCH} ${files} WORKING_DIRECTORY ${STAGE}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d @${EPOCH} "+%Y-%m-%d %H:%M:%S"
                OUTPUT_VARIABLE clock OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# faketime with a date and no '@' stops the clock there.
set(pinned ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f ${clock})

set(unfinished ${OUTPUT}.unfinished)
file(REMOVE ${OUTPUT} ${unfinished})
execute_process(COMMAND ${pinned} ${WIXL} -a ${ARCH} -D Arch=${ARCH} -D Version=${VERSION}
                        -D ProductCode={${productCode}} "-D" "Manufacturer=${MANUFACTURER}"
                        "-D" "Description=${DESCRIPTION}" -o ${unfinished} ${WXS}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)

# The system PATH gains the install folder at its end ([~]; appends), and
# loses it again when the component is removed (-); * makes it the machine's
# variable rather than the installing user's. The executable's row in the
# File table gets the version and language of its version resource, which
# wixl leaves out, so that Windows Installer compares it as a versioned file.
string(REGEX REPLACE "^([0-9]+\\.[0-9]+\\.[0-9]+)$" "\\1.0" fileVersion ${VERSION})
execute_process(
    COMMAND ${pinned} ${MSIBUILD} ${unfinished}
        -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
        -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'Program')"
        -q "UPDATE `File` SET `Version` = '${fileVersion}', `Language` = '1033' WHERE `File` = 'kenrow.exe'"
        -s "kenrow ${VERSION}" "${MANUFACTURER}" "${template}" "{00000000-0000-0000-0000-000000000000}"
    COMMAND_ERROR_IS_FATAL ANY)

# The package code names this exact package: made from its bytes with the
# code still blank, it changes whenever anything in the package does.
file(SHA256 ${unfinished} contents)
string(UUID packageCode NAMESPACE ${namespace} NAME "kenrow package ${contents}" TYPE SHA1 UPPER)
execute_process(
    COMMAND ${pinned} ${MSIBUILD} ${unfinished}
        -s "kenrow ${VERSION}" "${MANUFACTURER}" "${template}" {${packageCode}}
    COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${unfinished} ${OUTPUT})
