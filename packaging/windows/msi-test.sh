#!/usr/bin/env bash
# Runs the MSI package with Wine's msiexec, for all users and for the current user: silent
# installs, with and without the command line on the PATH, checked in the registry and PATH of
# each scope; repair; upgrade to a later version, to a rebuild of the same one and back; refusal
# of a second scope, but not for a key its install left behind; uninstall leaving nothing but
# the user's LastDir.
#   msi-test.sh PACKAGE.msi VERSION BUILD_DIR NSIS_SETUP.exe
# Wine 8 differs from Windows in ways the checks allow for: it ignores MSIINSTALLPERUSER (so the
# current user's install is asked for with ALLUSERS=, which Windows reads the same), it puts every
# product's uninstall entry under HKLM and both scopes' shortcut in the user's Start menu, it
# writes no DisplayIcon, it leaves a ';' where it took the program off a PATH, and its msiexec
# fails /f (repair), which REINSTALL=ALL asks for as well.
set -euo pipefail
msi=$1
version=$2
build=$3
setup=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-test-lib.sh"
start_menus=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
             "$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
installation='Software\Tarvelin\Installation'
uninstall='Software\Microsoft\Windows\CurrentVersion\Uninstall'
open_with='Software\Classes\Applications\tarvelin.exe\shell\open\command'
# A PATH without the empty entries Wine leaves behind.
tidy() { tr ';' '\n' <<<"$1" | grep -v '^$' | paste -sd';' || true; }
# The uninstall entries named Tarvelin, in either hive: "HIVE\KEY" lines.
entries() {
    local hive
    for hive in HKLM HKCU; do
        values "$hive\\$uninstall" /s /v DisplayName |
            grep -B1 'REG_SZ *Tarvelin$' | grep '^HKEY' || true
    done
}
shortcuts() {
    local menu
    for menu in "${start_menus[@]}"; do
        [ ! -e "$menu/Tarvelin/Tarvelin.lnk" ] || echo "$menu/Tarvelin/Tarvelin.lnk"
    done
}

work=$(mktemp -d)
# A failed check uninstalls what it left, which would stand in the next test's way.
leave() {
    local hive product
    for hive in HKLM HKCU; do
        product=$(value "$hive\\$installation" ProductCode)
        [ -z "$product" ] || msiexec /x "$product" /qn || true
        # A key still there, the test's own stale one or one an uninstall left.
        ! has_key "$hive\\$installation" || wine reg delete "$hive\\$installation" /f >/dev/null || true
    done
    rm -rf "$work"
}
trap leave EXIT
log=$(winepath -w "$work/msiexec.log")
# msiexec ARGUMENTS...: its exit code; its log is in $work/msiexec.log. Wine has failed at times
# to start it at all ("ShellExecuteEx failed: Internal error"); it writes its log whatever the
# package then does, so with no log it did nothing, and is started again.
msiexec() {
    local code attempt
    for attempt in 1 2 3; do
        rm -f "$work/msiexec.log"
        code=0
        wine msiexec "$@" /l*v "$log" || code=$?
        wineserver -w
        [ -e "$work/msiexec.log" ] && return $code
        sleep 2
    done
    echo "msiexec did not start: $*" >&2
    return 1
}
# A later version, and the same version rebuilt (another ProductCode), from the same programs.
later="${version%.*}.$((${version##*.} + 1))"
bash "$here/make-msi.sh" "$build" "$later" "$work/later.msi"
bash "$here/make-msi.sh" "$build" "$version" "$work/rebuilt.msi"
package=$(winepath -w "$msi")
later_package=$(winepath -w "$work/later.msi")
rebuilt_package=$(winepath -w "$work/rebuilt.msi")

wine reg add 'HKCU\Software\Tarvelin' /v LastDir /t REG_SZ /d 'C:\' /f >/dev/null
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\outils' /f >/dev/null
user_path='C:\outils'
machine_path=$(tidy "$(value "$machine_environment" Path)")
printf '1;;;;;Jean;;;A;\r\n' >"$work/export.txt"

