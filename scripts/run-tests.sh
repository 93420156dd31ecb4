#!/usr/bin/env bash
# Runs every test through CTest inside a private D-Bus session with an unlocked
# keyring, so keychain tests use a real Secret Service and never the user's own.
# JOBS, as for make, is how many tests run at once (default: one per core).
set -euo pipefail
build_dir=${1:-build}
jobs=${JOBS:-$(nproc)}

inner=$(cat <<'INNER'
set -euo pipefail
export GNOME_KEYRING_CONTROL=
keyring_dir=$(mktemp -d)
export XDG_DATA_HOME="$keyring_dir/data" XDG_RUNTIME_DIR="$keyring_dir/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if command -v gnome-keyring-daemon >/dev/null; then
  eval "$(printf 'orvane-test\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
  # The daemon claims its bus name a moment after it returns: wait for it, so
  # no test races it (and none starts another one through D-Bus activation).
  for _ in $(seq 50); do
    owner=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null || true)
    case $owner in *"boolean true"*) break ;; esac
    sleep 0.1
  done
fi
cd "$BUILD_DIR"
status=0
ctest --output-on-failure -j "$JOBS" || status=$?
rm -rf "$keyring_dir"
exit $status
INNER
)
# A sanitizer build reads these (an ordinary one ignores them); a value already
# set is kept. The suppression files name only libraries built without the sanitizer.
suppressions=$(cd "$(dirname "$0")/../tests/sanitizer" && pwd)
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$suppressions/tsan.supp:second_deadlock_stack=1}
export BUILD_DIR="$build_dir" JOBS="$jobs"
if command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash -c "$inner"
else
  exec bash -c "$inner"
fi
