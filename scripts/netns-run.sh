#!/usr/bin/env bash
# Runs a test inside a new network namespace with only loopback up, so that
# nothing it broadcasts can leave this machine. Exit 77 (skipped) when no
# namespace can be made here, for example without root.
set -u
if ! unshare --net true 2>/dev/null; then
  echo "SKIP: cannot create a network namespace here (needs root)"
  exit 77
fi
exec unshare --net sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
