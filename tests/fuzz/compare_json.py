#!/usr/bin/env python3
"""Compares the settings reader with Python's json module on a corpus of files.

For each file both must agree on accept or reject, and on the value where they accept. Python
reads NaN, Infinity and -Infinity like the reader does; the bytes are decoded as strict UTF-8
first, as the reader requires, after one UTF-8 byte order mark at the very start is taken off
(the reader skips that one mark; json.loads then refuses any other, as the reader does). Where the two sets of rules differ on purpose the file is counted
as skipped, with the reason:
  - nesting deeper than the reader's limit (512), or deeper than Python's recursion allows;
  - strings with a lone surrogate escape (what the reader makes of one is its own choice).

usage: compare_json.py --dump PATH/settings_reader_dump [corpus dir or file ...]
Without corpus arguments: the seed corpus of the settings fuzzer and, when present, the corpus a
fuzz run grew under build/fuzz/corpus-run/.
"""
import argparse
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
READER_MAX_DEPTH = 512


class Skip(Exception):
    pass


def nesting_depth(text):
    """Deepest bracket nesting outside strings (0 for a scalar)."""
    depth = deepest = 0
    in_string = escaped = False
    for ch in text:
        if in_string:
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
        elif ch == '"':
            in_string = True
        elif ch in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif ch in "]}":
            depth -= 1
    return deepest


def tagged(value):
    """Python's value in the reader dump's tagged form."""
    if value is None:
        return None
    if value is True or value is False:
        return value
    if isinstance(value, float):
        return ["n", value]
    if isinstance(value, str):
        try:
            return ["s", value.encode("utf-8").hex()]
        except UnicodeEncodeError:
            raise Skip("lone surrogate")
    if isinstance(value, _Pairs):
        return ["o", [[k.encode("utf-8", "surrogatepass").hex(), tagged(v)] for k, v in value]]
    if isinstance(value, list):
        return ["a", [tagged(v) for v in value]]
    raise AssertionError(type(value))


class _Pairs(list):
    """An object's members in document order, duplicates kept."""


UTF8_BOM = b"\xef\xbb\xbf"


def python_verdict(data):
    if data.startswith(UTF8_BOM):
        data = data[len(UTF8_BOM):]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return ("reject", None)
    if nesting_depth(text) > READER_MAX_DEPTH:
        raise Skip("deeper than the reader's limit")
    try:
        value = json.loads(text, object_pairs_hook=_Pairs, parse_int=float)
    except RecursionError:
        raise Skip("deeper than Python's recursion")
    except ValueError:
        return ("reject", None)
    for key_check in _keys(value):
        try:
            key_check.encode("utf-8")
        except UnicodeEncodeError:
            raise Skip("lone surrogate")
    return ("accept", tagged(value))


def _keys(value):
    if isinstance(value, _Pairs):
        for k, v in value:
            yield k
            yield from _keys(v)
    elif isinstance(value, list):
        for v in value:
            yield from _keys(v)


def same(reader, python):
    """Compares the reader's dump (numbers as text) with Python's tagged value."""
    if reader is None or isinstance(reader, bool):
        return reader is python if isinstance(python, bool) or python is None else False
    if not isinstance(reader, list) or not isinstance(python, list) or reader[0] != python[0]:
        return False
    tag = reader[0]
    if tag == "n":
        a = float(reader[1])
        b = python[1]
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)
    if tag == "s":
        return reader[1] == python[1]
    if tag == "a":
        return len(reader[1]) == len(python[1]) and all(same(x, y) for x, y in zip(reader[1], python[1]))
    if tag == "o":
        return len(reader[1]) == len(python[1]) and all(
            rk == pk and same(rv, pv) for (rk, rv), (pk, pv) in zip(reader[1], python[1]))
    return False


def corpus_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full):
                    yield full
        elif os.path.isfile(path):
            yield path


def reader_verdicts(dump, files):
    verdicts = []
    for start in range(0, len(files), 256):
        chunk = files[start:start + 256]
        out = subprocess.run([dump] + chunk, check=True, stdout=subprocess.PIPE).stdout.decode("ascii")
        lines = out.splitlines()
        if len(lines) != len(chunk):
            sys.exit("compare_json: the dump tool gave %d lines for %d files" % (len(lines), len(chunk)))
        for line in lines:
            if line == "reject":
                verdicts.append(("reject", None))
            elif line.startswith("accept "):
                verdicts.append(("accept", json.loads(line[len("accept "):])))
            else:
                sys.exit("compare_json: unexpected dump line: " + line[:80])
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="path of the settings_reader_dump tool")
    parser.add_argument("corpus", nargs="*")
    args = parser.parse_args()
    corpus = args.corpus or [os.path.join(HERE, "corpus", "fuzz_settings")] + [
        p for p in [os.path.join(ROOT, "build", "fuzz", "corpus-run", "fuzz_settings")] if os.path.isdir(p)]
    files = list(corpus_files(corpus))
    if not files:
        sys.exit("compare_json: no files in " + ", ".join(corpus))

    skipped = {}
    disagreements = []
    agreed = {"accept": 0, "reject": 0}
    for path, (verdict, value) in zip(files, reader_verdicts(args.dump, files)):
        with open(path, "rb") as f:
            data = f.read()
        try:
            py_verdict, py_value = python_verdict(data)
        except Skip as why:
            skipped[str(why)] = skipped.get(str(why), 0) + 1
            continue
        if verdict != py_verdict:
            disagreements.append("%s: reader %s, python %s" % (path, verdict, py_verdict))
        elif verdict == "accept" and not same(value, py_value):
            disagreements.append("%s: both accept, values differ" % path)
        else:
            agreed[verdict] += 1

    print("compare_json: %d files, %d agree (%d accepted, %d rejected by both), %d differ"
          % (len(files), agreed["accept"] + agreed["reject"], agreed["accept"], agreed["reject"],
             len(disagreements)))
    for why, n in sorted(skipped.items()):
        print("compare_json: skipped %d: %s" % (n, why))
    for line in disagreements[:50]:
        print("DIFFERS " + line)
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
