#!/usr/bin/env bash
# The window's tests again with the temporary folder on a tmpfs, as /tmp is on many systems:
# a volume held in memory is one the user browses like a disk. The tmpfs is mounted in a mount
# namespace of the test's own, seen by nothing else; where none can be made, the test is skipped.
# Each test runs in a process of its own, as CTest runs them.
#
#   in-memory-tmp-test.sh UI_TESTS
set -u
ui_tests=$1
place=$(mktemp -d)
trap 'rmdir "$place"' EXIT
if ! unshare --mount --propagation private mount -t tmpfs tmpfs "$place" 2>/dev/null; then
    echo "no mount namespace with a tmpfs here: skipped"
    exit 77
fi
unshare --mount --propagation private bash -c '
    mount -t tmpfs -o size=2g tmpfs "$1" || exit 1
    export TMPDIR=$1
    ran=0
    failed=0
    suite=
    while IFS= read -r line; do
        case $line in
            " "*) name=${line#  }; name=${name%%#*}; name=${name%% *}
                  ran=$((ran + 1))
                  "$2" --gtest_filter="$suite$name" >"$1/last.log" 2>&1 ||
                      { cat "$1/last.log"; failed=$((failed + 1)); } ;;
            *) suite=$line ;;
        esac
    done < <("$2" --gtest_list_tests 2>/dev/null)
    echo "$ran window tests on a tmpfs, $failed failed"
    [ "$ran" -gt 0 ] && [ "$failed" -eq 0 ]' bash "$place" "$ui_tests"
