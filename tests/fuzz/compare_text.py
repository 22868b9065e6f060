#!/usr/bin/env python3
"""Compares the four text rules with Python on generated inputs from every Unicode plane.

  trim                  str.strip with the rule's characters (White_Space and U+001C..U+001F)
  lower-case            str.lower
  number text           float, on the text with White_Space stripped, where the rule is
                        narrower: float also strips U+001C..U+001F (str.isspace), number text
                        does not, so a text with one of those at an end is no number
  shortest double text  repr of a float

Both sides read Unicode tables: Python's unicodedata and Qt's, whose versions may differ. The
inputs use only code points on which the two agree whether they are assigned (Python's category
is not Cn exactly where Qt names a version); an unassigned code point has the same (default)
properties in both. With Python 3.11 and Qt 6.4 both are Unicode 14.0, and only the 66
noncharacters are left out (Qt's table dates them, Python calls them unassigned), besides the
surrogates, which UTF-8 cannot carry.

usage: compare_text.py --dump PATH/text_rules_dump [--seed N] [--count N]
"""
import argparse
import math
import random
import struct
import subprocess
import sys
import unicodedata

# The Unicode White_Space property (PropList.txt; unchanged since Unicode 6.3).
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
               "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")
SEPARATORS = "\x1c\x1d\x1e\x1f"
TRIMMED = WHITE_SPACE + SEPARATORS


def qt_assigned(dump):
    out = subprocess.run([dump], input=b"U\n", check=True, stdout=subprocess.PIPE).stdout.decode("ascii")
    ranges, version = out.split()
    known = bytearray(0x110000)
    for part in ranges.split(","):
        first, last = (int(x, 16) for x in part.split("-"))
        known[first:last + 1] = b"\x01" * (last - first + 1)
    return known, int(version)


class Pools:
    """Code points to draw from: all agreed ones by plane, and the ones each rule turns on."""

    def __init__(self, qt_known):
        self.by_plane = [[] for _ in range(17)]
        self.excluded = 0
        digits, cased, ignorable, special = [], [], [], []
        for cp in range(0x110000):
            if 0xD800 <= cp <= 0xDFFF:
                continue
            ch = chr(cp)
            category = unicodedata.category(ch)
            if (category != "Cn") != bool(qt_known[cp]):
                self.excluded += 1
                continue
            self.by_plane[cp >> 16].append(ch)
            if category == "Nd":
                digits.append(ch)
            if ch.lower() != ch or ch.upper() != ch:
                cased.append(ch)
            if category in ("Mn", "Me", "Cf", "Lm", "Sk"):
                ignorable.append(ch)
            if len(ch.lower()) > 1:
                special.append(ch)
        self.digits = digits
        self.cased = cased
        self.ignorable = ignorable + list("'.:\u00b7\u2018\u2019\u2024\u2027")
        self.special = special + ["\u03a3", "\u0345", "\u0130"]
        self.planes = [p for p in self.by_plane if p]

    def any(self, rng):
        return rng.choice(rng.choice(self.planes))


def make_trim(rng, pools):
    def edge():
        return "".join(rng.choice(TRIMMED) for _ in range(rng.randrange(4)))
    middle = "".join(pools.any(rng) if rng.random() < 0.7 else rng.choice(TRIMMED)
                     for _ in range(rng.randrange(5)))
    return edge() + middle + edge()


def make_lower(rng, pools):
    # Dense in what the final sigma's context looks at: cased letters, case-ignorable ones,
    # capital sigma and U+0345, with anything else from every plane between them.
    sources = [pools.cased, pools.ignorable, pools.special, ["\u03a3"] * 4, [" ", "1", "A"]]
    out = []
    for _ in range(rng.randrange(1, 9)):
        out.append(pools.any(rng) if rng.random() < 0.3 else rng.choice(rng.choice(sources)))
    return "".join(out)


def make_number(rng, pools):
    def digits():
        n = rng.randrange(0, 6)
        script = rng.choice(pools.digits)
        zero = ord(script) - unicodedata.decimal(script)
        out = []
        for _ in range(n):
            if rng.random() < 0.5:
                out.append(chr(ord("0") + rng.randrange(10)))
            else:
                out.append(chr(zero + rng.randrange(10)) if rng.random() < 0.8 else rng.choice(pools.digits))
            if rng.random() < 0.15:
                out.append("_" * rng.choice((1, 1, 1, 2)))
        return "".join(out)

    def pad():
        return "".join(rng.choice(WHITE_SPACE + SEPARATORS if rng.random() < 0.3 else WHITE_SPACE)
                       for _ in range(rng.randrange(3)))

    kind = rng.random()
    if kind < 0.15:
        word = rng.choice(("inf", "infinity", "nan", "in", "infinit", "nann"))
        body = "".join(c.upper() if rng.random() < 0.5 else c for c in word)
        body = rng.choice(("", "+", "-")) + body
    else:
        body = rng.choice(("", "", "+", "-")) + digits()
        if rng.random() < 0.6:
            body += "." + digits()
        if rng.random() < 0.4:
            body += rng.choice("eE") + rng.choice(("", "+", "-")) + digits()
    if rng.random() < 0.15 and body:
        at = rng.randrange(len(body) + 1)
        body = body[:at] + pools.any(rng) + body[at:]
    return pad() + body + pad()


