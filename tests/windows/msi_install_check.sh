#!/usr/bin/env bash
# The Windows Installer package as an administrator uses it, under Wine, each
# time in fresh prefixes of its own:
#   - its tables (msiinfo): version, the UpgradeCode that must never change,
#     the name with the architecture, the PATH row of the Environment table,
#     the older version removed before this one is installed, 1.4.0's
#     component looked for by its code, ASCII text only; and built again from
#     the same settings it is byte for byte the same;
#   - msiexec /i /qn puts the zip's files in Program Files\kenrow (Program
#     Files (x86) for the 32-bit package in a 64-bit prefix; the documents in
#     its folder kenrow-docs), the folder on
#     the system PATH and in the registry (in the package's own view), and an
#     uninstall entry whose name says the architecture and whose location is
#     the folder; from another folder, cmd finds kenrow and converts as the
#     zip's executable does, and the documented cmd loop converts a folder;
#   - an older version over it is refused and changes nothing;
#   - msiexec /x /qn removes files, folder, PATH entry, registry value and
#     uninstall entry;
#   - an older version (built here from the same WiX source) and then this
#     one: only this one remains, and PATH still names its folder;
#   - the same in a folder of the administrator's (INSTALLDIR): the older
#     version there, this one over it without INSTALLDIR, a repair told
#     another folder and an uninstall told none, all work in it;
#   - 1.4.0 (built here from its own WiX source and build script, kept in
#     msi-1.4.0/) in a folder of the administrator's, then this one with no
#     property, as a double-click installs it: one kenrow.exe, in that
#     folder, on PATH once, and it is this version; the uninstall leaves
#     nothing;
#   - a folder shared with another program, which keeps a README.md, a
#     LICENSE, a doc\usage.md and, in some rows, its own PATH entry for the
#     folder: an install and an upgrade leave all of them as they were, and
#     kenrow's own entry is added and removed only where there was none;
#   - a folder whose name has a ';' is refused.
#
#   msi_install_check.sh MSI VERSION SETTINGS BUILD_SCRIPT MSIINFO SAMPLE WORK
#                        MANY_FILES_MD MANY_FILES_JA_MD PREFIX...
# MANY_FILES_MD and MANY_FILES_JA_MD are the pages that show the cmd loop
# (doc/many-files.md and doc/many-files.ja.md).
# Each PREFIX is ARCH:LOADER:RUNS, a prefix architecture (win64 or win32),
# the Wine loader for it, and yes or no: whether this machine can run the
# package's executable there (a 32-bit one needs 32-bit Wine).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_helpers.sh"
msi=$1
version=$2
settings=$3
build_script=$4
msiinfo=$5
sample=$6
work=$7
pages=("$8" "$9")
shift 9
prefixes=("$@")

export WINEDEBUG=-all
# Nothing written to the Linux desktop: no menu entries, no Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$work"
mkdir -p "$work"
failures=0
# A table as msiinfo exports it, without its CR line ends.
table() { "$msiinfo" export "$1" "$2" | tr -d '\r'; }
property() { awk -F'\t' -v p="$2" '$1 == p { print $2 }' <<<"$(table "$1" Property)"; }
stage=$(sed -n 's/^set(STAGE "\(.*\)")$/\1/p' "$settings")
arch=$(sed -n 's/^set(ARCH "\(.*\)")$/\1/p' "$settings")

# -- The package's tables ----------------------------------------------------
# The UpgradeCodes of released packages: a change would make the next version
# install beside the last one instead of replacing it.
case $arch in
x64) upgrade_code='{D72366BA-E334-42CA-B194-9D18299F25D1}' template='x64;1033' ;;
x86) upgrade_code='{D098944A-1255-4C83-9300-14C0157D2650}' template='Intel;1033' ;;
*) echo "unknown architecture '$arch' in $settings"; exit 1 ;;
esac
summary=$("$msiinfo" suminfo "$msi")
check "ProductVersion is $version" test "$(property "$msi" ProductVersion)" = "$version"
check "UpgradeCode is the $arch package's" test "$(property "$msi" UpgradeCode)" = "$upgrade_code"
check "the name says the architecture" test "$(property "$msi" ProductName)" = "kenrow $version ($arch)"
check "per machine (ALLUSERS=1)" test "$(property "$msi" ALLUSERS)" = 1
check "template $template" grep -qxF "Template: $template" <<<"$summary"
check "the Environment table appends the folder to the system PATH" \
    test "$(table "$msi" Environment | tail -n 1)" = \
    "$(printf 'PATH\t=-*PATH\t[~];[INSTALLDIR]\tPathEntry')"
