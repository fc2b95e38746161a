#!/usr/bin/env bash
# Installs the Windows installer silently in the Wine prefix of the tests, for all users and then
# for the current user only; checks what each put where, in the registry of its scope and on its
# PATH; uninstalls each and checks that all it added is gone, and only that. Then: neither the
# installer nor the uninstaller goes on while Tarvelin runs; one scope at a time, and none over
# the MSI package's install; installing again, or a later version, upgrades in place.
#   installer-test.sh SETUP.EXE VERSION
# Tarvelin's window needs a display (scripts/windows.sh gives one) and xdotool to be seen; a later
# version is built from tarvelin.nsi with makensis, beside SETUP.EXE's programs.
set -euo pipefail
setup=$1
version=$2
: "${DISPLAY:?Tarvelin runs during the test: give it a display (xvfb-run)}"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$(dirname "$setup")" && pwd)
. "$here/wine-test-lib.sh"
machine_shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvelin/Tarvelin.lnk"
user_shortcut="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarvelin/Tarvelin.lnk"
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin'
open_with='Software\Classes\Applications\tarvelin.exe'
default_for_txt() {
    values 'HKCR\.txt' /ve | grep REG_SZ | grep -v 'value not set' || true
}

wine reg add 'HKCU\Software\Tarvelin' /v LastDir /t REG_SZ /d 'C:\' /f >/dev/null
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\outils' /f >/dev/null
machine_path=$(value "$machine_environment" Path)
# As on Windows, .txt files have their own program, which the installer must leave them.
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null
txt_before=$(default_for_txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1;;;;;Jean;;;A;\r\n' >"$work/export.txt"

# install MODE SCOPE PROGRAMS SHORTCUT OTHER_SCOPE: one mode's install, checked, then uninstalled.
check_mode() {
    local mode=$1 scope=$2 programs=$3 shortcut=$4 other=$5
    wine "$setup" /S "/$mode"
    wineserver -w
    for file in tarvelin.exe tarvelin-convert.exe uninstall.exe; do
        [ -f "$programs/$file" ] || fail "$mode: $file not installed"
    done
    [ -f "$shortcut" ] || fail "$mode: no Start-menu shortcut"
    [ "$(value "$scope\\$uninstall" DisplayName)" = Tarvelin ] ||
        fail "$mode: not among the installed programs"
    [ "$(value "$scope\\$uninstall" Publisher)" = Tarvelin ] || fail "$mode: no publisher"
    [ "$(value "$scope\\$uninstall" DisplayVersion)" = "$version" ] || fail "$mode: no version"
    local size
    size=$(value "$scope\\$uninstall" EstimatedSize)
    [ -n "$size" ] && [ $((size)) -gt 100 ] || fail "$mode: no estimated size ($size)"
    has_key "$other\\$uninstall" && fail "$mode: an uninstall entry in $other too"
    values "$scope\\$open_with\shell\open\command" /ve | grep -q 'tarvelin.exe" "%1"' ||
        fail "$mode: no Open with command"
    for type in .txt .csv; do
        has_key "$scope\Software\Classes\\${type}\OpenWithList\tarvelin.exe" ||
            fail "$mode: not offered to open $type files"
    done
    [ "$(default_for_txt)" = "$txt_before" ] || fail "$mode: took over the default program of .txt"
    [ "$(value 'HKCU\Environment' Path)" = 'C:\outils' ] || fail "$mode: the user's PATH changed"
    [ "$(value "$machine_environment" Path)" = "$machine_path" ] ||
        fail "$mode: the machine's PATH changed"

    # The installed converter works.
    rm -f "$work/export-A.csv"
    wine "$programs/tarvelin-convert.exe" "$(winepath -w "$work/export.txt")"
    [ "$(cat "$work/export-A.csv")" = $'1;Jean\r' ] || fail "$mode: the converter did not convert"

    # Removed as the list of installed programs removes it, quietly.
    local quiet
    quiet=$(value "$scope\\$uninstall" QuietUninstallString)
    [[ $quiet == *"/$mode /S" ]] || fail "$mode: quiet uninstall string: $quiet"
    wine "$programs/uninstall.exe" "/$mode" /S
    wineserver -w
    [ ! -e "$programs" ] || fail "$mode: $programs left behind: $(ls "$programs")"
    [ ! -e "$shortcut" ] || fail "$mode: Start-menu shortcut left behind"
    has_key "$scope\\$uninstall" && fail "$mode: uninstall entry left behind"
    has_key "$scope\\$open_with" && fail "$mode: Open with entry left behind"
    has_key "$scope\Software\Classes\.txt\OpenWithList\tarvelin.exe" &&
        fail "$mode: .txt Open with entry left behind"
    [ "$(value 'HKCU\Software\Tarvelin' LastDir)" = 'C:\' ] || fail "$mode: LastDir removed"
    return 0
}
check_mode AllUsers HKLM "$machine_programs" "$machine_shortcut" HKCU
check_mode CurrentUser HKCU "$user_programs" "$user_shortcut" HKLM

# Asked for, tarvelin-convert goes on the PATH of the mode's scope, and leaves it with the
# uninstaller; the other PATH is not touched.
wine "$setup" /S /AllUsers /PATH
wineserver -w
[ "$(value "$machine_environment" Path)" = "$machine_path;C:\Program Files\Tarvelin" ] ||
    fail "AllUsers: not on the machine's PATH: $(value "$machine_environment" Path)"
[ "$(value 'HKCU\Environment' Path)" = 'C:\outils' ] || fail "AllUsers: the user's PATH changed"
wine "$machine_programs/uninstall.exe" /AllUsers /S
wineserver -w
[ "$(value "$machine_environment" Path)" = "$machine_path" ] ||
    fail "AllUsers: the machine's PATH kept the program: $(value "$machine_environment" Path)"

wine "$setup" /S /CurrentUser /PATH
wineserver -w
user_dir=$(winepath -w "$user_programs")
[ "$(value 'HKCU\Environment' Path)" = "C:\\outils;$user_dir" ] ||
    fail "CurrentUser: not on the user's PATH: $(value 'HKCU\Environment' Path)"
[ "$(value "$machine_environment" Path)" = "$machine_path" ] ||
    fail "CurrentUser: the machine's PATH changed"
wine "$user_programs/uninstall.exe" /CurrentUser /S
wineserver -w
[ "$(value 'HKCU\Environment' Path)" = 'C:\outils' ] ||
    fail "CurrentUser: the user's PATH kept the program: $(value 'HKCU\Environment' Path)"


# The uninstaller of an install, run as NSIS says to hear its exit code: a copy outside the
# folder, given the folder with _?=, which must end a command line Wine would otherwise quote.
#   uninstall_waiting MODE PROGRAMS: its exit code.
uninstall_waiting() {
    local mode=$1 programs=$2 code=0
    cp "$programs/uninstall.exe" "$work/uninstall.exe"
    wine cmd /c "start /wait \"\" $(winepath -w "$work/uninstall.exe") /S /$mode _?=$(winepath -w "$programs")" ||
        code=$?
    return $code
}
# setup_exit SETUP ARGUMENTS...: the installer's exit code; what it said is in $work/said. Wine
# waits for the installer itself: wineserver -w would wait for a running Tarvelin too.
setup_exit() {
    local code=0
    wine "$@" 2>"$work/said" || code=$?
    return $code
}
# refused CODE WORDS WHAT SETUP ARGUMENTS...: the installer stops with exit code CODE and says
# WORDS (a grep pattern) on its standard error.
refused() {
    local expected=$1 words=$2 what=$3 code=0
    shift 3
    setup_exit "$@" || code=$?
    [ "$code" = "$expected" ] || fail "$what: exit code $code"
    grep -q "$words" "$work/said" || fail "$what: the installer said: $(cat "$work/said")"
}
tarvelin_pid=
# Tarvelin's window, opened from PROGRAMS; back once it shows (by then the program holds its
# file), or after two minutes without it.
start_tarvelin() {
    wine "$1/tarvelin.exe" >/dev/null 2>&1 &
    tarvelin_pid=$!
    timeout 120 xdotool search --sync --name '^Tarvelin v' >/dev/null ||
        fail "Tarvelin did not start from $1"
}
stop_tarvelin() {
    wine taskkill /f /im tarvelin.exe >/dev/null
    wait "$tarvelin_pid" || true
    tarvelin_pid=
    wineserver -w
}
# A failed check leaves no Tarvelin running, for which the next test's wineserver -w would wait.
trap '[ -z "$tarvelin_pid" ] || stop_tarvelin; rm -rf "$work"' EXIT
# What an install looks like from outside, to show a refusal changed nothing.
state() {
    local hive
    for hive in HKLM HKCU; do
        echo "$hive: $(value "$hive\\$uninstall" InstallLocation) $(value "$hive\\$uninstall" DisplayVersion)"
    done
    local place
    for place in "$machine_programs" "$user_programs" "$machine_shortcut" "$user_shortcut"; do
        [ ! -e "$place" ] || ls -l --full-time "$place"
    done
}

# While Tarvelin runs, from either scope, nothing replaces or removes it: the installer, silent,
# stops at once with its own exit code and says why; the uninstaller too. (Run as the list of
# installed programs runs it, the uninstaller's copy in %TEMP% does the same, but its caller
# returns before it ends, and wineserver -w would wait for Tarvelin too.)
for mode in AllUsers CurrentUser; do
    if [ $mode = AllUsers ]; then programs=$machine_programs; else programs=$user_programs; fi
    setup_exit "$setup" /S "/$mode" || fail "$mode: install failed ($?): $(cat "$work/said")"
    start_tarvelin "$programs"
    before=$(state)
    refused 3 "Tarvelin est ouvert" "$mode: installing over a running Tarvelin" \
        "$setup" /S "/$mode"
    [ "$(state)" = "$before" ] || fail "$mode: the refused install changed things"
    code=0
    uninstall_waiting "$mode" "$programs" || code=$?
    [ $code = 3 ] || fail "$mode: uninstalling a running Tarvelin gave exit code $code"
    [ "$(state)" = "$before" ] || fail "$mode: the refused uninstall changed things: $(state)"
    stop_tarvelin
    uninstall_waiting "$mode" "$programs" || fail "$mode: uninstall failed once Tarvelin closed"
    [ ! -e "$programs" ] || fail "$mode: $programs left behind: $(ls "$programs")"
    has_key "HKLM\\$uninstall" || has_key "HKCU\\$uninstall" && fail "$mode: uninstall entry left"
done

# One scope at a time. Silent, the installer refuses to install beside the other scope, and
# removes it first when /ReplaceOther says so; one entry, one shortcut remain.
#   MODE OTHER_MODE HIVE OTHER_HIVE PROGRAMS OTHER_PROGRAMS SHORTCUT OTHER_SHORTCUT
scopes=("AllUsers CurrentUser HKLM HKCU machine user" "CurrentUser AllUsers HKCU HKLM user machine")
for row in "${scopes[@]}"; do
    read -r mode other hive other_hive where other_where <<<"$row"
    programs_var=${where}_programs other_programs_var=${other_where}_programs
    shortcut_var=${where}_shortcut other_shortcut_var=${other_where}_shortcut
    setup_exit "$setup" /S "/$other" || fail "$other: install failed ($?): $(cat "$work/said")"
    before=$(state)
    refused 4 "déjà installé pour" "$mode over $other" "$setup" /S "/$mode"
    [ "$(state)" = "$before" ] || fail "$mode over $other: the refused install changed things"
    setup_exit "$setup" /S "/$mode" /ReplaceOther || fail "$mode /ReplaceOther over $other failed"
    [ -f "${!programs_var}/tarvelin.exe" ] || fail "$mode /ReplaceOther: not installed"
    [ ! -e "${!other_programs_var}" ] || fail "$mode /ReplaceOther: $other's programs left"
    [ -f "${!shortcut_var}" ] && [ ! -e "${!other_shortcut_var}" ] ||
        fail "$mode /ReplaceOther: the shortcuts are not the one of $mode"
    has_key "$other_hive\\$uninstall" && fail "$mode /ReplaceOther: $other's entry left"
    has_key "$hive\\$uninstall" || fail "$mode /ReplaceOther: no entry"
    uninstall_waiting "$mode" "${!programs_var}" || fail "$mode: uninstall failed"
done

# Nor over the MSI package's install, in either scope, which it leaves to the MSI: its key names
# a folder that still holds the programs, or a product still among the installed programs (which
# Wine lists under HKLM whatever the scope). A key whose install is gone, as an uninstall under
# Wine has left one, is no install: both modes install beside it.
msi_key='Software\Tarvelin\Installation'
msi_product='{0F6C3C4E-6A53-4F0B-9C1E-2D7A8B5E4C31}'
msi_entry="HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$msi_product"
msi_programs="$WINEPREFIX/drive_c/Paquet/Tarvelin"
# What is left of the MSI's install, and the installer's exit code beside it.
for left in "programs 5" "entry 5" "nothing 0"; do
    read -r what expected <<<"$left"
    for hive in HKLM HKCU; do
        wine reg add "$hive\\$msi_key" /v Folder /d 'C:\Paquet\Tarvelin\' /f >/dev/null
        wine reg add "$hive\\$msi_key" /v ProductCode /d "$msi_product" /f >/dev/null
        if [ "$what" = programs ]; then
            mkdir -p "$msi_programs" && cp "$build/tarvelin.exe" "$msi_programs/"
        elif [ "$what" = entry ]; then
            wine reg add "$msi_entry" /v DisplayName /d Tarvelin /f >/dev/null
        fi
        for mode in AllUsers CurrentUser; do
            if [ $mode = AllUsers ]; then programs=$machine_programs; else programs=$user_programs; fi
            if [ "$expected" = 0 ]; then
                setup_exit "$setup" /S "/$mode" ||
                    fail "$mode beside a key in $hive of an MSI install gone: exit code $? ($(cat "$work/said"))"
                [ -f "$programs/tarvelin.exe" ] || fail "$mode beside a key in $hive of an MSI install gone: not installed"
                uninstall_waiting "$mode" "$programs" || fail "$mode beside a key in $hive: uninstall failed"
            else
                refused 5 'paquet MSI, dans C:\\Paquet\\Tarvelin' \
                    "$mode over the MSI's install in $hive, its $what left" "$setup" /S "/$mode"
                [ ! -e "$machine_programs" ] && [ ! -e "$user_programs" ] ||
                    fail "$mode over the MSI's install in $hive, its $what left: installed"
            fi
        done
        wine reg delete "$hive\\$msi_key" /f >/dev/null
        ! has_key "$msi_entry" || wine reg delete "$msi_entry" /f >/dev/null
        rm -rf "$msi_programs"
    done
done

# Nor a key naming this installer's own folder, as Wine's msiexec given ALLUSERS="" with its
# quotes leaves one in HKCU for Program Files: installing there again goes on.
wine reg add "HKCU\\$msi_key" /v Folder /d "$(winepath -w "$machine_programs")\\" /f >/dev/null
wine reg add "HKCU\\$msi_key" /v ProductCode /d "$msi_product" /f >/dev/null
for attempt in first again; do
    setup_exit "$setup" /S /AllUsers ||
        fail "AllUsers beside a key of its folder, $attempt: exit code $? ($(cat "$work/said"))"
done
uninstall_waiting AllUsers "$machine_programs" || fail "AllUsers beside a key of its folder: uninstall failed"
wine reg delete "HKCU\\$msi_key" /f >/dev/null

# Installing the same version again, then a later one, upgrades in place: one entry, one
# shortcut, the PATH entry once, LastDir kept.
later="${version%.*}.$((${version##*.} + 1))"
makensis -V1 -DBUILD_DIR="$build" -DPROGRAMS="$work/programs" -DVERSION="$later" \
    -DOUTFILE="$work/tarvelin-$later-setup.exe" "$here/tarvelin.nsi" >/dev/null
for mode in AllUsers CurrentUser; do
    if [ $mode = AllUsers ]; then
        programs=$machine_programs hive=HKLM other_hive=HKCU shortcut=$machine_shortcut
    else
        programs=$user_programs hive=HKCU other_hive=HKLM shortcut=$user_shortcut
    fi
    for next in "$setup $version" "$setup $version" "$work/tarvelin-$later-setup.exe $later"; do
        read -r package expected <<<"$next"
        setup_exit "$package" /S "/$mode" /PATH || fail "$mode: installing $expected again failed"
        [ "$(value "$hive\\$uninstall" DisplayVersion)" = "$expected" ] ||
            fail "$mode: version $(value "$hive\\$uninstall" DisplayVersion) after installing $expected"
        [ "$(value "$hive\\$uninstall" VersionMinor)" = "0x${expected##*.}" ] ||
            fail "$mode: VersionMinor $(value "$hive\\$uninstall" VersionMinor) for $expected"
        has_key "$other_hive\\$uninstall" && fail "$mode: a second entry in $other_hive"
        [ "$(ls "$(dirname "$shortcut")")" = Tarvelin.lnk ] || fail "$mode: shortcuts $(ls "$(dirname "$shortcut")")"
        dir=$(winepath -w "$programs")
        if [ $mode = AllUsers ]; then path=$(value "$machine_environment" Path); else path=$(value 'HKCU\Environment' Path); fi
        [ "$(tr ';' '\n' <<<"$path" | grep -cxF "$dir")" = 1 ] || fail "$mode: PATH $path"
        [ "$(value 'HKCU\Software\Tarvelin' LastDir)" = 'C:\' ] || fail "$mode: LastDir lost"
    done
    uninstall_waiting "$mode" "$programs" || fail "$mode: uninstall after upgrades failed"
    [ ! -e "$programs" ] && ! has_key "$hive\\$uninstall" || fail "$mode: upgrades left an install"
done
[ "$(value 'HKCU\Environment' Path)" = 'C:\outils' ] || fail "the user's PATH: $(value 'HKCU\Environment' Path)"
[ "$(value "$machine_environment" Path)" = "$machine_path" ] || fail "the machine's PATH changed"

wine reg delete 'HKCU\Software\Tarvelin' /f >/dev/null
wine reg delete 'HKCU\Environment' /v Path /f >/dev/null
echo "1 passed, 0 failed"
