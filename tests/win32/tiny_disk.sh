#!/bin/sh
# The Windows tests' small disk, on the host: `mount DIR` mounts a tmpfs of three pages on DIR, so
# that a write under Wine (drive Z: is the host's root) runs out of room for real; `unmount DIR`
# takes it away again. Mounting takes root: without it this says why and succeeds all the same,
# and the test that needs the disk skips.
set -u
dir=$2
case $1 in
  mount)
    mkdir -p "$dir"
    if mountpoint -q "$dir"; then umount -l "$dir" || true; fi
    size=$(( $(getconf PAGESIZE) * 3 ))
    if ! mount -t tmpfs -o "size=$size,mode=0777" tmpfs "$dir"; then
      echo "tiny_disk: no tmpfs on $dir (it takes root); the full-disk test skips"
    fi
    ;;
  unmount)
    if mountpoint -q "$dir"; then umount -l "$dir"; fi
    ;;
  *) echo "usage: tiny_disk.sh mount|unmount DIR" >&2; exit 2 ;;
esac
exit 0
