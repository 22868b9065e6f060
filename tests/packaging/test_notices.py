#!/usr/bin/env python3
"""The refusals of packaging/windows/notices.py, on a small Windows folder made up here: a file, a
linked library, a header or a piece of Qt's third-party code that nothing accounts for must stop
the install, and name what is missing. (The notices written for the real folder are checked by the
Windows stage, which builds it.)

    test_notices.py      (unittest; Python 3.11 for tomllib, and ninja for the dependency log)"""
import contextlib
import importlib.util
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import unittest.mock

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
found = importlib.util.spec_from_file_location("notices", os.path.join(SOURCE, "packaging/windows/notices.py"))
notices = importlib.util.module_from_spec(found)
found.loader.exec_module(notices)


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Folder:
    """A Windows folder as the install leaves it, with the build that made it: a Qt, a compiler
    and a mingw-w64 root of their own, one program with its link map, and a Ninja build whose
    dependency log holds the headers its object was compiled from."""

    def __init__(self, root, headers=(), loads=(), files=(), attribution_ids=("zlib",)):
        self.root = root
        r = lambda *p: os.path.join(root, *p)  # noqa: E731
        self.tree = r("tree")
        for f in ("autoclicker.exe", "Qt6Core.dll", "libstdc++-6.dll", "libwinpthread-1.dll",
                  "platforms/qwindows.dll", "assets/vorsel.ico", "README.txt") + tuple(files):
            write(os.path.join(self.tree, f))
        write(r("mingw/include/_mingw.h"))
        own_header = os.path.join(SOURCE, "src/vorselplimm_autoclicker/paths.h")
        all_headers = [own_header, r("qt/include/QtCore/qglobal.h"), r("gcc/include/c++/vector"),
                       r("mingw/include/_mingw.h"), r("build/fmt-header-only/include/fmt/core.h")]
        all_headers += list(headers)
        build = r("build")
        write(os.path.join(build, "build.ninja"),
              "rule cc\n  command = printf 'main.obj: %s\\n' \"$hdrs\" > $out.d && touch $out\n"
              "  depfile = $out.d\n  deps = gcc\n"
              f"build main.obj: cc\n  hdrs = {' '.join(all_headers)}\n")
        subprocess.run(["ninja", "-C", build], check=True, capture_output=True)
        map_path = os.path.join(build, "link-maps", "autoclicker.map")
        write(map_path, "".join(f"LOAD {p}\n" for p in ["main.obj", r("mingw/lib/crt2.o"),
                                                      r("mingw/lib/libkernel32.a"),
                                                      r("qt/lib/libQt6Core.a"), r("qt/lib/libQt6EntryPoint.a"),
                                                      r("gcc/libgcc.a")]
                                + list(loads)))
        for rel in ("mingw/lib/crt2.o", "mingw/lib/libkernel32.a", "qt/lib/libQt6Core.a",
                    "qt/lib/libQt6EntryPoint.a", "gcc/libgcc.a"):
            write(r(rel))
        notices_dir = r("qt/notices")
        for name, text in ((".complete", ""), ("source-version", "6.4.2+dfsg-10\n"),
                           ("configure-options", "-DFEATURE_sql=OFF\n"), ("toolchain.cmake", "set(X 1)\n"),
                           ("tree/LICENSES/LGPL-3.0-only.txt", "LGPL 3\n"), ("tree/LICENSES/GPL-3.0-only.txt", "GPL 3\n"),
                           ("tree/LICENSES/BSL-1.0.txt", "Boost\n"),
                           ("tree/LICENSES/BSD-3-Clause.txt", "Copyright (c) <year> <owner>.\nBSD 3\n")):
            write(os.path.join(notices_dir, name), text)
        for n, attribution in enumerate(attribution_ids):
            write(os.path.join(notices_dir, f"tree/src/3rdparty/c{n}/qt_attribution.json"),
                  json.dumps({"Id": attribution, "Name": attribution}))
        for module in ("Core", "Gui", "Widgets"):
            write(r(f"qt/include/Qt{module}/qt{module.lower()}-config.h"))
            write(r(f"qt/include/Qt{module}/6.4.2/Qt{module}/private/qt{module.lower()}-config_p.h"))
        self.config = r("notices.json")
        with open(self.config, "w", encoding="utf-8") as f:
            json.dump({"product": "Vorsel Plimm Autoclicker", "version": "1.0.0", "source": SOURCE,
                       "build": build, "ninja": shutil.which("ninja"), "compiler": "g++",
                       "qt_prefix": r("qt"), "qt_version": "6.4.2", "qt_notices": notices_dir,
                       "gcc_dir": r("gcc"), "mingw_root": r("mingw"), "fmt_version": "9.1.0",
                       "installer": False,
                       "own": [{"target": "autoclicker", "file": "autoclicker.exe", "map": map_path}]}, f)

    def refusal(self):
        """The text notices.py refuses the folder with, or None when it gets past every check."""
        args = ["--config", self.config, "--tree", self.tree]
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()), \
                unittest.mock.patch("sys.argv", ["notices.py"] + args):
            try:
                notices.main()
            except notices.Refusal as e:
                return str(e)
        return None


class NoticesRefuse(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vp-notices-")
        self.addCleanup(shutil.rmtree, self.root)

    def folder(self, name, **kw):
        return Folder(os.path.join(self.root, name), **kw)

    def test_what_nothing_claims_is_named(self):
        elsewhere = os.path.join(self.root, "elsewhere")
        cases = [
            ("a DLL", dict(files=("extra.dll",)), "extra.dll"),
            ("a plugin in a folder of its own", dict(files=("sqldrivers/qsqlite.dll",)), "sqldrivers/qsqlite.dll"),
            ("a static library", dict(loads=(f"{elsewhere}/libfoo.a",)), f"{elsewhere}/libfoo.a"),
            ("a header-only library", dict(headers=(f"{elsewhere}/include/json.hpp",)),
             f"{elsewhere}/include/json.hpp"),
            ("third-party code in Qt", dict(attribution_ids=("zlib", "brand-new-library")), "brand-new-library"),
        ]
        for what, kw, named in cases:
            with self.subTest(what):
                refusal = self.folder(what.replace(" ", "-"), **kw).refusal()
                self.assertIsNotNone(refusal, f"{what} was let through")
                self.assertIn(named, refusal)

    def test_a_folder_accounted_for_gets_its_notices(self):
        folder = self.folder("clean")
        refusal = folder.refusal()
        if refusal and "is not installed" in refusal:
            self.skipTest(refusal)  # the texts name the Debian packages of the Windows build
        self.assertIsNone(refusal)
        with open(os.path.join(folder.tree, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8", newline="") as f:
            text = f.read()
        self.assertEqual(text.count("\n"), text.count("\r\n"), "CR LF line ends only")
        headings = re.findall(r"^\d\. (.*)\r\n-+\r$", text, re.M)
        self.assertEqual(headings, ["{fmt}", "Qt's entry point", "Qt", "GCC's runtime libraries (libstdc++, libgcc)",
                                    "MinGW-w64 runtime and winpthreads"])
        self.assertIn("\r\nFiles: libwinpthread-1.dll\r\n", text)
        self.assertIn("\r\nCopyright (C) 2019 The Qt Company Ltd.\r\nBSD 3\r\n", text)

    def test_a_program_without_its_link_map_is_refused(self):
        folder = self.folder("no-map")
        os.remove(os.path.join(folder.root, "build", "link-maps", "autoclicker.map"))
        self.assertIn("no link map", folder.refusal() or "")


if __name__ == "__main__":
    unittest.main()
