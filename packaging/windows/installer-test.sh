#!/usr/bin/env bash
# Installs the Windows installer silently in the Wine prefix of the tests, for all users and then
# for the current user only; checks what each put where, in the registry of its scope and on its
# PATH; uninstalls each and checks that all it added is gone, and only that.
#   installer-test.sh SETUP.EXE VERSION
set -euo pipefail
setup=$1
version=$2
: "${WINEPREFIX:?set WINEPREFIX to the prefix made for the tests}"
user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
machine_programs="$WINEPREFIX/drive_c/Program Files/Tarvelin"
user_programs="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Tarvelin"
machine_shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvelin/Tarvelin.lnk"
user_shortcut="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarvelin/Tarvelin.lnk"
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin'
open_with='Software\Classes\Applications\tarvelin.exe'
machine_environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
fail() { echo "FAIL: $*"; exit 1; }
# The data of a registry value, or nothing.
value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -i "^ *$2 " |
        sed 's/.*REG_[A-Z_]*[[:space:]]*//' || true
}
default_for_txt() {
    wine reg query 'HKCR\.txt' /ve 2>/dev/null | tr -d '\r' | grep REG_SZ | grep -v 'value not set' || true
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }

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
    wine reg query "$scope\\$open_with\shell\open\command" /ve | grep -q 'tarvelin.exe" "%1"' ||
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

wine reg delete 'HKCU\Software\Tarvelin' /f >/dev/null
wine reg delete 'HKCU\Environment' /v Path /f >/dev/null
echo "1 passed, 0 failed"
