#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing. It changes
# nothing else on the machine. The benchmark's peer servers are not installed here: `make bench`
# fetches them into its own folder (scripts/fetch-bench-peers.sh).
set -euo pipefail
# clang and libclang-rt-14-dev (which holds libFuzzer's runtime) build the fuzz targets. Qt's
# translations give the window's standard buttons their Chinese texts; dbus-daemon, the X servers
# (Xvfb, Xvnc), their tools and AT-SPI serve the window program's tests under a real display.
packages=(cmake ninja-build g++ pkg-config libargon2-dev libgtest-dev
          python3 curl lftp rclone ncftp python3-aioftp
          qt6-base-dev qt6-base-private-dev binutils-mingw-w64-x86-64 fonts-wqy-microhei
          clang libclang-rt-14-dev
          qt6-translations-l10n dbus-daemon
          x11-apps x11-xserver-utils xprintidle tigervnc-standalone-server
          at-spi2-core python3-pyatspi)
# Node's basic-ftp for the end-to-end tests; a node of another origin that brings its own npm is kept.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
# The package checks: the freedesktop validators, manual pages, Debian packaging, a syscall trace.
packages+=(desktop-file-utils appstream man-db groff-base dpkg-dev strace)
# The tray on a real X server: Xvfb, a tray host, clicks and window trees.
packages+=(xvfb trayer xdotool x11-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
