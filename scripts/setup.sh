#!/usr/bin/env bash
# Installs what building, running and testing need: the Debian packages in scripts/debian-packages.txt and the web
# interface's npm packages. Safe to run again; a quick no-op when everything is there.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
list="$repo/scripts/debian-packages.txt"

log() { printf 'setup: %s\n' "$*" >&2; }

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
# Node.js and npm may come from elsewhere (nodesource, a preinstalled toolchain); only take Debian's when absent.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    wanted+=(nodejs npm)
fi

missing=()
declare -A installed=()
while read -r name status; do
    [[ $status == installed ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
for pkg in "${wanted[@]}"; do
    [[ -n ${installed[${pkg%%:*}]:-} ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    if [[ $(id -u) == 0 ]]; then
        as_root=(env DEBIAN_FRONTEND=noninteractive)
    elif command -v sudo >/dev/null 2>&1; then
        as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
    else
        log "not root and no sudo; as root run: apt-get update && apt-get install -y ${missing[*]}"
        exit 1
    fi
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y "${missing[@]}"
fi

# The web interface: npm ci only when the lock file changed since the last install.
web="$repo/web"
if [[ -f $web/package-lock.json ]]; then
    stamp="$web/node_modules/.setup-lock-sha256"
    want=$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)
    if [[ ! -f $stamp || $(cat "$stamp") != "$want" ]]; then
        log "npm ci in web/"
        (cd "$web" && npm ci --no-audit --no-fund)
        echo "$want" >"$stamp"
    fi
fi
