#!/usr/bin/env bash
# Installs the Debian packages that building and testing Morvane need.
# Quick when everything is present: apt-get runs only for what is missing.
set -euo pipefail

# Libraries and tools the build needs.
build_packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev liblzma-dev libdeflate-dev libpng-dev libturbojpeg0-dev libicu-dev
  libpugixml-dev libzip-dev libmwaw-dev libwpd-dev librevenge-dev libmimalloc-dev
  qt6-base-dev
  libgpod-dev
  qt6-base-private-dev libgl-dev
  qt6-svg-dev qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  librsvg2-dev libcairo2-dev libfontconfig-dev fonts-liberation2 fonts-dejavu-core
)

# Independent tools the tests check our readers and writers against.
test_packages=(
  hfsutils mtools dosfstools genisoimage xorriso macutils netpbm imagemagick
  sox ffmpeg dmg2img xz-utils bzip2 libjpeg-turbo-progs attr
  id3v2 eyed3 python3-mutagen lame atomicparsley
  libmwaw-tools libwpd-tools valgrind
  python3
  dbus-daemon
  qt6-image-formats-plugins
  jq
  xvfb xauth x11-utils xdotool desktop-file-utils strace
  poppler-utils qpdf
  bubblewrap libxml2-utils shared-mime-info libglib2.0-bin libgdk-pixbuf2.0-bin xdg-utils
  pulseaudio
  pandoc unrtf unzip python3-docx libreoffice-writer-nogui
  fonts-opensymbol # private-use characters that only a fallback font has, for the PDF tests
  7zip # 7zz, beside hls and isoinfo in the side-by-side listing bench
)

# Extra packages a caller asks for (for example the GUI's, or clang for fuzzing).
extra_packages=("$@")

missing=()
for pkg in "${build_packages[@]}" "${test_packages[@]}" "${extra_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
