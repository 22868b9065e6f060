#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt into the installed Windows folder, and refuses a folder that holds
anything no notice covers.

    notices.py --config <build>/windows/notices.json --tree <installed folder>

Run by the last install step of the Windows folder (cmake/windows-finish-install.cmake). What it
reads:

  components.toml     every component, with the folder's files and the build's inputs it claims
  qt-attributions.toml  how each piece of third-party code that Qt's attribution files name gets
                      into the Qt files shipped here, or why it does not
  the config          the build's paths, the project's own programs and their link maps
  the build           each own program's link map (every object and library the linker loaded),
                      Ninja's dependency log (every header each object was compiled from), and
                      Qt's feature headers
  Debian              the packages the shipped files come from (dpkg-query), their copyright files

It fails, naming what is missing, when a file of the folder, a linked input or a header is claimed
by no component, when Qt's attribution files name code that qt-attributions.toml does not place,
or when a text or a package it needs is not there. So a new DLL, a new library or a new header-only
dependency cannot be shipped without its notice; the fix is an entry in components.toml."""
import argparse
import json
import os
import re
import subprocess
import sys
import textwrap
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
NOTICES = "THIRD-PARTY-NOTICES.txt"


class Refusal(Exception):
    pass


def pattern_regex(pattern):
    """A glob over '/'-separated paths: '**' crosses folders, '*' and '?' do not."""
    out = []
    i = 0
    while i < len(pattern):
        if pattern.startswith("**", i):
            out.append(".*")
            i += 2
        elif pattern[i] == "*":
            out.append("[^/]*")
            i += 1
        elif pattern[i] == "?":
            out.append("[^/]")
            i += 1
        else:
            out.append(re.escape(pattern[i]))
            i += 1
    return re.compile("".join(out) + r"\Z", re.IGNORECASE)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="strict") as f:
            return f.read().replace("\r\n", "\n")
    except OSError as e:
        raise Refusal(f"cannot read {path}: {e.strerror}") from None


def debian_package(name):
    run = subprocess.run(
        ["dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}\t${Built-Using}", name],
        capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.strip():
        raise Refusal(f"the Debian package {name} is not installed, so its notice cannot be written")
    version, source, source_version, built_using = (run.stdout.split("\t") + [""] * 4)[:4]
    # "gcc-12 (= 12.2.0-14+deb12u1)": the source the package's binaries were built from.
    m = re.match(r"\s*([\w.+-]+) \(= ([^)]+)\)", built_using)
    return {"package": name, "version": version, "source": source, "source_version": source_version,
            "built_using": m.group(1) if m else "", "built_using_version": m.group(2) if m else ""}


def debian_release():
    """The Debian release of this machine, whose archive the Debian sources named here come from:
    'Debian 13 "trixie"'."""
    fields = {}
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                fields[key] = value.strip('"')
    except OSError:
        pass
    if fields.get("ID") != "debian" or not fields.get("VERSION_ID"):
        raise Refusal("this machine is not a Debian release with a number (/etc/os-release), so the "
                      "notices cannot say where the sources they name are kept")
    codename = fields.get("VERSION_CODENAME")
    return f'Debian {fields["VERSION_ID"]}' + (f' "{codename}"' if codename else "")


class Build:
    def __init__(self, config):
        self.config = config
        self.places = {
            "source": config["source"],
            "build": config["build"],
            "qt": config["qt_prefix"],
            "qt_notices": config["qt_notices"],
            "gcc": config["gcc_dir"],
            "mingw": config["mingw_root"],
            # Debian keeps the Windows headers in /usr/share/mingw-w64, linked from the root's
            # include folder one by one.
            "mingw_include": os.path.dirname(
                os.path.realpath(os.path.join(config["mingw_root"], "include", "_mingw.h"))),
        }
        self.values = {
            "product": config["product"],
            "version": config["version"],
            "qt_version": config["qt_version"],
            "fmt_version": config["fmt_version"],
        }

    def expand(self, text):
        def place(m):
            key = m.group(1)
            if key not in self.places:
                raise Refusal(f"components.toml: unknown place ${{{key}}}")
            return os.path.realpath(self.places[key])
        return re.sub(r"\$\{(\w+)\}", place, text)


# ---- what the folder holds and what its programs were made from ---------------------------------

def tree_files(tree):
    out = []
    for root, _dirs, files in os.walk(tree):
        for f in files:
            out.append(os.path.relpath(os.path.join(root, f), tree).replace(os.sep, "/"))
    return sorted(out)


def link_inputs(map_path, build_dir):
    """Every file the linker loaded (its LOAD lines, relative ones from the build folder, where the
    link runs), as real paths."""
    if not os.path.exists(map_path):
        raise Refusal(f"no link map {map_path}: build again (the link writes it)")
    found = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("LOAD "):
                found.add(os.path.realpath(os.path.join(build_dir, line[5:].strip())))
    if not found:
        raise Refusal(f"the link map {map_path} names no input")
    return found


def compiled_headers(build):
    """Every file that Ninja's dependency log lists for an output of the build: the headers of
    each object, the files of each resource. CMake's AUTOMOC step logs what it read too (the cmake
    program, Qt's CMake templates), which is compiled into nothing: what moc read and wrote is in
    the log of the object compiled from its output."""
    run = subprocess.run([build.config["ninja"], "-C", build.config["build"], "-t", "deps"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise Refusal(f"ninja -t deps failed: {run.stderr.strip()}")
    found = set()
    compiled = False
    for line in run.stdout.splitlines():
        if line and not line.startswith(" "):
            target = line.split(": #deps ", 1)[0]
            compiled = not re.search(r"_autogen/[^/]+\Z", target)
        elif line.startswith("    ") and compiled:
            path = line.strip()
            if not os.path.isabs(path):
                path = os.path.join(build.config["build"], path)
            found.add(os.path.realpath(path))
    if not found:
        raise Refusal("Ninja's dependency log is empty: build first")
    return found


class Component:
    def __init__(self, declared, build):
        self.declared = declared
        self.id = declared["id"]
        self.files = [pattern_regex(p) for p in declared.get("files", [])]
        self.inputs = [pattern_regex(build.expand(p)) for p in declared.get("inputs", [])]
        self.claimed_files = []
        self.claimed_inputs = []


def claim(components, items, kind, describe):
    missing = []
    for item in items:
        for c in components:
            if any(r.match(item) for r in getattr(c, kind)):
                getattr(c, "claimed_" + kind).append(item)
                break
        else:
            missing.append(item)
    if missing:
        shown = "\n  ".join(missing[:20]) + ("\n  ..." if len(missing) > 20 else "")
        raise Refusal(f"{describe} that no component in packaging/windows/components.toml claims "
                      f"(add it there, with its notice):\n  {shown}")


# ---- Qt ------------------------------------------------------------------------------------------

def qt_features(qt_prefix, version):
    features = {}
    for module in ("Core", "Gui", "Widgets"):
        for path in (f"{qt_prefix}/include/Qt{module}/qt{module.lower()}-config.h",
                     f"{qt_prefix}/include/Qt{module}/{version}/Qt{module}/private/qt{module.lower()}-config_p.h"):
            if not os.path.exists(path):
                raise Refusal(f"Qt's feature header {path} is missing")
            for m in re.finditer(r"^#define QT_FEATURE_(\w+) (-?1)$", read_text(path), re.M):
                features[m.group(1)] = m.group(2) == "1"
    return features


def qt_attributions(notices_tree):
    """(folder, entry) for every entry of every qt_attribution.json kept from Qt's source."""
    out = []
    for root, _dirs, files in os.walk(notices_tree):
        if "qt_attribution.json" in files:
            path = os.path.join(root, "qt_attribution.json")
            with open(path, encoding="utf-8") as f:
                data = json.load(f, strict=False)
            for entry in data if isinstance(data, list) else [data]:
                out.append((root, entry))
    return sorted(out, key=lambda e: e[1]["Id"])