components=$(table "$msi" Component)
check "... only where the folder was not on PATH before" \
    grep -qP '^PathEntry\t[^\t]*\tINSTALLDIR\t\d+\tNOT KENROWUSERPATH\t' <<<"$components"
check "... else the record says the entry is the user's" \
    grep -qP '^PathKept\t[^\t]*\tINSTALLDIR\t\d+\tKENROWUSERPATH\t' <<<"$components"
check "a folder with ';' refused by a launch condition that says why" \
    grep -qP '^\QInstalled OR NOT (INSTALLDIR >< ";")\E\tThe install folder must not contain' \
    <<<"$(table "$msi" LaunchCondition)"
sequence=$(table "$msi" InstallExecuteSequence)
check "the sequence writes and removes environment strings" \
    grep -qP '^WriteEnvironmentStrings\t\t5200$' <<<"$sequence"
check "the sequence removes them too" grep -qP '^RemoveEnvironmentStrings\t\t3300$' <<<"$sequence"
# Removed at the end, the older version's components, whose codes this one
# shares, would count as this one's and stay where it had put them.
check "the older version removed right after InstallInitialize" \
    grep -qP '^RemoveExistingProducts\t\t1501$' <<<"$sequence"
ascii_only() {
    local table
    for table in $("$msiinfo" tables "$msi" | grep -v '^_'); do
        LC_ALL=C grep -q '[^ -~[:space:]]' <<<"$(table "$msi" "$table")" && return 1
    done
    ! LC_ALL=C grep -q '[^ -~[:space:]]' <<<"$summary"
}
check "every table and the summary in ASCII" ascii_only

# Built again, and for an older version, from the same source and settings.
build() { cmake -DSETTINGS="$settings" -DVERSION="$1" -DOUTPUT="$2" -P "$build_script"; }
build "$version" "$work/again.msi"
check "built again: byte for byte the same" cmp "$msi" "$work/again.msi"
old_version=0.1.0
build "$old_version" "$work/old.msi"
product=$(property "$msi" ProductCode)
old_product=$(property "$work/old.msi" ProductCode)
check "a product code of its own for each version" test "$product" != "$old_product"
check "the older package has the same UpgradeCode" \
    test "$(property "$work/old.msi" UpgradeCode)" = "$upgrade_code"

# 1.4.0 as it was released: its WiX source and build script, with this
# build's tools and settings. Its kenrow.exe is this one's with the file and
# product versions of its version resource set to 1.4.0.0, as Windows
# Installer compares them, and bytes appended, so that a copy left behind is
# told apart from this version's.
v140_stage=$work/stage-1.4.0
mkdir "$v140_stage"
cp "$stage/README.md" "$stage/README.ja.md" "$stage/LICENSE" "$v140_stage/"
{ cat "$stage/kenrow.exe"; printf 'kenrow 1.4.0 stand-in'; } >"$v140_stage/kenrow.exe"
# VS_FIXEDFILEINFO: its signature, the structure's version, then the file
# and product versions, each as two little-endian 32-bit words: major and
# minor (the major in the high half), patch and build.
fixed=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$v140_stage/kenrow.exe" | head -n 1 | cut -d: -f1)
: "${fixed:?no version resource in kenrow.exe}"
printf '\x04\x00\x01\x00\x00\x00\x00\x00\x04\x00\x01\x00\x00\x00\x00\x00' |
    dd of="$v140_stage/kenrow.exe" bs=1 seek=$((fixed + 8)) conv=notrunc status=none
