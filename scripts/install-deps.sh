#!/usr/bin/env bash
# Installs the Debian packages that the build, the application and the tests need.
# Only what is missing is installed, so a second run does nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
  qtkeychain-qt6-dev
  libgl-dev libicu-dev
  rsync openssh-client openssh-server git coreutils tar
  mount util-linux e2fsprogs exfatprogs exfat-fuse perl-base trash-cli
  nodejs gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth libxcb1-dev fonts-noto-cjk adwaita-icon-theme unicode-data
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
