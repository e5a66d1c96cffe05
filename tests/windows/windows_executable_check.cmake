# Checks a cross-built kenrow.exe without running it (the 32-bit one cannot be
# run on every machine): it must be a console program for the expected
# processor that needs no DLL beyond those every Windows has, so that the zip
# works unpacked on a bare machine, and it must carry its manifest and its
# version resource.
#   cmake -DOBJDUMP=... -DEXE=... -DFORMAT=pei-i386|pei-x86-64 -DVERSION=x.y.z
#         -P windows_executable_check.cmake
# objdump speaks the locale's language, and the Windows tests run in Japanese.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${OBJDUMP} -p ${EXE}
                OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()
if(NOT headers MATCHES "file format ${FORMAT}\n")
    message(FATAL_ERROR "${EXE} is not ${FORMAT}")
endif()
if(NOT headers MATCHES "Subsystem[\t ]+00000003[\t ]+\\(Windows CUI\\)")
    message(FATAL_ERROR "${EXE} is not a console program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
    if(NOT import MATCHES "^DLL Name: (KERNEL32|msvcrt)\\.dll$")
        message(FATAL_ERROR "${EXE} needs a DLL that Windows does not ship: ${import}")
    endif()
endforeach()

# The resources are looked for in the file's bytes, as hexadecimal text.
file(READ ${EXE} image HEX)

function(require_bytes hex what)
    string(FIND "${image}" "${hex}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${EXE} lacks ${what}")
    endif()
endfunction()

# The manifest is stored as it was written, UTF-8.
function(require_text text what)
    string(HEX "${text}" hex)
    require_bytes("${hex}" "${what}")
endfunction()

require_text("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"" "an application manifest")
foreach(os IN ITEMS "35138b9a-5d96-4fbd-8e2d-a2440225f93a:Windows 7"
                    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38:Windows 8"
                    "1f676c76-80e1-4239-95bb-83d0f6d0da78:Windows 8.1"
                    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a:Windows 10 and 11")
    string(REPLACE ":" ";" os "${os}")
    list(GET os 0 id)
    list(GET os 1 name)
    require_text("<supportedOS Id=\"{${id}}\"/>" "the manifest's supportedOS entry for ${name}")
endforeach()
require_text(
    "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"
    "longPathAware true in its manifest")
string(HEX "activeCodePage>" hex)
string(FIND "${image}" "${hex}" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "${EXE}'s manifest sets activeCodePage: the report must keep the system's code page")
endif()

# The version resource's strings are UTF-16LE: a key, its terminator, padding
# to four bytes, then the value and its terminator.
function(utf16 text out)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()
foreach(entry IN ITEMS "FileVersion=${VERSION}" "ProductVersion=${VERSION}"
                       "ProductName=kenrow" "OriginalFilename=kenrow.exe"
                       "FileDescription=Converts 16-bit stereo PCM WAVE files to 8-bit stereo PCM"
                       "LegalCopyright=Copyright (c) ")
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 key)
    list(GET entry 1 value)
    utf16("${key}" keyHex)
    utf16("${value}" valueHex)
    if(NOT image MATCHES "${keyHex}0000(0000)?${valueHex}")
        message(FATAL_ERROR "${EXE}'s version resource lacks ${key} \"${value}\"")
    endif()
endforeach()
utf16("MIT License" licence)
require_bytes("${licence}" "the licence in its version resource")

# The fixed part: its signature and structure version, then the file and
# product versions as numbers, each most significant word first, the words
# little-endian.
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
function(le16 value out)
    math(EXPR low "${value} % 256" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR high "${value} / 256" OUTPUT_FORMAT HEXADECIMAL)
    foreach(byte IN ITEMS low high)
        string(REGEX REPLACE "^0x" "" ${byte} "${${byte}}")
        string(LENGTH "${${byte}}" length)
        if(length EQUAL 1)
            set(${byte} "0${${byte}}")
        endif()
    endforeach()
    set(${out} "${low}${high}" PARENT_SCOPE)
endfunction()
le16(${major} majorHex)
le16(${minor} minorHex)
le16(${patch} patchHex)
set(number "${minorHex}${majorHex}0000${patchHex}")
require_bytes("bd04effe00000100${number}${number}" "the fixed file and product version ${VERSION}")

message(STATUS "${EXE}: ${FORMAT} console program importing ${imports}, "
               "with its manifest and version ${VERSION}")