def shipped_qt_code(build, shipped_modules):
    """The third-party code inside the shipped Qt files, by qt-attributions.toml."""
    with open(os.path.join(HERE, "qt-attributions.toml"), "rb") as f:
        table = tomllib.load(f)
    notices_tree = os.path.join(build.config["qt_notices"], "tree")
    features = qt_features(build.config["qt_prefix"], build.config["qt_version"])
    entries = qt_attributions(notices_tree)
    # A row names Qt's Id, or, where that Id reads badly here, the folder of the attribution file
    # whose only entry it places ("folder").
    by_folder = {os.path.join(notices_tree, rule["folder"]): name
                 for name, rule in table.items() if "folder" in rule}
    for folder, entry in entries:
        if entry["Id"] not in table and os.path.normpath(folder) in by_folder:
            table[entry["Id"]] = table[by_folder[os.path.normpath(folder)]]
    unplaced = sorted({e["Id"] for _, e in entries} - set(table))
    if unplaced:
        raise Refusal("Qt's attribution files name code that packaging/windows/qt-attributions.toml "
                      "does not place (say whether and where it is shipped): " + ", ".join(unplaced))
    shipped = []
    for folder, entry in entries:
        rule = table[entry["Id"]]
        if "never" in rule:
            continue
        if rule["module"] not in shipped_modules:
            continue
        ok = True
        for feature in rule.get("features", []):
            name = feature.lstrip("!")
            if name not in features:
                raise Refusal(f"qt-attributions.toml: {entry['Id']} names the feature {name}, "
                              "which this Qt does not have")
            ok = ok and (features[name] != feature.startswith("!"))
        bundled = rule.get("bundled")
        if bundled and not os.path.exists(f"{build.config['qt_prefix']}/lib/libQt6Bundled{bundled}.a"):
            ok = False
        if ok:
            shipped.append((folder, entry, rule))
    return shipped


