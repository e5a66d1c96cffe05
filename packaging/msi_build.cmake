# Builds one Windows Installer package from packaging/kenrow.wxs and the files
# staged for it (what the zip holds), reproducibly:
#   cmake -DSETTINGS=<build>/msi/settings.cmake -DVERSION=1.2.3 -DOUTPUT=x.msi
#         -P msi_build.cmake
# The settings file (written by packaging/msi.cmake) names the WiX source, the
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

file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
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
# variable rather than the installing user's. The component PathEntry is
# installed only where the folder was not on PATH before, PathKept where it
# was (the WiX source says how that is found). The executable's row in the
# File table gets the version and language of its version resource, which
# wixl leaves out, so that Windows Installer compares it as a versioned file.
#
# 1.4.0 remembered no folder: its kenrow.exe component, found by its code,
# tells where it is (KENROWOLDFOLDER). Type 1 and no Signature row: the
# folder of the component's key path file.
#
# 1.4.0 kept its documents beside kenrow.exe. Windows Installer removes them
# with 1.4.0 before this version is installed, but Wine's does not find a
# folder 1.4.0 was told at its install and leaves them, and nothing would
# ever take them away: component OldDocuments (no files of its own; wixl
# cannot write RemoveFile rows) removes them too, only while a 1.4.0 is
# replaced: its condition is read again at a repair (transitive, 64), where
# the remembered folder makes it false.
if(ARCH STREQUAL "x64")
    set(oldProgram "{95A49BD4-FD24-5BF3-921F-1E6334AB12E5}")
    set(componentAttributes 256)
else()
    set(oldProgram "{14081630-53B0-568B-8EFB-7715B7A961ED}")
    set(componentAttributes 0)
endif()
math(EXPR componentAttributes "${componentAttributes} + 64")
string(UUID oldDocuments NAMESPACE ${namespace} NAME "kenrow component OldDocuments ${ARCH}"
       TYPE SHA1 UPPER)
string(REGEX REPLACE "^([0-9]+\\.[0-9]+\\.[0-9]+)$" "\\1.0" fileVersion ${VERSION})
execute_process(
    COMMAND ${pinned} ${MSIBUILD} ${unfinished}
        -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
        -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'PathEntry')"
        -q "UPDATE `Component` SET `Condition` = 'NOT KENROWUSERPATH' WHERE `Component` = 'PathEntry'"
        -q "UPDATE `Component` SET `Condition` = 'KENROWUSERPATH' WHERE `Component` = 'PathKept'"
        -q "CREATE TABLE `CompLocator` (`Signature_` CHAR(72) NOT NULL, `ComponentId` CHAR(38) NOT NULL, `Type` SHORT PRIMARY KEY `Signature_`)"
        -q "INSERT INTO `CompLocator` (`Signature_`, `ComponentId`, `Type`) VALUES ('OldProgram', '${oldProgram}', 1)"
        -q "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('KENROWOLDFOLDER', 'OldProgram')"
        -q "INSERT INTO `Component` (`Component`, `ComponentId`, `Directory_`, `Attributes`, `Condition`) VALUES ('OldDocuments', '{${oldDocuments}}', 'INSTALLDIR', ${componentAttributes}, 'KENROWOLDFOLDER AND NOT KENROWREMEMBERED')"
        -q "INSERT INTO `FeatureComponents` (`Feature_`, `Component_`) VALUES ('Complete', 'OldDocuments')"
        -q "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) VALUES ('OldReadme', 'OldDocuments', 'README.md', 'INSTALLDIR', 1)"
        -q "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) VALUES ('OldReadmeJa', 'OldDocuments', 'README.ja.md', 'INSTALLDIR', 1)"
        -q "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) VALUES ('OldLicense', 'OldDocuments', 'LICENSE', 'INSTALLDIR', 1)"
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
