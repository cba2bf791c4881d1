#!/usr/bin/env bash
# Installs what the build needs and builds and installs the SDK.
#
#   bash scripts/setup.sh        (scripts/test.sh and scripts/demo.sh run it first)
#
# Debian packages: installed with apt-get when missing, through sudo when not
# run as root. Python: the SDK and its Python packages go into
#   - the interpreter named by PYTHON, when set;
#   - else the active virtual environment (VIRTUAL_ENV);
#   - else the project's own virtual environment .venv, made here when missing.
# Running it again is quick: present packages are kept, and the SDK is rebuilt
# and reinstalled only when a source file changed since the last install.
#
# Sourced by test.sh and demo.sh, it leaves PYTHON (the interpreter) and
# TOOLS_BIN (its scripts folder, first on PATH) set for them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Under `sudo bash scripts/...` everything made here would belong to root and
# the next plain run could not update it.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root
      && $(stat -c %U .) == "$SUDO_USER" ]]; then
  echo "error: run this as yourself, without sudo (bash ${0#./}):" \
       "it asks for sudo itself, only to install Debian packages." >&2
  exit 1
fi
# What an earlier run under sudo left cannot be updated by this user.
for made in build .venv; do
  if [[ -e $made && ! -w $made ]]; then
    echo "error: $made belongs to $(stat -c %U "$made"), not to you;" \
         "remove it (sudo rm -rf $made) and run again." >&2
    exit 1
  fi
done

APT_PACKAGES=(build-essential pkg-config ccache python3-dev python3-venv
  libeigen3-dev libflatbuffers-dev flatbuffers-compiler libcpp-httplib-dev libssl-dev
  libboost-dev nlohmann-json3-dev libgtest-dev clang libclang-rt-14-dev openssl)
PIP_PACKAGES=('pybind11>=3.0,<3.1' 'scikit-build-core>=0.10' cmake ninja numpy
  pytest pytest-benchmark pytest-timeout)
PIP=(--disable-pip-version-check --no-input)
mkdir -p build

# Of a verbose `pip install` of the SDK, the scikit-build-core stages
# ("*** Building project ...") and Ninja's "[n/N] ..." lines, shortened to the
# file or target each step makes.
BUILD_PROGRESS='
/^ *\*\*\* /{
  s/^ */  /
  p
}
/^ *\[[0-9]+\/[0-9]+\] /{
  s/^ */  /
  s/(Building|Linking) [A-Z]+ ([a-z]+ )*(object|library|executable|module) //
  s/CMakeFiles\/[^/]*\.dir\///
  p
}
'

say() { printf '==> %s\n' "$*"; }

# Prints the last lines of a log and stops.
fail_with_log() {
  printf 'error: %s; the last lines of %s:\n' "$1" "$2" >&2
  tail -n 40 "$2" >&2
  exit 1
}

install_debian_packages() {
  local missing=() p sudo=()
  for p in "${APT_PACKAGES[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "error: these Debian packages are missing and sudo is not installed;" \
           "as root run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
    say "Installing Debian packages with sudo: ${missing[*]}"
  else
    say "Installing Debian packages: ${missing[*]}"
  fi
  local log=build/setup-apt.log
  { "${sudo[@]}" apt-get update -q &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 ||
    fail_with_log "apt-get failed" "$log"
}

# Sets PYTHON to the interpreter the SDK is installed into.
choose_python() {
  if [[ -n ${PYTHON:-} ]]; then
    return 0
  elif [[ -n ${VIRTUAL_ENV:-} ]]; then
    PYTHON=$VIRTUAL_ENV/bin/python
    return 0
  fi
  PYTHON=$PWD/.venv/bin/python
  # A venv left without pip (python3-venv was missing when it was made) is remade.
  if [[ -x $PYTHON ]] && "$PYTHON" -m pip --version >/dev/null 2>&1; then
    return 0
  fi
  say "Making the virtual environment .venv"
  rm -rf .venv
  python3 -m venv .venv
}

install_python_packages() {
  say "Python packages for the build and the tests, in $("$PYTHON" -c 'import sys; print(sys.prefix)')"
  # Present packages are kept; pip reaches the index only for missing ones.
  "$PYTHON" -m pip install -q "${PIP[@]}" "${PIP_PACKAGES[@]}"
}

# Echoes the name of a file of the build changed since the stamp, if any.
changed_source() {
  find . \( -path ./build -o -path ./.venv -o -path ./.git -o -path ./scripts -o -path ./examples \
            -o -path ./fuzz -o -name __pycache__ -o -name '*.md' \) -prune \
    -o -type f -newer "$1" -print -quit
}

# Builds the wheel in build/wheel and installs it. pip shows the build's
# output only with -v: all of it goes to build/setup-sdk.log, and the
# terminal gets the build's stages and Ninja's progress lines (one per
# finished step), not the compiler output.
# The SDK is built with compiler warnings as errors (TESRI_WERROR=ON, the
# default), so a new warning in the project's code fails the set-up, and the
# demo and the test command share one build. TESRI_WERROR=OFF (for a compiler
# that warns where Debian 12's does not) builds without it; an SDK installed
# that way is rebuilt by the test command, which always sets it.
install_sdk() {
  local stamp=build/wheel/.installed-for identity werror=()
  identity=$("$PYTHON" -c 'import sys; print(sys.prefix, sys.version)')
  if [[ ${TESRI_WERROR:-ON} == ON ]]; then
    identity+=" werror"
    werror=(--config-settings=cmake.define.TESRI_WERROR=ON)
  fi
  if [[ -f $stamp && -z $(changed_source "$stamp") ]] &&
     [[ $(cat "$stamp") == "$identity" || $(cat "$stamp") == "$identity werror" ]] &&
     (cd / && "$PYTHON" -c 'import tesri.sdk, tesri.vantor') >/dev/null 2>&1; then
    say "The SDK is installed and up to date"
    return 0
  fi
  say "Building and installing the SDK (build/wheel; a first build takes a few minutes)"
  rm -f "$stamp"
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
  local log=build/setup-sdk.log
  local rc=0
  "$PYTHON" -m pip install -v "${PIP[@]}" --no-build-isolation \
      --config-settings=build-dir=build/wheel "${werror[@]}" . 2>&1 |
    tee "$log" | sed -un -E "$BUILD_PROGRESS" || rc=$?
  ((rc == 0)) || fail_with_log "the SDK build failed" "$log"
  echo "$identity" >"$stamp"
  say "Installed the SDK into $("$PYTHON" -c 'import sys; print(sys.prefix)')"
}

install_debian_packages
choose_python
install_python_packages
install_sdk

TOOLS_BIN=$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_path("scripts"))')
PATH=$TOOLS_BIN:$PATH
export PYTHON TOOLS_BIN PATH
