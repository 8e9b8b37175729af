#!/bin/sh
# A small Linux guest for trying koltra on a real serial console: Debian's
# packaged kernel and a busybox initramfs that gives a root shell on ttyS0,
# booted by qemu without KVM (about 6 s to the prompt).
#
#   sh scripts/guest.sh build              # make build/guest/{vmlinuz,initramfs.gz}
#   sh scripts/guest.sh run SERIAL         # boot it; SERIAL is qemu's -serial value
#
# Examples of SERIAL: `pty` (qemu prints the /dev/pts path to use as
# KOLTRA_COM1), `telnet:127.0.0.1:4555,server,nowait` (KOLTRA_COM1 =
# telnet:127.0.0.1:4555; a telnet BREAK becomes a serial break, so SysRq
# works). The guest has magic SysRq enabled, and lrzsz's receivers when the
# host has them.
set -e
cd "$(dirname "$0")/.."
GUEST=build/guest

build() {
    sh scripts/install-deps.sh run qemu-system-x86 busybox-static lrzsz
    mkdir -p "$GUEST/deb"
    if [ ! -f "$GUEST/vmlinuz" ]; then
        image=$(apt-cache depends linux-image-amd64 | sed -n 's/.*Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1)
        [ -n "$image" ] || { echo "guest.sh: no packaged kernel found by apt-cache" >&2; exit 1; }
        (cd "$GUEST/deb" && apt-get download "$image" >/dev/null 2>&1)
        dpkg-deb -x "$GUEST"/deb/"$image"_*.deb "$GUEST/deb/x"
        cp "$GUEST"/deb/x/boot/vmlinuz-* "$GUEST/vmlinuz"
        rm -rf "$GUEST/deb"
    fi
    root=$GUEST/root
    rm -rf "$root"
    mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" "$root/root"
    cp /bin/busybox "$root/bin/busybox"
    for applet in sh mount echo cat ls stty setsid cttyhack sleep md5sum sha256sum; do
        ln -s busybox "$root/bin/$applet"
    done
    # lrzsz's programs with the libraries they load, for file transfers.
    for program in rz sz rx sx rb sb; do
        [ -x "/usr/bin/$program" ] || continue
        cp "/usr/bin/$program" "$root/bin/"
        ldd "/usr/bin/$program" | awk '/=> \// { print $3 } /^\t\/lib/ { print $1 }' | while read -r lib; do
            mkdir -p "$root$(dirname "$lib")"
            cp -L "$lib" "$root$lib"
        done
    done
    cat >"$root/init" <<'EOF'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo 1 >/proc/sys/kernel/sysrq
echo "koltra guest: a shell on ttyS0"
cd /root
while true; do setsid cttyhack sh -l; done
EOF
    chmod 755 "$root/init"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -9 >"$GUEST/initramfs.gz"
    echo "$GUEST/vmlinuz and $GUEST/initramfs.gz are ready"
}

run() {
    [ -f "$GUEST/initramfs.gz" ] || build
    exec qemu-system-x86_64 -m 256 -nographic -monitor none -no-reboot \
        -kernel "$GUEST/vmlinuz" -initrd "$GUEST/initramfs.gz" \
        -append "console=ttyS0,115200 quiet panic=-1" -serial "$1"
}

case "$1" in
build) build ;;
run) run "${2:?guest.sh run SERIAL}" ;;
*) echo "usage: sh scripts/guest.sh build | run SERIAL" >&2; exit 2 ;;
esac