# check_installed NAME HIVE OTHER PROGRAMS VERSION: one install, as its scope should hold it.
check_installed() {
    local name=$1 hive=$2 other=$3 programs=$4 expected=$5
    for file in tarvelin.exe tarvelin-convert.exe; do
        [ -f "$programs/$file" ] || fail "$name: $file not installed in $programs"
    done
    [ "$(shortcuts | wc -l)" = 1 ] || fail "$name: Start-menu shortcuts: $(shortcuts)"
    local folder product entry
    folder=$(value "$hive\\$installation" Folder)
    [ "$folder" = "$(winepath -w "$programs")\\" ] || fail "$name: Folder is '$folder'"
    has_key "$other\\$installation" && fail "$name: an installation in $other too"
    product=$(value "$hive\\$installation" ProductCode)
    # Read once, and again after a pause when it is not one entry: under load, Wine's reg has
    # been seen to answer a query with nothing.
    entry=$(entries)
    [ "$(grep -c . <<<"$entry")" = 1 ] || { sleep 2; entry=$(entries); }
    [ "$(grep -c . <<<"$entry")" = 1 ] || fail "$name: uninstall entries: $entry"
    [[ $entry == *"\\$product" ]] || fail "$name: the entry $entry is not the product $product's"
    # Read once more after a pause when a value is missing: under load, Wine's reg has been
    # seen to read a fresh entry without its values.
    local listing
    listing=$(values "$entry")
    grep -q '^ *Publisher ' <<<"$listing" || { sleep 2; listing=$(values "$entry"); }
    [ "$(listed "$listing" Publisher)" = Tarvelin ] || fail "$name: no publisher in $listing"
    [ "$(listed "$listing" DisplayVersion)" = "$expected" ] || fail "$name: no version $expected"
    [ "$(listed "$listing" InstallLocation)" = "$folder" ] || fail "$name: no install location"
    [ $(($(listed "$listing" Size))) -gt 100 ] || fail "$name: no size"
    # Windows\Installer for all users, the user's AppData for one.
    [ -n "$(find "$WINEPREFIX/drive_c" -path "*Installer/$product/tarvelin.ico")" ] ||
        fail "$name: the entry's icon was not published"
    values "$hive\\$open_with" /ve | grep -qF "$folder"'tarvelin.exe" "%1"' ||
        fail "$name: no Open with command"
    has_key "$hive\Software\Classes\.csv\OpenWithList\tarvelin.exe" ||
        fail "$name: not offered to open .csv files"
    [ "$(value 'HKCU\Software\Tarvelin' LastDir)" = 'C:\' ] || fail "$name: LastDir lost"
    rm -f "$work/export-A.csv"
    wine "$programs/tarvelin-convert.exe" "$(winepath -w "$work/export.txt")"
    [ "$(cat "$work/export-A.csv")" = $'1;Jean\r' ] || fail "$name: the converter did not convert"
}
# check_removed NAME: nothing of the package's left, in either scope.
check_removed() {
    local name=$1 hive
    [ ! -e "$machine_programs" ] && [ ! -e "$user_programs" ] || fail "$name: programs left behind"
    [ -z "$(shortcuts)" ] || fail "$name: shortcut left behind"
    [ -z "$(entries)" ] || fail "$name: uninstall entry left behind: $(entries)"
    for hive in HKLM HKCU; do
        has_key "$hive\\$installation" && fail "$name: $hive\\$installation left behind"
        has_key "$hive\\$open_with" && fail "$name: $hive Open with left behind"
    done
    [ "$(tidy "$(value 'HKCU\Environment' Path)")" = "$user_path" ] ||
        fail "$name: the user's PATH is $(value 'HKCU\Environment' Path)"
    [ "$(tidy "$(value "$machine_environment" Path)")" = "$machine_path" ] ||
        fail "$name: the machine's PATH is $(value "$machine_environment" Path)"
    [ "$(value 'HKCU\Software\Tarvelin' LastDir)" = 'C:\' ] || fail "$name: LastDir removed"
}

# Each scope, as an IT department's script would run it: the scope's name, its hive and the
# other's, its folder, its PATH's registry value, and msiexec's arguments for it.
scopes=(
    "machine|HKLM|HKCU|$machine_programs|$machine_environment|"
    "user|HKCU|HKLM|$user_programs|HKCU\\Environment|ALLUSERS="
)
for scope in "${scopes[@]}"; do
    IFS='|' read -r name hive other programs environment scope_args <<<"$scope"
    # msiexec takes "ALLUSERS=" as the empty value only last on its command line.
    args=(/qn)
    [ -z "$scope_args" ] || args+=("$scope_args")
    path_before=$(tidy "$(value "$environment" Path)")

    msiexec /i "$package" "${args[@]}" || fail "$name: install failed ($?)"
    check_installed "$name" "$hive" "$other" "$programs" "$version"
    [ "$(tidy "$(value "$environment" Path)")" = "$path_before" ] || fail "$name: PATH changed unasked"

    # Repair puts back a program that went missing: what /fa asks, in the properties' form, as
    # Wine's msiexec fails its /f.
    rm "$programs/tarvelin-convert.exe"
    msiexec /i "$package" REINSTALL=ALL REINSTALLMODE=amus "${args[@]}" ||
        fail "$name: repair failed ($?)"
    [ -f "$programs/tarvelin-convert.exe" ] || fail "$name: repair did not restore the converter"

    # The other scope is refused while this one holds Tarvelin, by this very package too,
    # which Wine calls installed whatever the scope: a launch condition's failure, 1603, of
    # which a Linux exit code keeps the low byte. (Wine logs no launch condition's message;
    # Windows shows it, or logs it under /qn.) This scope's install stays whole, and goes with
    # the uninstall below.
    other_args=(/qn)
    [ -n "$scope_args" ] || other_args+=(ALLUSERS=)
    for other_package in "$package" "$rebuilt_package"; do
        code=0
        msiexec /i "$other_package" "${other_args[@]}" || code=$?
        [ $code = $((1603 % 256)) ] || fail "$name: the other scope's install of $other_package gave $code"
        check_installed "$name after the other scope's refusal" "$hive" "$other" "$programs" "$version"
    done

    # The same version rebuilt, a later one, and the earlier one again (a rollback) each
    # replace the install in place.
    msiexec /i "$rebuilt_package" "${args[@]}" || fail "$name: same-version upgrade failed"
    check_installed "$name, rebuilt" "$hive" "$other" "$programs" "$version"
    msiexec /i "$later_package" "${args[@]}" || fail "$name: upgrade to $later failed"
    check_installed "$name, upgraded" "$hive" "$other" "$programs" "$later"
    msiexec /i "$package" "${args[@]}" || fail "$name: rollback to $version failed"
    check_installed "$name, rolled back" "$hive" "$other" "$programs" "$version"
    msiexec /i "$later_package" "${args[@]}" || fail "$name: upgrade to $later again failed"

    msiexec /x "$later_package" "${args[@]}" || fail "$name: uninstall failed"
    check_removed "$name"

    # Asked for, the command line goes last on this scope's PATH only, stays there through an
    # upgrade that asks for it again (the package does not carry features over: wixl cannot
    # mark its Upgrade row so), and leaves with the uninstall.
    msiexec /i "$package" ADDLOCAL=CommandLine "${args[@]}" || fail "$name: install with PATH"
    check_installed "$name with PATH" "$hive" "$other" "$programs" "$version"
    expected_path="$path_before;$(winepath -w "$programs")\\"
    [ "$(tidy "$(value "$environment" Path)")" = "$expected_path" ] ||
        fail "$name: PATH is '$(value "$environment" Path)', not '$expected_path'"
    msiexec /i "$later_package" ADDLOCAL=CommandLine "${args[@]}" ||
        fail "$name: upgrade with PATH failed"
    [ "$(tidy "$(value "$environment" Path)")" = "$expected_path" ] ||
        fail "$name: PATH after the upgrade is '$(value "$environment" Path)'"
    msiexec /x "$later_package" "${args[@]}" || fail "$name: uninstall with PATH failed"
    check_removed "$name with PATH"
done

# A key left by an install that is gone, as an uninstall under Wine has left one, stands in
# neither scope's way: beside the other scope's key, whose folder is gone or holds no program
# any more and whose product is not installed, each scope installs and uninstalls.
stale_folder="$WINEPREFIX/drive_c/Parti/Tarvelin"
for scope in "${scopes[@]}"; do
    IFS='|' read -r name hive other programs environment scope_args <<<"$scope"
    args=(/qn)
    [ -z "$scope_args" ] || args+=("$scope_args")
    rm -rf "$stale_folder"
    [ "$name" = machine ] || { mkdir -p "$stale_folder" && touch "$stale_folder/tarvelin.ini"; }
    wine reg add "$other\\$installation" /v Folder /d 'C:\Parti\Tarvelin\' /f >/dev/null
    wine reg add "$other\\$installation" /v ProductCode /d '{0F6C3C4E-6A53-4F0B-9C1E-2D7A8B5E4C31}' \
        /f >/dev/null
    msiexec /i "$package" "${args[@]}" || fail "$name: install beside $other's stale key failed ($?)"
    [ -f "$programs/tarvelin.exe" ] || fail "$name beside $other's stale key: not installed"
    [ "$(value "$hive\\$installation" Folder)" = "$(winepath -w "$programs")\\" ] ||
        fail "$name beside $other's stale key: Folder is '$(value "$hive\\$installation" Folder)'"
    msiexec /x "$package" "${args[@]}" || fail "$name: uninstall beside $other's stale key failed"
    wine reg delete "$other\\$installation" /f >/dev/null
    rm -rf "$stale_folder"
    check_removed "$name beside $other's stale key"
done

# Nor does the current user's key naming the all-users folder, as Wine's install given
# ALLUSERS="" with its quotes (Program Files, the key in HKCU) may leave it: the all-users
# install there is one install, which upgrades in place.
wine reg add "HKCU\\$installation" /v Folder /d "$(winepath -w "$machine_programs")\\" /f >/dev/null
wine reg add "HKCU\\$installation" /v ProductCode /d '{0F6C3C4E-6A53-4F0B-9C1E-2D7A8B5E4C31}' \
    /f >/dev/null
msiexec /i "$package" /qn || fail "install beside HKCU's key of its folder failed ($?)"
msiexec /i "$later_package" /qn || fail "upgrade beside HKCU's key of its folder failed ($?)"
[ "$(listed "$(values "$(entries)")" DisplayVersion)" = "$later" ] ||
    fail "beside HKCU's key of its folder: not upgraded to $later: $(entries)"
msiexec /x "$later_package" /qn || fail "uninstall beside HKCU's key of its folder failed"
wine reg delete "HKCU\\$installation" /f >/dev/null
check_removed "beside HKCU's key of its folder"

# The NSIS installer's install, in either scope, stands in the package's way.
for mode in AllUsers CurrentUser; do
    wine "$setup" /S "/$mode"
    wineserver -w
    code=0
    msiexec /i "$package" /qn || code=$?
    [ $code = $((1603 % 256)) ] || fail "over the NSIS installer's $mode install, the package gave $code"
    has_key "HKLM\\$installation" && fail "the package went in beside NSIS's $mode install"
    if [ $mode = AllUsers ]; then
        wine "$machine_programs/uninstall.exe" /AllUsers /S
    else
        wine "$user_programs/uninstall.exe" /CurrentUser /S
    fi
    wineserver -w
done

# With its basic interface, as a person double-clicking it with /qb would see it.
if [ -n "${DISPLAY:-}" ]; then
    msiexec /i "$package" /qb || fail "install with its interface failed"
    check_installed "with its interface" HKLM HKCU "$machine_programs" "$version"
    msiexec /x "$package" /qb || fail "uninstall with its interface failed"
    check_removed "with its interface"
fi

wine reg delete 'HKCU\Software\Tarvelin' /f >/dev/null
wine reg delete 'HKCU\Environment' /v Path /f >/dev/null
echo "1 passed, 0 failed"