v140_dir=$(dirname "${BASH_SOURCE[0]}")/msi-1.4.0
sed -e "s|^set(WXS .*|set(WXS \"$(realpath "$v140_dir")/kenrow.wxs\")|" \
    -e "s|^set(STAGE .*|set(STAGE \"$v140_stage\")|" "$settings" >"$work/settings-1.4.0.cmake"
cmake -DSETTINGS="$work/settings-1.4.0.cmake" -DVERSION=1.4.0 -DOUTPUT="$work/1.4.0.msi" \
    -P "$v140_dir/msi_build.cmake"
v140_product=$(property "$work/1.4.0.msi" ProductCode)
v140_program=$(awk -F'\t' '$1 == "Program" { print $2 }' <<<"$(table "$work/1.4.0.msi" Component)")
check "1.4.0's kenrow.exe looked for by its component code" \
    grep -qP "^OldProgram\t\Q$v140_program\E\t1$" <<<"$(table "$msi" CompLocator)"
check "... into KENROWOLDFOLDER" grep -qP '^KENROWOLDFOLDER\tOldProgram$' <<<"$(table "$msi" AppSearch)"

# -- Installed under Wine ----------------------------------------------------
# Three inputs whose samples differ (in a high byte, which the conversion
# keeps), for the documented cmd loop.
names=(a.wav 'b c.wav' d.wav)
make_inputs() {
    local folder=$1 i=0 name
    mkdir -p "$folder"
    for name in "${names[@]}"; do
        cp "$sample" "$folder/$name"
        printf "\\x$((i * 40 + 17))" | dd of="$folder/$name" bs=1 seek=$((101 + 2 * i)) conv=notrunc status=none
        i=$((i + 1))
    done
}
loop_line='for %f in (*.wav) do kenrow "%f" "8bit\%f"'
for page in "${pages[@]}"; do
    check "the cmd loop as tested in $(basename "$page")" grep -qF -- "$loop_line" "$page"
done

# What the package installs, as the zip holds it: the command, and in the
# folder kenrow-docs the READMEs, the licence, and the user pages in doc\,
# the only manual on Windows.
documents=(README.md README.ja.md LICENSE
    doc/usage.md doc/usage.ja.md doc/failures.md doc/failures.ja.md
    doc/texts.md doc/texts.ja.md doc/many-files.md doc/many-files.ja.md
    doc/windows.md doc/windows.ja.md doc/dither.md doc/dither-error.png)

environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
remembered_key='HKLM\Software\kenrow'
for entry in "${prefixes[@]}"; do
    IFS=: read -r prefix_arch loader runs <<<"$entry"
    export WINEPREFIX=$work/prefix-$prefix_arch WINEARCH=$prefix_arch
    if [[ $prefix_arch == win64 && $arch == x86 ]]; then
        program_files='Program Files (x86)'
    else
        program_files='Program Files'
    fi
    folder="C:\\$program_files\\kenrow\\"
    installed=$WINEPREFIX/drive_c/$program_files/kenrow
    what="$arch package in a $prefix_arch prefix"
    echo "== the $what"
    "$loader" wineboot --init >/dev/null 2>&1
    "$(dirname "$loader")/wineserver" -w

    # msiexec ACTION PACKAGE [PROPERTY=VALUE...]: a package file by its name
    # on Wine's drive Z:, an installed product by its code.
    msiexec() {
        local package=$2
        [[ $package == /* ]] && package="Z:${package//\//\\}"
        "$loader" msiexec "$1" "$package" "${@:3}" /qn >/dev/null 2>&1 && status=0 || status=$?
    }
    # The string value NAME of `reg query KEY /v NAME [VIEW]`, without the
    # CR; fails where there is none.
    reg_value() {
        local answer
        answer=$("$loader" reg query "$1" /v "$2" "${@:3}" 2>/dev/null) || return 1
        sed -n "s/^ *$2 *REG_[A-Z_]*SZ *//p" <<<"$answer" | tr -d '\r'
    }
    # The system PATH, one element a line.
    path_elements() { reg_value "$environment_key" PATH | tr ';' '\n'; }
    # path_has_folder COUNT [FOLDER]: PATH names the folder (by default the
    # default one) COUNT times.
    path_has_folder() { test "$(grep -cxF -- "${2:-$folder}" <<<"$(path_elements)")" -eq "$1"; }
    # The folder the package remembers, in its own view of the registry on
    # a 64-bit prefix; the other view must not hold it, or the two packages
    # would find each other's folder.
    if [[ $prefix_arch == win32 ]]; then
        own_view=() other_view=()
    elif [[ $arch == x86 ]]; then
        own_view=(/reg:32) other_view=(/reg:64)
    else
        own_view=(/reg:64) other_view=(/reg:32)
    fi
    remembers() {
        test "$(reg_value "$remembered_key" InstallDir "${own_view[@]}")" = "$1" &&
            if ((${#other_view[@]})); then
                ! reg_value "$remembered_key" InstallDir "${other_view[@]}" >/dev/null
            fi
    }
    remembers_nothing() { ! reg_value "$remembered_key" InstallDir "${own_view[@]}" >/dev/null; }
    # An uninstall entry in the registry's native view or, in a 64-bit
    # prefix, the 32-bit one.
    uninstall_entry() {
        "$loader" reg query "$uninstall_key\\$1" /v DisplayVersion 2>/dev/null ||
            { [[ $prefix_arch == win64 ]] && "$loader" reg query "$uninstall_key\\$1" /v DisplayVersion /reg:32 2>/dev/null; }
    }
    has_version() { grep -q "DisplayVersion.*REG_SZ *$2" <<<"$(uninstall_entry "$1")"; }
    # entry_says PRODUCT NAME VALUE: the uninstall entry's value NAME.
    entry_says() {
        local value
        value=$(reg_value "$uninstall_key\\$1" "$2") ||
            { [[ $prefix_arch == win64 ]] && value=$(reg_value "$uninstall_key\\$1" "$2" /reg:32); } ||
            return 1
        test "$value" = "$3"
    }
    no_entry() { ! uninstall_entry "$1" >/dev/null; }
    # files_are_the_zips [FOLDER [OTHERS]]: the folder (by default the
    # default one) holds the zip's files and, beside them, OTHERS files that
    # are not kenrow's.
    files_are_the_zips() {
        local file there=${1:-$installed}
        cmp "$stage/kenrow.exe" "$there/kenrow.exe" || return 1
        for file in "${documents[@]}"; do
            cmp "$stage/$file" "$there/kenrow-docs/$file" || return 1
        done
        test "$(find "$there" -type f | wc -l)" -eq $((${#documents[@]} + 1 + ${2:-0}))
    }
    # Every kenrow.exe in the prefix, one a line.
    every_kenrow() { find "$WINEPREFIX/drive_c" -iname kenrow.exe; }

    msiexec /i "$msi"
    check "$what: msiexec /i /qn exits 0" test "$status" -eq 0
    check "$what: the zip's files in $program_files\\kenrow" files_are_the_zips
    check "$what: the system PATH names the folder" path_has_folder 1
    check "$what: an uninstall entry for $version" has_version "$product" "$version"
    check "$what: ... named for the architecture" entry_says "$product" DisplayName "kenrow $version ($arch)"
    check "$what: ... with the folder as its location" entry_says "$product" InstallLocation "$folder"
    check "$what: the registry remembers the folder" remembers "$folder"

    if [[ $runs == yes ]]; then
        # The zip's executable, by its path, gives what cmd must give from
        # PATH, report included.
        mkdir -p "$work/$prefix_arch/reference" "$work/$prefix_arch/elsewhere"
        cp "$sample" "$work/$prefix_arch/reference/tone.wav"
        cp "$sample" "$work/$prefix_arch/elsewhere/tone.wav"
        (cd "$work/$prefix_arch/reference" && "$loader" "$stage/kenrow.exe" tone.wav out.wav >report.txt)
        (cd "$work/$prefix_arch/elsewhere" && "$loader" cmd /c kenrow tone.wav out.wav >report.txt) &&
            status=0 || status=$?
        check "$what: cmd /c kenrow from another folder exits 0" test "$status" -eq 0
        check "$what: ... writes what the zip's executable writes" \
            cmp "$work/$prefix_arch/reference/out.wav" "$work/$prefix_arch/elsewhere/out.wav"
        check "$what: ... and prints its report" \
            cmp "$work/$prefix_arch/reference/report.txt" "$work/$prefix_arch/elsewhere/report.txt"

        # The documented loop, typed at cmd's prompt (from standard input, where
        # %f is written as at the prompt, not as in a batch file).
        loop=$work/$prefix_arch/loop
        make_inputs "$loop"
        mkdir "$loop/8bit"
        (cd "$loop" && printf '%s\r\nexit\r\n' "$loop_line" | "$loader" cmd >/dev/null 2>&1) || true
        for name in "${names[@]}"; do
            (cd "$loop" && "$loader" "$stage/kenrow.exe" "$name" "expected-$name" >/dev/null)
            check "$what: the cmd loop converts '$name'" cmp "$loop/expected-$name" "$loop/8bit/$name"
        done
    else
        echo "this machine cannot run the $arch executable in a $prefix_arch prefix: not run"
    fi

    # An older version over a newer one: refused. Under /qn nothing is shown;
    # msiexec fails with 1603 (67 as the status of the wine command on Linux).
    msiexec /i "$work/old.msi"
    check "$what: an older version is refused (1603)" test "$status" -eq $((1603 % 256))
    check "$what: ... and nothing changed: files" files_are_the_zips
    check "$what: ... PATH" path_has_folder 1
    check "$what: ... uninstall entry" has_version "$product" "$version"
    check "$what: ... no entry for the older one" no_entry "$old_product"

    msiexec /x "$msi"
    check "$what: msiexec /x /qn exits 0" test "$status" -eq 0
    check "$what: the folder is gone" test ! -e "$installed"
    check "$what: PATH no longer names it" path_has_folder 0
    check "$what: the uninstall entry is gone" no_entry "$product"
    check "$what: the registry no longer names the folder" remembers_nothing

    # An upgrade: the older version first, then this one. Wine leaves an
    # empty element in PATH where it removed one, and its cmd stops
    # searching PATH there; so the registry is checked, not cmd's search.
    msiexec /i "$work/old.msi"
    check "$what: the older version installs" test "$status" -eq 0
    check "$what: ... with its uninstall entry" has_version "$old_product" "$old_version"
    msiexec /i "$msi"
    check "$what: this version over it exits 0" test "$status" -eq 0
    check "$what: ... the older one is gone" no_entry "$old_product"
    check "$what: ... this one is there" has_version "$product" "$version"
    check "$what: ... with the zip's files" files_are_the_zips
    check "$what: ... and PATH names the folder once" path_has_folder 1

    msiexec /x "$msi"
    check "$what: removed again" test "$status" -eq 0 -a ! -e "$installed"
    check "$what: ... PATH no longer names it" path_has_folder 0

    # A folder of the administrator's, given once, at the first install; the
    # name has a space, as most such folders do. Every later msiexec must
    # find it again by itself: the upgrade, a repair, the uninstall.
    # Given as one would type it, without the final backslash that the
    # folder has in PATH and in the registry.
    custom='C:\Audio Tools\kenrow\'
    custom_unix="$WINEPREFIX/drive_c/Audio Tools/kenrow"
    msiexec /i "$work/old.msi" "INSTALLDIR=${custom%\\}"
    check "$what: the older version into INSTALLDIR=${custom%\\}" test "$status" -eq 0
    check "$what: ... puts the files there" test -f "$custom_unix/kenrow.exe"
    check "$what: ... and that folder on PATH" path_has_folder 1 "$custom"
    check "$what: ... and in the registry" remembers "$custom"
    msiexec /i "$msi"
    check "$what: this version over it, not told the folder, exits 0" test "$status" -eq 0
    check "$what: ... replaces the older one" no_entry "$old_product"
    check "$what: ... in that folder" files_are_the_zips "$custom_unix"
    check "$what: ... not in $program_files" test ! -e "$installed"
    check "$what: ... PATH names that folder once" path_has_folder 1 "$custom"
    check "$what: ... and not the default one" path_has_folder 0
    check "$what: ... the registry still names it" remembers "$custom"
    check "$what: ... so does the uninstall entry" entry_says "$product" InstallLocation "$custom"
    # A repair puts a lost executable back where it was, even when told
    # another folder: the folder found wins, since moving the components of
    # an installed product would leave files behind. Wine's msiexec has no
    # /f: the properties it stands for start the repair.
    rm "$custom_unix/kenrow.exe"
    msiexec /i "$product" REINSTALL=ALL REINSTALLMODE=omus 'INSTALLDIR=C:\Elsewhere'
    check "$what: a repair exits 0" test "$status" -eq 0
    check "$what: ... and restores the executable in that folder" files_are_the_zips "$custom_unix"
    check "$what: ... not in $program_files" test ! -e "$installed"
    check "$what: ... nor in the folder it was told" test ! -e "$WINEPREFIX/drive_c/Elsewhere"
    msiexec /x "$msi"
    check "$what: the uninstall, not told the folder, exits 0" test "$status" -eq 0
    check "$what: ... removes that folder" test ! -e "$custom_unix"
    check "$what: ... and its PATH entry" path_has_folder 0 "$custom"
    check "$what: ... the registry value" remembers_nothing
    check "$what: ... and the uninstall entry" no_entry "$product"

    # 1.4.0 in a folder of the administrator's, then this version as a
    # double-click installs it: with no property at all. PATH as Windows
    # would have left it, without the empty elements that stop cmd's search
    # (kenrow's own are gone by now, as checked above), keeping its type.
    clean_path=$(path_elements | grep -v '^$' | paste -sd ';')
    path_type=$("$loader" reg query "$environment_key" /v PATH | grep -o 'REG_[A-Z_]*SZ')
    set_path() { "$loader" reg add "$environment_key" /v PATH /t "$path_type" /d "$1" /f >/dev/null 2>&1; }
    set_path "$clean_path"
    msiexec /i "$work/1.4.0.msi" "INSTALLDIR=${custom%\\}"
    check "$what: 1.4.0 into INSTALLDIR=${custom%\\}" test "$status" -eq 0 -a -f "$custom_unix/kenrow.exe"
    msiexec /i "$msi"
    check "$what: this version over 1.4.0, with no property, exits 0" test "$status" -eq 0
    check "$what: ... 1.4.0's uninstall entry is gone" no_entry "$v140_product"
    check "$what: ... one kenrow.exe in the prefix, in that folder" \
        test "$(every_kenrow)" = "$custom_unix/kenrow.exe"
    check "$what: ... this version's files there" files_are_the_zips "$custom_unix"
    check "$what: ... PATH names that folder once" path_has_folder 1 "$custom"
    check "$what: ... and not the default one" path_has_folder 0
    check "$what: ... the registry remembers it" remembers "$custom"
    if [[ $runs == yes ]]; then
        dithered=$work/$prefix_arch/dithered
        mkdir -p "$dithered"
        cp "$sample" "$dithered/tone.wav"
        (cd "$dithered" && "$loader" "$stage/kenrow.exe" --dither tone.wav expected.wav >/dev/null)
        (cd "$dithered" && "$loader" cmd /c kenrow --dither tone.wav out.wav >/dev/null) &&
            status=0 || status=$?
        check "$what: ... kenrow --dither from another folder exits 0" test "$status" -eq 0
        check "$what: ... and dithers as this version does" cmp "$dithered/expected.wav" "$dithered/out.wav"
    fi
    msiexec /x "$msi"
    check "$what: ... the uninstall exits 0" test "$status" -eq 0
    check "$what: ... and leaves no kenrow.exe" test -z "$(every_kenrow)"
    check "$what: ... nor the folder" test ! -e "$custom_unix"
    check "$what: ... nor its PATH entry" path_has_folder 0 "$custom"
    check "$what: ... nor the registry value" remembers_nothing

    # A folder shared with another program, which keeps a README.md, a
    # LICENSE and a doc\usage.md there and, in some rows, its own entry for
    # the folder in the system PATH, spelled as its user spelled it. Each
    # row installs the older version (from this source) into the folder,
    # upgrades it to this one with no property, and uninstalls.
    # Each row is ENTRY|WHERE: the user's PATH element (none if empty) and
    # whether it comes first or last in PATH.
    shared='C:\Tools'
    shared_unix=$WINEPREFIX/drive_c/Tools
    others=(README.md LICENSE doc/usage.md)
    mkdir -p "$shared_unix/doc" "$work/$prefix_arch/others/doc"
    for file in "${others[@]}"; do
        echo "another program's $file" >"$work/$prefix_arch/others/$file"
    done
    # The elements of PATH that name the shared folder, however spelled.
    names_shared() { path_elements | sed 's/\\*$//' | grep -cixF "$shared" || true; }
    others_intact() {
        local file
        for file in "${others[@]}"; do
            cmp "$work/$prefix_arch/others/$file" "$shared_unix/$file" || return 1
        done
    }
    for row in 'C:\Tools\|last' 'c:\TOOLS|first' 'C:\Tools\bin\|last' '|last'; do
        IFS='|' read -r entry where <<<"$row"
        case $entry,$where in
        ,*) set_path "$clean_path" ;;
        *,first) set_path "$entry;$clean_path" ;;
        *) set_path "$clean_path;$entry" ;;
        esac
        for file in "${others[@]}"; do
            cp "$work/$prefix_arch/others/$file" "$shared_unix/$file"
        done
        if [[ -z $entry ]]; then
            case="$what, $shared shared, not on PATH"
        else
            case="$what, $shared shared, the user's '$entry' $where in PATH"
        fi
        users=0
        [[ -n $entry ]] && users=$(names_shared)
        msiexec /i "$work/old.msi" "INSTALLDIR=$shared"
        check "$case: the older version installs" test "$status" -eq 0
        msiexec /i "$msi"
        check "$case: this one over it exits 0" test "$status" -eq 0
        check "$case: ... the other program's files as they were" others_intact
        check "$case: ... beside kenrow's" files_are_the_zips "$shared_unix" "${#others[@]}"
        check "$case: ... PATH names the folder once" test "$(names_shared)" -eq 1
        if [[ -n $entry ]]; then
            check "$case: ... as the user spelled it" test "$(grep -cxF -- "$entry" <<<"$(path_elements)")" -eq 1
        fi
        msiexec /x "$msi"
        check "$case: the uninstall exits 0" test "$status" -eq 0
        check "$case: ... leaves the other program's files" others_intact
        check "$case: ... and only them" test "$(find "$shared_unix" -type f | wc -l)" -eq "${#others[@]}"
        check "$case: ... the user's PATH entry, and no other for the folder" test "$(names_shared)" -eq "$users"
        if [[ -n $entry ]]; then
            check "$case: ... spelled as it was" test "$(grep -cxF -- "$entry" <<<"$(path_elements)")" -eq 1
        fi
        check "$case: ... and no registry value" remembers_nothing
    done
    set_path "$clean_path"

    # A folder whose name has a ';' could never be found on PATH: refused by
    # the launch condition (its message is checked with the tables above),
    # and nothing installed.
    msiexec /i "$msi" 'INSTALLDIR=C:\Tools;More'
    check "$what: INSTALLDIR with ';' refused (1603)" test "$status" -eq $((1603 % 256))
    check "$what: ... nothing installed" test -z "$(every_kenrow)" -a ! -e "$WINEPREFIX/drive_c/Tools;More"
    check "$what: ... no uninstall entry" no_entry "$product"
    "$(dirname "$loader")/wineserver" -w
done

if ((failures)); then
    echo "$failures checks failed"
    exit 1
fi
