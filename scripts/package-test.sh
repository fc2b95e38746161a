#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it, checks the menu entry, the
# AppStream metadata and that both programs start from their installed paths, then removes it
# and checks that nothing is left. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh desktop-file-utils dpkg-dev lintian appstream

cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELIN_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-package
(cd build-package && cpack >/dev/null)
package=$(ls build-package/tarvelin_*.deb)
echo "Built $package"
dpkg-deb --field "$package" Depends
# lintian warns of running as root, which this script needs for the rest.
lintian --fail-on error,warning "$package" 2> >(grep -v 'root privileges' >&2)
echo "lintian: no error, no warning"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$package" >/dev/null
installed=$(dpkg -L tarvelin | while read -r path; do [[ -f $path ]] && echo "$path"; done)
echo "Installed files:"
echo "$installed"

desktop-file-validate /usr/share/applications/tarvelin.desktop
echo "desktop-file-validate: accepted"
appstreamcli validate --no-net /usr/share/metainfo/example.tarvelin.Tarvelin.metainfo.xml
echo "appstreamcli validate: accepted"

sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
printf '1;;;;;  Dupont (Jean) 12;x;;A;\r\n' >"$sample/export.txt"
/usr/bin/tarvelin-convert "$sample/export.txt"
[[ $(cat "$sample/export-A-x.csv") == "1;Dupont (Jean)" ]]
echo "tarvelin-convert: converted the sample"

# The window, opened on a file as the file manager opens it, runs until it is stopped: still
# running after three seconds means it started.
status=0
XDG_CONFIG_HOME=$sample QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/tarvelin "$sample/export.txt" ||
    status=$?
[[ $status == 124 ]] || { echo "tarvelin exited early with status $status" >&2; exit 1; }
echo "tarvelin: started"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tarvelin >/dev/null
left=0
while read -r path; do
    if [[ -e $path ]]; then
        echo "left behind: $path" >&2
        left=1
    fi
done <<<"$installed"
((left == 0)) && echo "Removed: nothing left"
exit "$left"
