#!/usr/bin/env bash
# Installs the Debian 12 packages that Scourly needs, when they are missing.
#   scripts/deps.sh run      what building and starting the program needs
#   scripts/deps.sh package  that, plus what cpack needs to make the Debian package
#   scripts/deps.sh check    all of that, plus what the tests need (the default)
# A machine that has them all is left alone and needs no network.
set -euo pipefail

run_packages=(
    g++ cmake make
    qt6-base-dev qt6-qpa-plugins # the xcb platform plugin
    libxkbcommon-dev             # Qt's cmake files look for it
    fonts-liberation2 fonts-dejavu-core # sans serif fonts for "MS Sans Serif"
    xvfb xauth                   # xvfb-run, for starting it without a display
)
package_packages=(
    dpkg-dev # dpkg-shlibdeps, for the package's library dependencies
    file     # which cpack's Debian generator tells binaries by
)
check_packages=(
    libgtest-dev
    dbus-x11 at-spi2-core python3-pyatspi # the accessibility bus the end-to-end checks use
    dbus-bin                              # dbus-monitor, which the stop check watches it with
    xdotool imagemagick                   # mouse input and screenshots under Xvfb
    openbox x11-utils                     # a window manager, for frames and title bars
    weston qt6-wayland                    # a Wayland session without X, and Qt's plugin for it
    clang-format clang-tidy git           # the layout and lint checks of ./check
    lintian                               # the package's checks
    desktop-file-utils appstream          # the desktop entry's and the metainfo's checks
    xdg-utils                             # xdg-mime: what the desktop opens a folder with
    clang libclang-rt-dev                 # the sanitizer build and libFuzzer (-fsanitize=fuzzer)
    e2fsprogs mount                       # ext4 images: whole seconds, inode numbers used again
    xfsprogs btrfs-progs                  # xfs and btrfs images, btrfs subvolumes and snapshots
    orca                                  # the screen reader whose speech the checks read
    bindfs sshfs openssh-server openssh-client # the bench's FUSE and sshfs-over-loopback rows
    bfs                                   # a walker the bench prints beside find
)

case "${1:-check}" in
run) wanted=("${run_packages[@]}") ;;
package) wanted=("${run_packages[@]}" "${package_packages[@]}") ;;
check) wanted=("${run_packages[@]}" "${package_packages[@]}" "${check_packages[@]}") ;;
*)
    echo "usage: $0 [run|package|check]" >&2
    exit 2
    ;;
esac

missing_packages() {
    local package
    for package in "${wanted[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
            echo "$package"
        fi
    done
}

mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y -o DPkg::Lock::Timeout=300 "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing the missing Debian packages: ${missing[*]}" >&2
    apt-get update
    DEBIAN_FRONTEND=noninteractive "${install[@]}"
elif command -v sudo >/dev/null && sudo -v; then
    echo "Installing the missing Debian packages with sudo: ${missing[*]}" >&2
    sudo apt-get update
    sudo env DEBIAN_FRONTEND=noninteractive "${install[@]}"
else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root with: apt-get install -y ${missing[*]}" >&2
    exit 1
fi

mapfile -t missing < <(missing_packages)
if [ ${#missing[@]} -ne 0 ]; then
    echo "Still missing after apt-get: ${missing[*]}" >&2
    exit 1
fi
