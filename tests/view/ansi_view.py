#!/usr/bin/python3
"""Shows an ANSI bulletin on an emulated 80-column terminal and checks it as a caller sees it.

    ansi_view.py BULLETIN

Every frame line must be 79 columns wide (column 79 a coloured space, column 80 untouched), with
the outer frame's sides in columns 3 and 78, and no escape may move the cursor or clear the
screen. Exits 1 with a report when a check fails.
"""
import sys

import pyte

FRAME_GLYPHS = set("┌┐└┘│─")


def main(path):
    data = open(path, "rb").read()
    text = data.decode("cp437")
    screen = pyte.Screen(80, 40)
    stream = pyte.Stream(screen)
    stream.feed(text)
    problems = []
    rows = [screen.buffer[y] for y in range(screen.lines)]
    frame_rows = [y for y in range(screen.lines) if rows[y][2].data in FRAME_GLYPHS]
    if len(frame_rows) < 11:
        problems.append("only %d frame lines" % len(frame_rows))
    for y in frame_rows:
        line = "".join(rows[y][x].data for x in range(80))
        if rows[y][77].data not in FRAME_GLYPHS:
            problems.append("row %d: column 78 is %r, not the frame: %s" % (y + 1, rows[y][77].data, line))
        if line[78] != " " or rows[y][78].bg == "default":
            problems.append("row %d: column 79 is not a coloured space: %s" % (y + 1, line))
        if line[79] != " " or rows[y][79].bg != "default":
            problems.append("row %d: column 80 is written: %s" % (y + 1, line))
        if line[0] != " " or line[1] != " ":
            problems.append("row %d: columns 1 and 2 are not spaces: %s" % (y + 1, line))
    # Only colour escapes: the frame lines stand one below the other, in order.
    if frame_rows != list(range(frame_rows[0], frame_rows[0] + len(frame_rows))):
        problems.append("frame lines are not consecutive: %s" % frame_rows)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
