#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need,
# only when one of them is missing. Works as root, or through sudo.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config make
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  zlib1g-dev libzip-dev libpcap-dev
  libbenchmark-dev
  fonts-dejavu-core
  iproute2 util-linux
  tshark
  xvfb xauth xdotool imagemagick x11-apps
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
echo "Installing: ${missing[*]}"
# tshark (used to read our pcapng exports back in tests) must not ask about capture rights.
echo 'wireshark-common wireshark-common/install-setuid boolean false' | "${SUDO[@]}" debconf-set-selections
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
