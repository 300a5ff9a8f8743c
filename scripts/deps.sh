#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, but only
# those that are missing. Sourced by scripts/test.sh and scripts/demo.sh.
zandik_install_missing() {
  local packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libboost-math-dev libbenchmark-dev graphviz python3)
  local missing=()
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "need root (or sudo) to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  # A fresh machine has no package lists yet.
  "${sudo[@]}" apt-get update || return 1
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || return 1
}

# Parallel build and test jobs: ZANDIK_JOBS, else every core.
zandik_jobs() {
  if [ -n "${ZANDIK_JOBS:-}" ]; then
    echo "$ZANDIK_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}
