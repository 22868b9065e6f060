#!/usr/bin/env python3
"""Reads the resources of the built autoclicker.exe (or of its guardian) with wrestool (icoutils)
and checks what Explorer, the file's properties, Task Manager and the Windows loader see: the icon
group holds exactly the images of the shipped icon, the version block names the product at its
version with the file's own name and description, and the program's manifest asks for the user's
own rights, per-monitor (v2) DPI awareness and declares Windows 10 and 11.

    check_resources.py <autoclicker.exe> <vorsel.ico> <version, e.g. 1.0.0>
    check_resources.py <autoclicker-guardian.exe> <vorsel.ico> <version> --guardian

The guardian carries no manifest; its description says what it is and what it does, since Task
Manager shows the process by it. Prints one "ok"/"FAIL" line per check; exits non-zero when any
failed."""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WIN10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

failed = 0


def check(ok, what, detail=""):
    global failed
    failed += 0 if ok else 1
    print(("ok   " if ok else "FAIL ") + what + (f" ({detail})" if detail else ""), flush=True)
    return ok


def resource(exe, rtype, name):
    """The raw bytes of one resource, or None when the program has none of that type and name."""
    run = subprocess.run(["wrestool", "-x", "-R", f"--type={rtype}", f"--name={name}", exe],
                         capture_output=True)
    return run.stdout if run.returncode == 0 and run.stdout else None


def listed(exe):
    run = subprocess.run(["wrestool", "-l", exe], capture_output=True, text=True, check=True)
    return run.stdout


# ---- icon -------------------------------------------------------------------------------------

def ico_images(data):
    """The images of an .ico file by (width, height, bit count)."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = {}
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[(w or 256, h or 256, bits)] = data[offset:offset + size]
    return images


def group_images(exe, group):
    """The images an RT_GROUP_ICON points to, by (width, height, bit count)."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1, "not an icon group"
    images = {}
    for i in range(count):
        w, h, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images[(w or 256, h or 256, bits)] = resource(exe, RT_ICON, icon_id)
    return images


# ---- version block ------------------------------------------------------------------------------

def version_nodes(data, offset=0, end=None):
    """Walks a VS_VERSIONINFO tree: yields (key, value bytes, value is text, children range)."""
    end = len(data) if end is None else end
    while offset + 6 <= end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, is_text, (children_at, offset + length)
        offset = (offset + length + 3) & ~3


def version_strings(data):
    strings = {}
    fixed = None
    for key, value, _, (start, stop) in version_nodes(data):
        if key != "VS_VERSION_INFO":
            continue
        fixed = value
        for child, _, _, (cstart, cstop) in version_nodes(data, start, stop):
            if child != "StringFileInfo":
                continue
            for _table, _, _, (tstart, tstop) in version_nodes(data, cstart, cstop):
                for name, text, _, _ in version_nodes(data, tstart, tstop):
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
    return fixed, strings


def main():
    guardian = sys.argv[4:] == ["--guardian"]
    if len(sys.argv) != 4 and not guardian:
        print(__doc__, file=sys.stderr)
        return 2
    exe, ico_path, version = sys.argv[1:4]
    file_name = "autoclicker-guardian.exe" if guardian else "autoclicker.exe"
    names = listed(exe)
    kinds = ((RT_GROUP_ICON, "icon group"), (RT_VERSION, "version block"), (RT_MANIFEST, "manifest"))
    for rtype, what in kinds[:2] if guardian else kinds:
        check(f"--type={rtype} --name=1 " in names, f"{file_name} carries its {what} (resource type {rtype}, name 1)")

    # Icon: Explorer, the taskbar and Alt+Tab take the first icon group.
    group = resource(exe, RT_GROUP_ICON, 1)
    if group:
        with open(ico_path, "rb") as f:
            shipped = ico_images(f.read())
        embedded = group_images(exe, group)
        check(sorted(embedded) == sorted(shipped), "the icon group has the shipped icon's sizes",
              ", ".join(f"{w}x{h}@{b}" for w, h, b in sorted(embedded)))
        check(all(embedded.get(k) == v for k, v in shipped.items()), "every embedded image is the shipped image")

    # Version information, as the file's properties show it.
    block = resource(exe, RT_VERSION, 1)
    if block:
        fixed, strings = version_strings(block)
        major, minor, patch = (int(p) for p in version.split("."))
        ok_fixed = fixed is not None and len(fixed) >= 52 and struct.unpack_from("<I", fixed, 0)[0] == 0xFEEF04BD
        if check(ok_fixed, "version block has its fixed part"):
            file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
            want = ((major << 16) | minor, patch << 16)
            check((file_ms, file_ls) == want and (product_ms, product_ls) == want,
                  f"file and product version {version}.0",
                  f"{file_ms >> 16}.{file_ms & 0xFFFF}.{file_ls >> 16}.{file_ls & 0xFFFF}")
        description = ("Vorsel Plimm Autoclicker guardian (releases the mouse when the autoclicker is ended)"
                       if guardian else "Vorsel Plimm Autoclicker")
        for key, want in (("ProductName", "Vorsel Plimm Autoclicker"), ("FileDescription", description),
                          ("FileVersion", version), ("ProductVersion", version),
                          ("OriginalFilename", file_name)):
            check(strings.get(key) == want, f"{key} is \"{want}\"", repr(strings.get(key)))
        copyright_line = strings.get("LegalCopyright", "")
        check(copyright_line.startswith("Copyright"), "LegalCopyright holds a copyright line", repr(copyright_line))

    # Manifest, as the loader reads it.
    manifest = None if guardian else resource(exe, RT_MANIFEST, 1)
    if manifest:
        try:
            root = ET.fromstring(manifest)
        except ET.ParseError as e:
            check(False, "the manifest is well-formed XML", str(e))
            return 1
        def local(tag):
            return tag.rsplit("}", 1)[-1]
        elements = list(root.iter())
        levels = [e.get("level") for e in elements if local(e.tag) == "requestedExecutionLevel"]
        check(levels == ["asInvoker"], "requestedExecutionLevel is asInvoker", repr(levels))
        awareness = [(e.text or "").strip() for e in elements if local(e.tag) == "dpiAwareness"]
        check(awareness == ["PerMonitorV2"], "dpiAwareness is PerMonitorV2", repr(awareness))
        oses = [e.get("Id", "").lower() for e in elements if local(e.tag) == "supportedOS"]
        check(WIN10_AND_11 in oses, "supportedOS names Windows 10 and 11", repr(oses))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
