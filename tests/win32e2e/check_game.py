#!/usr/bin/env python3
"""Reads what the stand-in for the game (tests/game/look_game.cpp) reported while the Windows
program ran beside it under Wine, and checks it as the game counts: every left click at the
attack position (view 0), every right hold about the eat duration, the view at each right press
and release turned by the whole expected distance, the view back at 0 at the end, and both F8
presses seen by the game while it had the focus. Prints "ok"/"FAIL" lines and one table line.

  check_game.py <game output> <expected dx> <expected dy> <eat duration> <label> [no-hotkey]

With no-hotkey (the eat cycle driven without the program, turn_driver.exe) F8 is not looked for.

  check_game.py --killed <game output> <state> <expected dx> <expected dy> <lines before> <label>

checks a run in which the program was killed outright in <state> (press, turned, hold or idle):
every press the game saw has its release, the view is back at 0, the state was what the case is
about, and, for idle, nothing at all came after the first <lines before> lines.
"""
import sys

GLFW_KEY_F8 = 297


def events_of(lines):
    views, presses = [], []
    for line in lines:
        w = line.split()
        if len(w) >= 3 and w[0] == "view":
            views.append((int(w[1]), int(w[2])))
        elif len(w) >= 5 and w[0] in ("left", "right"):
            presses.append((w[0], w[1], int(w[3]), int(w[4])))
    return views, presses


def killed(argv):
    path, state, want_x, want_y, before, label = argv[0], argv[1], int(argv[2]), int(argv[3]), int(argv[4]), argv[5]
    lines = [l.strip() for l in open(path, encoding="utf-8", errors="replace").read().replace("\r", "").split("\n")]
    lines = [l for l in lines if l and not l.startswith("end ")]
    views, presses = events_of(lines)
    checks = []

    def check(ok, what):
        checks.append(ok)
        print(("ok   " if ok else "FAIL ") + label + ": " + what)

    for button in ("left", "right"):
        downs = sum(1 for p in presses if p[0] == button and p[1] == "down")
        ups = sum(1 for p in presses if p[0] == button and p[1] == "up")
        check(downs == ups, f"{downs} {button} presses and {ups} releases")
    last = views[-1] if views else (0, 0)
    check(last == (0, 0), f"view at the end {last}")
    final = presses[-1][:2] if presses else None
    if state == "press":
        check(final == ("left", "up"), f"the last button event was the release of a click ({final})")
    elif state == "hold":
        turns = [(p[2], p[3]) for p in presses if p[:2] == ("right", "down")]
        check(bool(turns) and turns[-1] == (want_x, want_y), f"held at the turn {turns[-1:]}, expected {(want_x, want_y)}")
        check(final == ("right", "up"), f"the last button event was the release of the hold ({final})")
    elif state == "turned":
        check(not any(p[:2] == ("right", "down") for p in presses), "no right press")
        check((want_x, want_y) in views, f"the view was turned by {(want_x, want_y)}")
    elif state == "idle":
        after = lines[before:]
        check(not after, f"nothing after the kill ({after[:3]})")
    return 0 if all(checks) else 1


def main():
    if sys.argv[1:2] == ["--killed"]:
        return killed(sys.argv[2:])
    path, want_x, want_y, eat, label = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    lines = [l.strip() for l in open(path, encoding="utf-8", errors="replace").read().replace("\r", "").split("\n")]
    hotkey = sys.argv[6:7] != ["no-hotkey"]
    checks = []

    def check(ok, what):
        checks.append(ok)
        print(("ok   " if ok else "FAIL ") + label + ": " + what)

    views, presses, f8, focus_lost = [], [], 0, 0
    size = "?"
    for line in lines:
        w = line.split()
        if not w:
            continue
        if w[0] == "ready" and len(w) >= 3:
            size = w[1] + "x" + w[2]
        elif w[0] == "focus" and w[1:2] == ["0"]:
            focus_lost += 1
        elif w[0] == "view" and len(w) >= 3:
            views.append((int(w[1]), int(w[2])))
        elif w[0] == "key" and len(w) >= 3 and int(w[1]) == GLFW_KEY_F8:
            f8 += 1
        elif w[0] in ("left", "right") and len(w) >= 5:
            presses.append((w[0], w[1], float(w[2]), int(w[3]), int(w[4])))

    left = [p for p in presses if p[0] == "left"]
    downs = sum(1 for p in left if p[1] == "down")
    ups = sum(1 for p in left if p[1] == "up")
    off_clicks = [p for p in left if (p[3], p[4]) != (0, 0)]
    check(downs >= 10 and downs == ups, f"{downs} left presses and {ups} releases")
    check(not off_clicks, "every left click at the attack position" +
          ("" if not off_clicks else f" (not: {off_clicks[:3]})"))
    holds, turns, since = [], [], None
    for p in presses:
        if p[0] != "right":
            continue
        if p[1] == "down":
            since = p[2]
            turns.append((p[3], p[4]))
        elif since is not None:
            holds.append(p[2] - since)
            since = None
    check(len(holds) >= 3, f"{len(holds)} right holds")
    # The game sees each press and release a little late under Wine, not always by the same amount.
    check(all(eat - 0.05 <= h < eat + 0.3 for h in holds), "holds " + " ".join(f"{h:.2f}" for h in holds))
    check(all(t == (want_x, want_y) for t in turns) and turns,
          f"turn seen per cycle {turns}, expected {(want_x, want_y)}")
    last = views[-1] if views else (0, 0)
    check(last == (0, 0), f"view at the end {last}")
    if hotkey:
        check(f8 == 2, f"the game saw {f8} of the 2 F8 presses")
    check(focus_lost == 0, "the game kept the focus")

    def signed(v):
        return f"+{v}" if v > 0 else str(v)

    turn_text = ", ".join(signed(x) + ("/" + signed(y) if want_y else "") for x, y in turns)
    print(f"table | {label} ({size}) | {downs} of {ups} | {len(holds)}: "
          + " ".join(f"{h:.2f}" for h in holds) + f" | {turn_text} | {signed(last[0])}/{signed(last[1])} |")
    return 0 if all(checks) else 1


if __name__ == "__main__":
    sys.exit(main())