def qt_section(build, component):
    notices = build.config["qt_notices"]
    files = component.claimed_files
    modules = sorted({m.group(1) for f in files if (m := re.fullmatch(r"Qt6(\w+)\.dll", f))})
    source_version = read_text(os.path.join(notices, "source-version")).strip()
    options = read_text(os.path.join(notices, "configure-options")).split()
    toolchain = read_text(os.path.join(notices, "toolchain.cmake")).rstrip("\n")
    patches_dir = os.path.join(notices, "patches")
    patches = sorted(os.listdir(patches_dir)) if os.path.isdir(patches_dir) else []
    compiler = debian_package("g++-mingw-w64-x86-64-posix")
    out = [f"Qt {build.values['qt_version']}: the modules {', '.join('Qt ' + m for m in modules)} "
           "and plugins of theirs",
           "",
           "Files: " + ", ".join(files),
           "Copyright (C) The Qt Company Ltd. and other contributors.",
           "",
           "Licence: the GNU Lesser General Public License version 3 (LGPL-3.0-only), whose text,",
           "and that of the GNU General Public License version 3 it builds on, is at the end of",
           "this file. (Qt is also offered under other licences; this program uses it under the",
           "LGPL 3.) The program uses these DLLs as they are and loads them from this folder when it",
           "starts, so you may put a build of the same Qt version of your own in their place, with",
           "changes of yours, and the program uses it.",
           "",
           "Source: these files were built from Debian's source package qt6-base, version",
           f"{source_version} ({debian_release()}), "
           + ("without changes." if not patches else "with these patches: " + ", ".join(patches) + "."),
           "Debian keeps every version of it:",
           f"    https://snapshot.debian.org/package/qt6-base/{source_version}/",
           f"    apt-get source qt6-base={source_version}",
           "They were built with Debian's mingw-w64 cross compiler "
           f"(g++-mingw-w64-x86-64-posix {compiler['version']}) by",
           "    cmake -G Ninja -S <source> -B <build> -DCMAKE_TOOLCHAIN_FILE=<toolchain file below> \\",
           "          -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \\",
           "          -DCMAKE_INSTALL_PREFIX=<install folder> <options below>",
           "    ninja -C <build> && cmake --install <build>",
           "with the host tools of Debian's qt6-base-dev-tools of the same version and these options:"]
    out += ["    " + o for o in options]
    out += ["The toolchain file:"]
    out += ["    " + line for line in toolchain.splitlines()]
    return out


# ---- the text ------------------------------------------------------------------------------------

def licence_text(build, declared):
    """One licence text of a component: a file, or the part of one between two lines."""
    path = build.expand(declared["file"])
    if not os.path.exists(path):
        raise Refusal(f"the licence text {path} is missing")
    text = read_text(path)
    if "from" in declared:
        start = text.find(declared["from"])
        end = text.find(declared["to"], start + 1) if start >= 0 else -1
        if start < 0 or end < 0:
            raise Refusal(f"{path} no longer holds the part from \"{declared['from']}\" to \"{declared['to']}\"")
        # Whole lines, without the indent they share (a comment block in a header).
        start = text.rfind("\n", 0, start) + 1
        text = textwrap.dedent(text[start:end + len(declared["to"])])
    for old, new in declared.get("replace", {}).items():
        if old not in text:
            raise Refusal(f"{path} no longer holds \"{old}\"")
        text = text.replace(old, new)
    return text.strip("\n")


def fill(build, text, packages):
    values = dict(build.values)
    for key, p in packages.items():
        for field, value in p.items():
            values[f"{key}.{field}"] = value
    try:
        return re.sub(r"\$\{([\w.]+)\}", lambda m: values[m.group(1)], text)
    except KeyError as e:
        raise Refusal(f"components.toml: unknown value {e}") from None


def heading(text, underline):
    return [text, underline * len(text)]


