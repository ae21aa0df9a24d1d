#!/usr/bin/env bash
# Installs what the build needs beyond a compiler, CMake, GoogleTest and
# Google Benchmark, when it is missing: CLI11 for pmusim's command line.
# Debian packages; sudo is used when not running as root.
set -euo pipefail

missing=()
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "missing: ${missing[*]} (install them with your package manager)" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
