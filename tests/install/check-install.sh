#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a user of it relies on: the programs
# start from there and find their libraries, and the systemd user units name the installed daemon.
set -euo pipefail
build=$1
cmake=$2
prefix=$(mktemp -d)
daemon=
cleanUp() {
  if [ -n "$daemon" ]; then kill -TERM "$daemon" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanUp EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
units="$prefix/lib/systemd/user"
for file in bin/learnerd bin/learnerctl; do [ -x "$prefix/$file" ] || fail "$file is not installed"; done
libraries=$(dirname "$(find "$prefix" -name libplatform_foundation.so -print -quit)")
for library in libprofile_service_mdm.so libplatform_https_curl.so libplatform_https_server.so; do
  [ -n "$libraries" ] && [ -e "$libraries/$library" ] || fail "the libraries the daemon opens at run time are not installed beside the platform's"
done
grep -qx "ExecStart=$prefix/bin/learnerd" "$units/learnerd.service" || fail "the service does not name the installed learnerd"
grep -qx "ListenStream=%t/learnerd/com.quillon.learnerd" "$units/learnerd.socket" || fail "the socket unit listens elsewhere"

# Both programs run from the prefix: learnerctl finds no daemon, then learnerd serves it.
export LEARNERD_ROOT="$prefix/state" LEARNERD_RUNTIME_DIR="$prefix/run"
status=0; "$prefix/bin/learnerctl" state 2>/dev/null || status=$?
[ "$status" -eq 69 ] || fail "learnerctl without a daemon exits $status, not 69"
"$prefix/bin/learnerd" 2>"$prefix/learnerd.log" &
daemon=$!
for _ in $(seq 200); do
  grep -q "Listening on com.quillon.learnerd" "$prefix/learnerd.log" && break
  kill -0 "$daemon" 2>/dev/null || fail "learnerd ended: $(cat "$prefix/learnerd.log")"
  sleep 0.1
done
grep -q "Listening on com.quillon.learnerd" "$prefix/learnerd.log" || fail "learnerd does not listen: $(cat "$prefix/learnerd.log")"
grep -q "could not be opened\|cannot open shared object\|Failed to load" "$prefix/learnerd.log" && fail "a library is missing: $(cat "$prefix/learnerd.log")"
kill -TERM "$daemon"
wait "$daemon" || fail "learnerd did not stop cleanly"
daemon=
echo "check-install: the installed learnerd and learnerctl run from $prefix"
