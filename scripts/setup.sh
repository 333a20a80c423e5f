#!/usr/bin/env bash
# Installs what building, running and testing need: the Debian packages in scripts/debian-packages.txt and the web
# interface's npm packages. Safe to run again; a quick no-op when everything is there.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
list="$repo/scripts/debian-packages.txt"

log() { printf 'setup: %s\n' "$*" >&2; }

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')

# The web build needs Node.js 18.20 or newer (Debian 12's own is 18.20.4).
node_ok() {
    command -v node >/dev/null 2>&1 &&
        node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 18 || (a === 18 && b >= 20) ? 0 : 1)'
}

missing=()
# Node.js and npm may come from elsewhere (nodesource, a preinstalled toolchain); take Debian's only when node is
# missing or too old (then even over an installed Debian nodejs, so apt-get upgrades it), or npm is missing.
if ! node_ok; then
    missing+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
    wanted+=(npm)
fi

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
hash -r
if ! node_ok; then
    log "Node.js 18.20 or newer is needed for the web interface; found: $(node --version 2>/dev/null || echo none)"
    exit 1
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
