#!/usr/bin/env bash
# Installs the Windows installer silently in the Wine prefix of the tests, checks what it put
# where, uninstalls it and checks that all of it is gone but the user's setting.
#   installer-test.sh SETUP.EXE
set -euo pipefail
setup=$1
: "${WINEPREFIX:?set WINEPREFIX to the prefix made for the tests}"
programs="$WINEPREFIX/drive_c/Program Files/Tarvelin"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvelin/Tarvelin.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin'
open_with='HKLM\Software\Classes\Applications\tarvelin.exe'
default_for_txt() {
    wine reg query 'HKCR\.txt' /ve 2>/dev/null | tr -d '\r' | grep REG_SZ | grep -v 'value not set' || true
}
fail() { echo "FAIL: $*"; exit 1; }
user_path() {
    wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | grep Path |
        sed 's/.*REG_[A-Z_]*[[:space:]]*//' || true
}

wine reg add 'HKCU\Software\Tarvelin' /v LastDir /t REG_SZ /d 'C:\' /f >/dev/null
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\outils' /f >/dev/null
# As on Windows, .txt files have their own program, which the installer must leave them.
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null
txt_before=$(default_for_txt)
wine "$setup" /S
wineserver -w
for file in tarvelin.exe tarvelin-convert.exe uninstall.exe; do
    [ -f "$programs/$file" ] || fail "$file not installed"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
wine reg query "$key" /v DisplayName | grep -q Tarvelin || fail "not among the installed programs"
wine reg query "$open_with\shell\open\command" /ve | grep -q 'tarvelin.exe" "%1"' ||
    fail "no Open with command"
for type in .txt .csv; do
    wine reg query "HKLM\Software\Classes\\${type}\OpenWithList\tarvelin.exe" >/dev/null 2>&1 ||
        fail "not offered to open $type files"
done
[ "$(default_for_txt)" = "$txt_before" ] || fail "took over the default program of .txt files"
[ "$(user_path)" = 'C:\outils' ] || fail "the PATH changed unasked: $(user_path)"

# The installed converter works.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '1;;;;;Jean;;;A;\r\n' >"$work/export.txt"
wine "$programs/tarvelin-convert.exe" "$(winepath -w "$work/export.txt")"
[ "$(cat "$work/export-A.csv")" = $'1;Jean\r' ] || fail "the installed converter did not convert"

wine "$programs/uninstall.exe" /S
wineserver -w
[ ! -e "$programs" ] || fail "Program Files\\Tarvelin left behind: $(ls "$programs")"
[ ! -e "$shortcut" ] || fail "Start-menu shortcut left behind"
! wine reg query "$key" >/dev/null 2>&1 || fail "uninstall entry left behind"
! wine reg query "$open_with" >/dev/null 2>&1 || fail "Open with entry left behind"
! wine reg query 'HKLM\Software\Classes\.txt\OpenWithList\tarvelin.exe' >/dev/null 2>&1 ||
    fail ".txt Open with entry left behind"
wine reg query 'HKCU\Software\Tarvelin' /v LastDir | grep -q LastDir || fail "LastDir removed"
wine reg delete 'HKCU\Software\Tarvelin' /f >/dev/null

# Asked for, tarvelin-convert goes on the user's PATH, and leaves it with the uninstaller.
wine "$setup" /S /PATH
wineserver -w
[ "$(user_path)" = 'C:\outils;C:\Program Files\Tarvelin' ] || fail "not on the PATH: $(user_path)"
wine "$programs/uninstall.exe" /S
wineserver -w
[ "$(user_path)" = 'C:\outils' ] || fail "the PATH kept the program: $(user_path)"
wine reg delete 'HKCU\Environment' /v Path /f >/dev/null
echo "1 passed, 0 failed"
