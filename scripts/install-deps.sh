#!/usr/bin/env bash
# Installs the Debian packages a set needs; only what is missing. It changes nothing else on the
# machine. The benchmark's peer servers are not installed here: `make bench` fetches them into its
# own folder (scripts/fetch-bench-peers.sh).
#
#   install-deps.sh run       building and running the programs (`make`, `make run`)
#   install-deps.sh package   the Debian packages' build dependencies, from debian/control
#   install-deps.sh package ARCH   the same for a cross build to the Debian architecture ARCH
#                             (arm64): the architecture added to dpkg, its cross toolchain and the
#                             build dependencies of that architecture (`make package ARCH=arm64`)
#   install-deps.sh test      all of that, the arm64 cross build included, and the tests' tools
#                             (`make test`, CI); the default
#   install-deps.sh --list SET   prints the set's packages and installs nothing
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running: the toolchain, libargon2 for the digests, libsystemd for the service's
# readiness, OpenSSL for FTP over TLS (its command checks certificates in the tests), Qt 6 with
# windres for the window's resources (and the keyboard library's headers, which Qt's CMake files
# look for and name as missing without them), the CJK font of its texts and Qt's translations for
# its standard buttons.
run_packages=(cmake ninja-build g++ pkg-config python3 libargon2-dev libsystemd-dev
              libssl-dev openssl qt6-base-dev libxkbcommon-dev binutils-mingw-w64-x86-64
              fonts-wqy-microhei qt6-translations-l10n)
# The QR code of the connection window; the LAN announcement through the Avahi daemon.
run_packages+=(libqrencode-dev libavahi-client-dev)
# Qt's Wayland platform: the window on a Wayland session and on a phone (the window package
# recommends it).
run_packages+=(qt6-wayland)

# The tests: GoogleTest and Qt's private headers (the screen turned at run time), the real FTP
# clients, clang and libFuzzer's runtime for the fuzz targets, dbus-daemon, the X servers (Xvfb,
# Xvnc), their tools and AT-SPI for the window under a real display, the tray on a real X server,
# the freedesktop validators, manual pages, a syscall trace, and the Debian package's checks.
test_packages=(libgtest-dev qt6-base-private-dev
               curl lftp rclone ncftp python3-aioftp
               clang libclang-rt-14-dev
               dbus-daemon x11-apps x11-xserver-utils xprintidle tigervnc-standalone-server
               at-spi2-core python3-pyatspi
               xvfb trayer xdotool x11-utils
               desktop-file-utils appstream man-db groff-base strace
               lintian devscripts)
# A phone's compositor for the window's tests on Wayland, run headless (phoc), its screenshots
# (grim) and its output turned (wlr-randr).
test_packages+=(phoc grim wlr-randr)
# A QR code reader for the connection window's code in the screenshots; a real Avahi daemon (run
# by the tests on a bus of their own) and its browser for the LAN announcement.
test_packages+=(zbar-tools avahi-daemon avahi-utils)
# FileZilla, the desktop client, driven under Xvfb in its plain FTP and FTP over TLS tests.
test_packages+=(filezilla)
# The arm64 programs run under emulation in the tests (qemu-user-static), with the arm64 libraries
# that the cross build's dependencies bring (below).
test_packages+=(qemu-user-static)
# The X session-management libraries, which the tests' stand-in session manager loads.
test_packages+=(libsm6 libice6)
# The service under a real systemd: a Debian tree made with mmdebstrap, booted with systemd-nspawn.
test_packages+=(mmdebstrap systemd-container)
# Node's basic-ftp for the end-to-end tests; a node of another origin that brings its own npm is kept.
command -v node >/dev/null && command -v npm >/dev/null || test_packages+=(nodejs npm)

# The Debian build: dpkg-buildpackage and fakeroot; the build dependencies themselves are those of
# debian/control, which apt reads from the tree (below), so they are written once.
package_packages=(dpkg-dev fakeroot)

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
set_name=${1:-test}
cross_arch=${2:-}
[ "$set_name" != test ] || cross_arch=arm64
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}" "${package_packages[@]}") ;;
  *) echo "usage: $0 [--list] run|package|test" >&2; exit 2 ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  [ "$set_name" = run ] || echo "and the Build-Depends of debian/control"
  [ -z "$cross_arch" ] || echo "and for $cross_arch: crossbuild-essential-$cross_arch and its Build-Depends"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=false
# apt says what it does, as it does it: the lists it reads, how many packages it fetches and
# installs, and its progress.
apt_get() {
  $updated || "${sudo_cmd[@]}" apt-get update
  updated=true
  "${sudo_cmd[@]}" apt-get "$@" -y --no-install-recommends
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  apt_get install "${missing[@]}"
fi
if [ "$set_name" != run ] && ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "installing the build dependencies of debian/control" >&2
  apt_get build-dep ./
fi
# A cross build: the architecture's package lists, its toolchain, and the build dependencies of
# debian/control for that architecture (the tools among them, Multi-Arch: foreign or :native,
# stay the machine's own).
if [ -n "$cross_arch" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
    echo "adding the architecture $cross_arch to dpkg" >&2
    "${sudo_cmd[@]}" dpkg --add-architecture "$cross_arch"
    updated=false
  fi
  if ! dpkg-query -W -f='${Status}' "crossbuild-essential-$cross_arch" 2>/dev/null | grep -q 'install ok installed'; then
    echo "installing: crossbuild-essential-$cross_arch" >&2
    apt_get install "crossbuild-essential-$cross_arch"
  fi
  if ! dpkg-checkbuilddeps -a "$cross_arch" -P cross,nocheck >/dev/null 2>&1; then
    echo "installing the build dependencies of debian/control for $cross_arch" >&2
    apt_get build-dep -a "$cross_arch" -P cross,nocheck ./
  fi
fi
