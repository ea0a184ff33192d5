#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (run as
# root). Packages already present are left alone, so a second run is quick.
set -euo pipefail

want_arm=${HSD_WANT_ARM:-1}
native_pkgs=(build-essential cmake pkg-config g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  protobuf-compiler libprotobuf-dev libprotoc-dev libssl-dev
  iproute2 util-linux procps python3)
arm_pkgs=(g++-arm-linux-gnueabihf qemu-user-static
  libprotobuf-dev:armhf libprotoc-dev:armhf libssl-dev:armhf libgtest-dev:armhf)
extra_pkgs=(${HSD_EXTRA_PKGS:-})
# HSD_WANT_WEB=1: the web server and script library of the demo.
# HSD_WANT_BROWSER=1: the browser tests' chromium and firefox-esr (in a
# window under Xvfb, where xdotool presses keys), node and npm (node and npm
# only where no node is installed yet, so a newer one already there stays).
web_pkgs=(lighttpd libjs-jquery)
browser_pkgs=(chromium firefox-esr xvfb xauth xdotool fonts-liberation)
command -v node >/dev/null 2>&1 || browser_pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || browser_pkgs+=(npm)

pkgs=("${native_pkgs[@]}" "${extra_pkgs[@]}")
if [ "${HSD_WANT_WEB:-0}" = 1 ]; then
  pkgs+=("${web_pkgs[@]}")
fi
if [ "${HSD_WANT_BROWSER:-0}" = 1 ]; then
  pkgs+=("${browser_pkgs[@]}")
fi
if [ "$want_arm" = 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
  fi
  pkgs+=("${arm_pkgs[@]}")
fi

missing=()
native_arch=$(dpkg --print-architecture)
installed() {
  local q
  for q in "$1" "$1:$native_arch"; do
    case "$1" in *:*) [ "$q" = "$1" ] || continue ;; esac
    if dpkg-query -W -f='${Status}\n' "$q" 2>/dev/null | grep -qx 'install ok installed'; then
      return 0
    fi
  done
  return 1
}
for p in "${pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Let the kernel run 32-bit ARM programs through qemu, as Debian's
# qemu-user-static sets up at boot: tests start the ARM builds of the
# programs (the launcher starts the daemon stand-in, for instance).
if [ "$want_arm" = 1 ] && [ -f /usr/lib/binfmt.d/qemu-arm.conf ]; then
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
  fi
  if [ -w /proc/sys/fs/binfmt_misc/register ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-arm ]; then
    cat /usr/lib/binfmt.d/qemu-arm.conf > /proc/sys/fs/binfmt_misc/register 2>/dev/null || true
  fi
fi
