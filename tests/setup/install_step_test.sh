#!/usr/bin/env bash
# The install step of scripts/common.sh on a machine where packages are
# missing, run once as root (a container, a CI runner) and once as a user.
# Stand-ins for dpkg-query, apt-get, sudo and id come first on PATH and only
# write down how they were called, so nothing is installed.
#
# usage: install_step_test.sh <source root> <scratch folder>
set -euo pipefail

root="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/bin"
calls="$work/calls.log"

# Everything counts as installed except the packages named in STANDIN_MISSING.
# Asked once per package, so it is a plain sh script that starts quickly.
cat > "$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
for package; do :; done
for missing in $STANDIN_MISSING; do
    if [ "$missing" = "$package" ]; then
        echo "dpkg-query: no packages found matching $package" >&2
        exit 1
    fi
done
printf 'install ok installed'
STANDIN

# The user is STANDIN_UID; sudo runs its command as root.
cat > "$work/bin/id" <<'STANDIN'
#!/usr/bin/env bash
[ "$1" = "-u" ] || exit 2
echo "$STANDIN_UID"
STANDIN

# Like the real sudo, it passes the caller's environment on only with -E.
cat > "$work/bin/sudo" <<'STANDIN'
#!/usr/bin/env bash
echo "sudo $*" >> "$STANDIN_CALLS"
if [ "${1:-}" = "-E" ]; then
    shift
else
    unset DEBIAN_FRONTEND
fi
STANDIN_UID=0 exec "$@"
STANDIN

# An install must not stop to ask questions, so it needs DEBIAN_FRONTEND.
cat > "$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
if [ "$1" = "install" ]; then
    echo "apt-get $* (uid $(id -u), DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset})" >> "$STANDIN_CALLS"
else
    echo "apt-get $* (uid $(id -u))" >> "$STANDIN_CALLS"
fi
STANDIN

chmod +x "$work/bin/"*

failures=0
passes=0

# expect <label> <uid> <missing packages> <expected calls, one a line>
expect()
{
    local label="$1" uid="$2" missing="$3" expected="$4"
    : > "$calls"
    local status=0
    (
        export PATH="$work/bin:$PATH" STANDIN_UID="$uid" STANDIN_MISSING="$missing" STANDIN_CALLS="$calls"
        unset DEBIAN_FRONTEND
        # shellcheck source=/dev/null
        source "$root/scripts/common.sh"
        install_missing_packages
    ) > "$work/$label.out" 2>&1 || status=$?

    if [ "$status" -ne 0 ]; then
        echo "FAIL $label: install_missing_packages exited with $status"
        cat "$work/$label.out"
        failures=$((failures + 1))
    elif [ "$(cat "$calls")" != "$expected" ]; then
        echo "FAIL $label: the calls were"
        cat "$calls"
        echo "expected"
        echo "$expected"
        failures=$((failures + 1))
    else
        echo "ok   $label"
        passes=$((passes + 1))
    fi
}

# The missing packages are installed in the list's order, not the order found.
expect root 0 "jalv xdotool" \
"apt-get update (uid 0)
apt-get install -y --no-install-recommends xdotool jalv (uid 0, DEBIAN_FRONTEND=noninteractive)"

expect user 1000 "jalv xdotool" \
"sudo apt-get update
apt-get update (uid 0)
sudo -E apt-get install -y --no-install-recommends xdotool jalv
apt-get install -y --no-install-recommends xdotool jalv (uid 0, DEBIAN_FRONTEND=noninteractive)"

# Nothing missing: no apt-get, no sudo, so a prepared machine needs neither.
expect root_nothing_missing 0 "" ""
expect user_nothing_missing 1000 "" ""

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
