#!/usr/bin/env bash
# The Windows Installer package as an administrator uses it, under Wine, each
# time in fresh prefixes of its own:
#   - its tables (msiinfo): version, the UpgradeCode that must never change,
#     the PATH row of the Environment table, ASCII text only; and built again
#     from the same settings it is byte for byte the same;
#   - msiexec /i /qn puts the zip's files in Program Files\kenrow (Program
#     Files (x86) for the 32-bit package in a 64-bit prefix) and the folder on
#     the system PATH; from another folder, cmd finds kenrow and converts as
#     the zip's executable does, and the README's cmd loop converts a folder;
#   - an older version over it is refused and changes nothing;
#   - msiexec /x /qn removes files, folder, PATH entry and uninstall entry;
#   - an older version (built here from the same WiX source) and then this
#     one: only this one remains, and PATH still names its folder.
#
#   msi_install_check.sh MSI VERSION SETTINGS BUILD_SCRIPT MSIINFO SAMPLE WORK
#                        README.md README.ja.md PREFIX...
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
readmes=("$8" "$9")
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
check "per machine (ALLUSERS=1)" test "$(property "$msi" ALLUSERS)" = 1
check "template $template" grep -qxF "Template: $template" <<<"$summary"
check "the Environment table appends the folder to the system PATH" \
    test "$(table "$msi" Environment | tail -n 1)" = \
    "$(printf 'PATH\t=-*PATH\t[~];[INSTALLDIR]\tProgram')"
sequence=$(table "$msi" InstallExecuteSequence)
check "the sequence writes and removes environment strings" \
    grep -qP '^WriteEnvironmentStrings\t\t5200$' <<<"$sequence"
check "the sequence removes them too" grep -qP '^RemoveEnvironmentStrings\t\t3300$' <<<"$sequence"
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

# -- Installed under Wine ----------------------------------------------------
# Three inputs whose samples differ (in a high byte, which the conversion
# keeps), for the README's cmd loop.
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
for readme in "${readmes[@]}"; do
    check "the cmd loop as tested in $(basename "$readme")" grep -qF -- "$loop_line" "$readme"
done

environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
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

    # msiexec ACTION PACKAGE: the package by its name on Wine's drive Z:.
    msiexec() {
        "$loader" msiexec "$1" "Z:${2//\//\\}" /qn >/dev/null 2>&1 && status=0 || status=$?
    }
    # The system PATH, one element a line.
    path_elements() {
        sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p' <<<"$("$loader" reg query "$environment_key" /v PATH)" |
            tr -d '\r' | tr ';' '\n'
    }
    path_has_folder() { test "$(grep -cxF -- "$folder" <<<"$(path_elements)")" -eq "$1"; }
    # An uninstall entry in the registry's native view or, in a 64-bit
    # prefix, the 32-bit one.
    uninstall_entry() {
        "$loader" reg query "$uninstall_key\\$1" /v DisplayVersion 2>/dev/null ||
            { [[ $prefix_arch == win64 ]] && "$loader" reg query "$uninstall_key\\$1" /v DisplayVersion /reg:32 2>/dev/null; }
    }
    has_version() { grep -q "DisplayVersion.*REG_SZ *$2" <<<"$(uninstall_entry "$1")"; }
    no_entry() { ! uninstall_entry "$1" >/dev/null; }
    files_are_the_zips() {
        local file
        for file in kenrow.exe README.md README.ja.md LICENSE; do
            cmp "$stage/$file" "$installed/$file" || return 1
        done
        test "$(ls "$installed" | wc -l)" -eq 4
    }

    msiexec /i "$msi"
    check "$what: msiexec /i /qn exits 0" test "$status" -eq 0
    check "$what: the zip's files in $program_files\\kenrow" files_are_the_zips
    check "$what: the system PATH names the folder" path_has_folder 1
    check "$what: an uninstall entry for $version" has_version "$product" "$version"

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

        # The README's loop, typed at cmd's prompt (from standard input, where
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
    "$(dirname "$loader")/wineserver" -w
done

if ((failures)); then
    echo "$failures checks failed"
    exit 1
fi
