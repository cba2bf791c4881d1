#!/usr/bin/env bash
# Installs what the build needs (Debian and PyPI packages) and builds and
# installs the SDK into the current Python. Safe to run again: packages that
# are present are kept, and the build directory and ccache make rebuilds quick.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(build-essential pkg-config ccache libeigen3-dev libflatbuffers-dev
  flatbuffers-compiler libcpp-httplib-dev libssl-dev nlohmann-json3-dev libgtest-dev
  clang libclang-rt-14-dev openssl)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PYTHON=${PYTHON:-python3}
$PYTHON -m pip install -q --disable-pip-version-check \
  'pybind11>=3.0,<3.1' 'scikit-build-core>=0.10' cmake ninja numpy pytest pytest-benchmark pytest-timeout
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
$PYTHON -m pip install -q --disable-pip-version-check --no-build-isolation \
  -C build-dir=build/wheel .
