# Shared by run.sh and test.sh: where things are and which packages they need.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What building and running the program needs, and building its Debian
# package (cpack -G DEB runs dpkg-shlibdeps, from dpkg-dev, and file).
BUILD_PACKAGES=(cmake make g++ qt6-base-dev fonts-dejavu-core fonts-dejavu-extra dpkg-dev file)
# What the tests need on top: GoogleTest; for the end-to-end test a private
# X server, input synthesis, a session bus with the accessibility bus, and
# screenshots; and the tools that check the desktop entry and the Debian package.
TEST_PACKAGES=(libgtest-dev xvfb xdotool imagemagick dbus at-spi2-core python3 python3-pyatspi
               desktop-file-utils dpkg-dev file)

# Installs those of the given Debian packages that are missing, and only those,
# so that a second run on a prepared machine goes straight to the build.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
