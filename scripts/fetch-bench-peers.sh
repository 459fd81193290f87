#!/usr/bin/env bash
# Fetches the benchmark's peer servers, vsftpd and pure-ftpd, into DIR without installing them:
# their Debian packages are downloaded (apt-get download) and unpacked (dpkg-deb -x) into
# DIR/vsftpd and DIR/pure-ftpd, and vorsend-bench runs the binaries from there as its own
# processes. Installed as system packages they would start services on port 21, and the two
# packages conflict with each other. Only the ordinary libraries they link are installed, when
# missing. Nothing is started, stopped or configured here.
set -euo pipefail
dir=${1:?usage: fetch-bench-peers.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

libraries=(libsodium23 libpcre2-posix3 libwrap0)
missing=()
for p in "${libraries[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing the peers' libraries: ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  updated=yes
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# package  binary inside the package
for entry in vsftpd:usr/sbin/vsftpd pure-ftpd:usr/sbin/pure-ftpd; do
  package=${entry%%:*}
  binary=${entry#*:}
  [ -x "$dir/$package/$binary" ] && continue
  download="$dir/download"
  rm -rf "$download" "$dir/$package"
  mkdir -p "$download"
  # apt's download user must be able to write here, or apt warns and downloads as root.
  chmod 0777 "$download"
  echo "fetching $package into $dir/$package" >&2
  if ! (cd "$download" && apt-get download -qq "$package" 2>/dev/null); then
    if [ $updated = no ]; then
      "${sudo_cmd[@]}" apt-get update -qq
      updated=yes
    fi
    (cd "$download" && apt-get download -qq "$package")
  fi
  dpkg-deb -x "$download"/"$package"_*.deb "$dir/$package"
  rm -rf "$download"
done