def python_number(text):
    body = text.strip(WHITE_SPACE)
    if body != body.strip(SEPARATORS):
        return None
    try:
        return float(body)
    except ValueError:
        return None


def bits(x):
    return struct.pack(">d", x).hex()


def make_doubles(rng, count):
    specials = [0.0, -0.0, 1e16, 9999999999999998.0, 1e-4, 0.0001, 0.00009999999999999999, 5e-324,
                1.7976931348623157e308, 2.2250738585072014e-308, 0.1, 0.75, 120.0, 1e22, 1e23,
                float("inf"), float("-inf"), float("nan")]
    out = [bits(x) for x in specials]
    for _ in range(count):
        r = rng.random()
        if r < 0.5:
            out.append("%016x" % rng.getrandbits(64))
        elif r < 0.8:
            out.append(bits(float("%de%d" % (rng.randrange(1, 10 ** rng.randrange(1, 18)), rng.randrange(-30, 30)))))
        else:
            out.append(bits(rng.choice((1, -1)) * 10.0 ** rng.randrange(-6, 18) * rng.choice((1, 1.5, 0.999999, 7))))
    return out


def run_dump(dump, questions):
    data = "".join(q + "\n" for q in questions).encode("ascii")
    out = subprocess.run([dump], input=data, check=True, stdout=subprocess.PIPE).stdout.decode("ascii")
    answers = out.split("\n")[:-1]
    if len(answers) != len(questions):
        sys.exit("compare_text: %d answers for %d questions" % (len(answers), len(questions)))
    return answers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="path of the text_rules_dump tool")
    parser.add_argument("--seed", type=int, default=20261217)
    parser.add_argument("--count", type=int, default=6000, help="inputs per rule")
    args = parser.parse_args()
    rng = random.Random(args.seed)

    qt_known, qt_version = qt_assigned(args.dump)
    pools = Pools(qt_known)
    print("compare_text: Python's tables Unicode %s, Qt's version code %d; %d code points left out "
          "(assigned in one only); inputs from planes %s"
          % (unicodedata.unidata_version, qt_version, pools.excluded,
             ",".join(str(i) for i, p in enumerate(pools.by_plane) if p)))

    texts = {"T": [], "L": [], "N": []}
    for _ in range(args.count):
        texts["T"].append(make_trim(rng, pools))
        texts["L"].append(make_lower(rng, pools))
        texts["N"].append(make_number(rng, pools))
    # Every plane's code points once in each text rule at least, one plane per text.
    for plane in pools.planes:
        sample = "".join(rng.choice(plane) for _ in range(16))
        for rule in texts:
            texts[rule].append(sample)

    questions, expected = [], []
    for rule, items in texts.items():
        for text in items:
            questions.append(rule + " " + text.encode("utf-8").hex())
            if rule == "T":
                expected.append(text.strip(TRIMMED).encode("utf-8").hex())
            elif rule == "L":
                expected.append(text.lower().encode("utf-8").hex())
            else:
                value = python_number(text)
                expected.append("none" if value is None else bits(value))
    for b in make_doubles(rng, args.count):
        questions.append("S " + b)
        expected.append(repr(struct.unpack(">d", bytes.fromhex(b))[0]))

    answers = run_dump(args.dump, questions)
    differ = []
    counts = {}
    for question, answer, want in zip(questions, answers, expected):
        rule = question[0]
        counts[rule] = counts.get(rule, 0) + 1
        same = answer == want
        if not same and rule == "N" and "none" not in (answer, want):
            a = struct.unpack(">d", bytes.fromhex(answer))[0]
            b = struct.unpack(">d", bytes.fromhex(want))[0]
            same = math.isnan(a) and math.isnan(b)  # the sign of a not-a-number is nobody's
        if not same:
            differ.append((question, answer, want))

    names = {"T": "trim", "L": "lower-case", "N": "number text", "S": "shortest double text"}
    print("compare_text: " + ", ".join("%s %d" % (names[r], n) for r, n in counts.items())
          + "; %d differ" % len(differ))
    for question, answer, want in differ[:40]:
        shown = question
        if question[0] != "S":
            shown = question[:2] + ascii(bytes.fromhex(question[2:]).decode("utf-8"))
        print("DIFFERS %s: ours %s, python %s" % (shown, answer, want))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
