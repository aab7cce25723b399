#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 made with debootstrap, checks that it runs there and that it
# removes cleanly. Needs root and Debian's package mirror (debootstrap and apt-get fetch from it); takes a few
# minutes, so it is run by hand, not by the test command.
#
# Usage: tools/check-package-chroot.sh PACKAGE.deb [CHROOT_DIR]
#   CHROOT_DIR (default /tmp/tw-bookworm) is made with debootstrap --variant=minbase when it does not exist yet;
#   an existing one is reused as it is.
set -euo pipefail
deb=$(realpath "$1")
root=${2:-/tmp/tw-bookworm}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ ! -x "$root/usr/bin/apt-get" ]; then
    echo "== debootstrap --variant=minbase bookworm $root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -20 "$root.debootstrap.log"; exit 1; }
fi
mounted=()
cleanup() { local m; for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done; }
trap cleanup EXIT
mount --bind /proc "$root/proc" && mounted+=("$root/proc")
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

cp "$deb" "$root/tmp/"
name=$(basename "$deb")
echo "== apt-get install ./$name"
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f='${Package}\n' | sort)
in_root apt-get install -y -qq --no-install-recommends "/tmp/$name"
echo "== installed: $(in_root dpkg-query -W -f='${Package} ${Version} ${Status}' tonewanderer)"
echo "== it runs"
in_root tonewanderer --version
in_root twrender /usr/share/tonewanderer/demo.xm
in_root sh -c 'twrender -o /tmp/demo.wav -t 5 --loop /usr/share/tonewanderer/demo.xm >/dev/null && ls -l /tmp/demo.wav'
! in_root ldd /usr/bin/tonewanderer | grep 'not found'
in_root man -w tonewanderer 2>/dev/null || echo "(man is not installed in a minimal system; the pages are there:)" &&
    in_root ls /usr/share/man/man1/tonewanderer.1.gz /usr/share/man/man1/twrender.1.gz
echo "== apt-get purge tonewanderer"
in_root apt-get purge -y -qq --autoremove tonewanderer
left=$(in_root sh -c 'ls -d /usr/share/tonewanderer /usr/bin/tonewanderer /usr/bin/twrender \
    /usr/share/applications/tonewanderer.desktop /usr/share/icons/hicolor/scalable/apps/tonewanderer.svg 2>/dev/null' || true)
after=$(in_root dpkg-query -W -f='${Package}\n' | sort)
[ -z "$left" ] || { echo "FAIL: left behind: $left"; exit 1; }
[ "$before" = "$after" ] || { echo "FAIL: packages differ after the purge:"; diff <(echo "$before") <(echo "$after"); exit 1; }
echo "PASS: installed, ran and removed cleanly on $(in_root cat /etc/debian_version)"
