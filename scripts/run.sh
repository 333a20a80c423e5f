#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program; arguments go to the program.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh" release
exec "$repo/build/talvoro-proctor" "$@"
