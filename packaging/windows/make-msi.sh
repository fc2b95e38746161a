#!/usr/bin/env bash
# Makes the Windows Installer package from tarvelin.wxs and the built programs, with wixl, then
# adds with msibuild what wixl cannot author: the registry's HKMU root, a file searched for in a
# folder found in the registry, the PATH entries and their components' conditions.
#   make-msi.sh BUILD_DIR VERSION OUTPUT.msi
set -euo pipefail
build=$1
version=$2
output=$3
here=$(cd "$(dirname "$0")" && pwd)
sources=$(cd "$here/../.." && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# wixl takes the files by names relative to where it runs.
cp "$build/tarvelin.exe" "$build/tarvelin-convert.exe" "$sources/win32/tarvelin.ico" "$tmp/"
# Signed, when a certificate is given, before they are packed (sign.sh says how to give one).
bash "$here/sign.sh" "$tmp/tarvelin.exe" "$tmp/tarvelin-convert.exe"
# What the programs take on the disk, in Ko, for the list of installed programs.
bytes=$(($(stat -c %s "$tmp/tarvelin.exe") + $(stat -c %s "$tmp/tarvelin-convert.exe")))
(cd "$tmp" && wixl -a x64 -D Version="$version" -D SizeKb=$(((bytes + 1023) / 1024)) \
    -o tarvelin.msi "$here/tarvelin.wxs")

sql() { msibuild "$tmp/tarvelin.msi" -q "$1"; }
# HKMU, HKLM for all users and HKCU for one, is root -1: wixl writes 4, which is no root.
sql "UPDATE Registry SET Root = -1 WHERE Root = 4"

# Each scope's install, as the launch conditions see it: tarvelin.exe in the folder its key
# names (the search wixl made finds the folder; the file is looked for in it), so that a key
# left by an install that is gone blocks nothing.
sql "CREATE TABLE DrLocator (Signature_ CHAR(72) NOT NULL, Parent CHAR(72), Path CHAR(255),
     Depth SHORT PRIMARY KEY Signature_, Parent, Path)"
for scope in Machine User; do
    property=$(tr '[:lower:]' '[:upper:]' <<<"$scope")_MSI
    sql "INSERT INTO Signature (Signature, FileName) VALUES ('${scope}Program', 'tarvelin.exe')"
    sql "INSERT INTO DrLocator (Signature_, Parent, Path, Depth)
         VALUES ('${scope}Program', '${scope}Msi', '', 0)"
    sql "DELETE FROM AppSearch WHERE Property = '$property'"
    sql "INSERT INTO AppSearch (Property, Signature_) VALUES ('$property', '${scope}Program')"
done

# The command line's PATH entry, in the scope's PATH: '=-' sets it and takes it away on
# uninstall, '*' is the machine's, '[~];' puts it last.
sql "UPDATE Component SET Condition = 'ALLUSERS' WHERE Component = 'MachinePath'"
sql "UPDATE Component SET Condition = 'NOT ALLUSERS' WHERE Component = 'UserPath'"
sql "CREATE TABLE Environment (Environment CHAR(72) NOT NULL, Name CHAR(255) NOT NULL
     LOCALIZABLE, Value CHAR(255) LOCALIZABLE, Component_ CHAR(72) NOT NULL PRIMARY KEY
     Environment)"
sql "INSERT INTO Environment (Environment, Name, Value, Component_)
     VALUES ('MachinePath', '=-*PATH', '[~];[INSTALLDIR]', 'MachinePath')"
sql "INSERT INTO Environment (Environment, Name, Value, Component_)
     VALUES ('UserPath', '=-PATH', '[~];[INSTALLDIR]', 'UserPath')"
# Where WiX puts these two actions.
sql "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
sql "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"

bash "$here/sign.sh" "$tmp/tarvelin.msi"
mv "$tmp/tarvelin.msi" "$output"
