#!/usr/bin/env python3
"""The report of a night's run (bench/night): the samples as a table, the growth from the first
sample after the start to the last, the Debug Log pane's share of it, and the checks of the end:
app.log and its older copies in order, without a gap or a torn line, none past its limit; no
button held; the program closed normally and its guardian gone with it. Prints Markdown; the
status is 1 when a check failed.

  night_report.py <samples> <log folder> <x11|wine> <minutes> <lines on|off> <started> <commit>

A sample line: <seconds> <RSS kB> <peak RSS kB> <descriptors> <threads> <guardian RSS kB>
<handles> <GDI objects> <USER objects> <eat cycle lines so far>; -1 where there is no count.
"""
import os
import re
import sys

LIMIT = 1_000_000
STAMP = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| (INFO|ERROR|WARNING) \| ")


def read_samples(path):
    rows, tail = [], {}
    for line in open(path, encoding="utf-8"):
        w = line.split()
        if not w:
            continue
        if w[0] in ("buttons", "exit", "guardian"):
            tail[w[0]] = w[1:]
            continue
        rows.append([int(x) for x in w])
    return rows, tail


def check_logs(folder, must_rotate):
    """The log's files oldest first, joined: every line whole and stamped (trace lines after an
    ERROR line), the filler numbered without a gap, the eat cycle's lines alternating, the stamps
    in order, no file past the limit, and at least one rotation."""
    problems = []
    names = [n for n in ("app.log.3", "app.log.2", "app.log.1", "app.log") if os.path.exists(os.path.join(folder, n))]
    extra = sorted(set(os.listdir(folder)) - {"app.log", "app.log.1", "app.log.2", "app.log.3"})
    if extra:
        problems.append(f"files other than app.log and its copies: {extra}")
    if must_rotate and "app.log.1" not in names:
        problems.append("app.log never rotated")
    lines, sizes = [], {}
    for n in names:
        data = open(os.path.join(folder, n), "rb").read()
        sizes[n] = len(data)
        if data and not data.endswith(b"\n"):
            problems.append(f"{n} ends in the middle of a line")
        lines += [(n, l) for l in data.split(b"\n")[:-1]]
    for n, size in sizes.items():
        if n != "app.log" and size >= LIMIT:
            problems.append(f"{n} holds {size} bytes, past the limit")
    # The eat cycle's lines: "Eating..." and "Back to attack position" in turn. A cycle that a stop
    # cut short during its turn or settle wait logs "Back to attack position" alone, and the stop
    # logs "Autoclicker disabled" right after it; any other repeat means a line went missing.
    last_stamp, filler, eating, in_trace, stop_due = b"", -1, None, False, None
    for n, l in lines:
        l = l.rstrip(b"\r")
        m = STAMP.match(l)
        if not m:
            if not in_trace:
                problems.append(f"a line without its stamp in {n}: {l[:80]!r}")
            continue
        in_trace = m.group(1) == b"ERROR"
        stamp = l[:23]
        if stamp < last_stamp:
            problems.append(f"out of order in {n}: {l[:60]!r}")
        last_stamp = stamp
        text = l[m.end():]
        if text.startswith(b"filler "):
            k = int(text[7:])
            if k != filler + 1:
                problems.append(f"filler {filler} is followed by filler {k} in {n}")
            filler = k
        elif text in (b"Eating...", b"Back to attack position", b"Autoclicker disabled", b"Autoclicker enabled"):
            if stop_due is not None and text != b"Autoclicker disabled":
                problems.append(f"two Back to attack position lines in a row in {stop_due}: a line is missing")
            stop_due = None
            if text in (b"Autoclicker disabled", b"Autoclicker enabled"):
                eating = None
                continue
            now = text == b"Eating..."
            if eating is True and now:
                problems.append(f"two Eating... lines in a row in {n}: a line is missing")
            if eating is False and not now:
                stop_due = n
            eating = now
    return problems, sizes, len(lines)


def main():
    samples, folder, target, minutes, lines_mode, started, commit = sys.argv[1:8]
    rows, tail = read_samples(samples)
    checks = []

    def check(ok, what):
        checks.append(ok)
        return ("ok   " if ok else "FAIL ") + what

    out = [f"### {target}, {minutes} min, eat cycles {'on' if lines_mode == 'on' else 'off (no lines)'}", ""]
    out.append(f"- started {started}, commit {commit}; settings: attack 0.01 s, "
               f"eat every {'1 s' if lines_mode == 'on' else 'never'}, hold 0.05 s, turning 450 px right")
    if not rows:
        out.append("- " + check(False, "no samples: the program did not come up"))
        print("\n".join(out))
        return 1
    out += ["", "| s | RSS kB | peak kB | descriptors | threads | guardian kB | handles | GDI | USER | eat lines |",
            "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
    for r in rows:
        out.append("| " + " | ".join("-" if v < 0 else str(v) for v in r) + " |")
    out.append("")
    # The first minute settles (the window's first paint, the first cycles' allocations); growth
    # counts from the first sample after it.
    base = next((r for r in rows if r[0] >= 60), rows[0]) if len(rows) > 2 else rows[0]
    last = rows[-1]
    grown_kb = last[1] - base[1]
    pane = last[9] - base[9]
    out.append(f"- RSS {base[1]} kB at {base[0]} s, {last[1]} kB at {last[0]} s: {grown_kb:+d} kB; "
               f"peak {max(r[2] for r in rows)} kB")
    if pane > 0:
        out.append(f"- the Debug Log pane took {pane} lines meanwhile (it keeps every line): "
                   f"{grown_kb * 1024 / pane:.0f} bytes of the growth per line")
    else:
        out.append("- the Debug Log pane took no lines meanwhile")
    for name, i in (("descriptors", 3), ("threads", 4), ("guardian RSS kB", 5), ("handles", 6), ("GDI objects", 7),
                    ("USER objects", 8)):
        values = [r[i] for r in rows if r[i] >= 0]
        if target == "wine" and i >= 6 and not any(values):
            # GetProcessHandleCount and GetGuiResources answer 0 under Wine: it keeps no such count.
            out.append(f"- {name}: Wine does not count them (it answers 0)")
        elif values:
            out.append(f"- {name}: {min(values)} to {max(values)}, first {values[0]}, last {values[-1]}")
    out.append(f"- " + check(last[0] >= int(minutes) * 60 - 5, f"the program ran the whole {minutes} min ({last[0]} s)"))
    # Without eat cycles nothing is logged while the engine is on, so nothing rotates.
    problems, sizes, count = check_logs(folder, lines_mode == "on")
    out.append("- " + check(not problems, f"the log's files in order, none torn or past its limit "
                                         f"({count} lines; " + ", ".join(f"{n} {s} B" for n, s in sizes.items()) + ")"))
    for p in problems[:10]:
        out.append(f"  - {p}")
    buttons = tail.get("buttons", ["?", "?", "?", "?"])
    out.append("- " + check(buttons[2:4] == ["0", "0"], f"no button held at the end (left {buttons[2]}, right {buttons[3]})"))
    out.append("- " + check(tail.get("exit") == ["0"], f"closed normally (status {' '.join(tail.get('exit', ['?']))})"))
    out.append("- " + check(tail.get("guardian") == ["gone"], "its guardian ended with it"))
    out.append("")
    print("\n".join(out))
    return 0 if all(checks) else 1


if __name__ == "__main__":
    sys.exit(main())