def write_notices(build, components, shipped_modules, tree):
    with open(os.path.join(HERE, "components.toml"), "rb") as f:
        manifest = tomllib.load(f)
    qt_code = shipped_qt_code(build, shipped_modules)
    sections = []
    appendix = {}  # title -> text, each licence text once
    # The installer's own component is in the folder once the installer has put uninstall.exe
    # there, which is after these notices are written.
    used = [c for c in components if not c.declared.get("own")
            and (c.claimed_files or c.claimed_inputs or c.declared.get("installer_only"))]
    for c in used:
        declared = c.declared
        packages = {key: debian_package(name) for key, name in declared.get("debian", {}).items()}
        body = []
        if declared.get("kind") == "qt":
            body += qt_section(build, c)
        else:
            body += [fill(build, declared["title"], packages), ""]
            if c.claimed_files:
                body += ["Files: " + ", ".join(c.claimed_files)]
            if declared.get("inside"):
                body += [fill(build, declared["inside"], packages).rstrip("\n")]
            body += [""] + fill(build, declared["about"], packages).rstrip("\n").splitlines()
        for t in declared.get("texts", []):
            appendix.setdefault(t["title"], licence_text(build, t))
        sections.append((c, body))

    out = heading(f"{build.values['product']} {build.values['version']} for Windows: third-party notices", "=")
    out += [""] + manifest["preamble"].strip("\n").splitlines() + [""]
    for n, (c, body) in enumerate(sections, 1):
        out += [""] + heading(f"{n}. {c.declared['name']}", "-") + [""] + body + [""]
        if c.declared.get("kind") == "qt" and qt_code:
            out += ["Third-party code inside these Qt files, as Qt's own attribution files name it (each",
                    "licence text follows its entry):", ""]
            for folder, entry, rule in qt_code:
                module = rule["module"]
                name = entry.get("Name", entry["Id"])
                version = f" {entry['Version']}" if entry.get("Version") else ""
                out += [f"* {name}{version}, in Qt {module}"]
                if entry.get("Copyright"):
                    # One text, or (Qt 6.8) a list of lines.
                    held = entry["Copyright"]
                    held = "\n".join(held) if isinstance(held, list) else held
                    out += ["  " + line.strip() for line in held.strip().splitlines() if line.strip()]
                if entry.get("LicenseId") or entry.get("License"):
                    out += [f"  Licence: {entry.get('LicenseId') or entry.get('License')}"]
                files = entry.get("LicenseFiles") or ([entry["LicenseFile"]] if entry.get("LicenseFile") else [])
                # An entry that names its licence but no file of it: the text from Qt's LICENSES/.
                files = [os.path.join(folder, lf) for lf in files] or [
                    os.path.join(build.config["qt_notices"], "tree", lf) for lf in rule.get("licence_files", [])]
                for lf in files:
                    text = read_text(os.path.normpath(lf)).strip("\n")
                    out += [""] + ["    " + line if line else "" for line in text.splitlines()]
                out += [""]
    out += ["", ""] + heading("Licence texts", "=")
    for title, text in appendix.items():
        out += [""] + heading(title, "-") + [""] + text.splitlines() + [""]
    # Windows' own line ends; a text of several lines counts as its lines.
    text = "\r\n".join(line.rstrip() for chunk in out for line in chunk.split("\n")) + "\r\n"
    with open(os.path.join(tree, NOTICES), "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return [c.declared["name"] for c, _ in sections]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--config", required=True)
    parser.add_argument("--tree", required=True)
    args = parser.parse_args()
    with open(args.config, encoding="utf-8") as f:
        build = Build(json.load(f))
    with open(os.path.join(HERE, "components.toml"), "rb") as f:
        manifest = tomllib.load(f)
    components = [Component(declared, build) for declared in manifest["component"]
                  if build.config["installer"] or not declared.get("installer_only")]
    own_names = {o["file"].lower(): o for o in build.config["own"]}
    program = next(c for c in components if c.declared.get("own"))

    # The notices are written into the folder, so they are one of its files from the start.
    open(os.path.join(args.tree, NOTICES), "a").close()
    files = tree_files(args.tree)
    own_files = [f for f in files if os.path.basename(f).lower() in own_names]
    program.claimed_files += own_files
    claim(components, [f for f in files if f not in own_files], "files", "files of the folder")
    inputs = set()
    for f in own_files:
        inputs |= link_inputs(own_names[os.path.basename(f).lower()]["map"], build.config["build"])
    claim(components, sorted(inputs), "inputs", "inputs linked into the folder's programs")
    claim(components, sorted(compiled_headers(build) - inputs), "inputs",
          "files the folder's programs were compiled from")
    shipped_modules = {m.group(1) for f in files if (m := re.fullmatch(r"Qt6(\w+)\.dll", f))}
    names = write_notices(build, components, shipped_modules, args.tree)
    print(f"notices: {len(files)} files, {len(inputs)} linked inputs; sections: {', '.join(names)}")


if __name__ == "__main__":
    try:
        main()
    except Refusal as e:
        print(f"notices: {e}", file=sys.stderr)
        sys.exit(1)
