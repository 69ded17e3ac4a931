#!/bin/sh
# Installs the Debian packages the build and the tests need, only those that
# are missing, so a machine that has them all is not touched. With
# --screenshots: what make screenshots needs besides, which no test does.
set -e
if [ "$1" = "--screenshots" ]; then
    PACKAGES="imagemagick xvfb xauth xdotool"
else
PACKAGES="cmake make ninja-build g++ pkg-config ccache \
 qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-image-formats-plugins \
 libhidapi-dev libcurl4-openssl-dev libsqlite3-dev \
 libgtest-dev libgmock-dev libbenchmark-dev \
 clang libclang-rt-14-dev \
 openssl python3 xvfb xauth \
 dpkg-dev appstream debhelper lintian \
 umockdev libumockdev-dev librapidcheck-dev libpq-dev postgresql xdotool \
 weston xwayland openbox qt6-wayland x11-utils \
 python3-pyatspi at-spi2-core dbus bash-completion autopkgtest"
fi
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
