#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and the machine lacks, and the
# packages named as arguments (what another script needs besides).
#   bash scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=(g++ cmake ninja-build libgtest-dev qt6-base-dev libgl-dev "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
