#!/usr/bin/env python3
"""Kills the built program at random moments of its run, then runs it again with its callers log
moved away, and counts the boards whose bulletins are torn (neither yesterday's text nor the new
one) or mixed (some old, some new), and the files left behind.

    tests/e2e/kill_campaign.py build/qorval 10000 [workers]

Half the boards start with yesterday's bulletins, half with none. The moments are spread evenly
over a run's length, measured first. Exit status 1 when any board is torn, mixed or left with a
file it did not have.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(SOURCE, "examples")
BULLETINS = ("TOPTEN.ANS", "TOPTEN.ASC", "TOPTEN.RIP")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_board(root, old_texts, log):
    board = tempfile.mkdtemp(dir=root)
    for name in ("QORVAL.CFG", "QORVAL.CLR"):
        shutil.copy(os.path.join(EXAMPLES, name), board)
    with open(os.path.join(board, "CALLERS.LOG"), "wb") as f:
        f.write(log)
    config = read(os.path.join(board, "QORVAL.CFG")).replace(b"CALLERS.LOG", b"MOVED.LOG", 1)
    with open(os.path.join(board, "NEXT.CFG"), "wb") as f:
        f.write(config)
    for name, text in old_texts.items():
        with open(os.path.join(board, name), "wb") as f:
            f.write(text)
    return board


def run(program, board, args=()):
    return subprocess.run([program, *args], cwd=board, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def trial(program, root, log, old_texts, new_texts, delay, with_bulletins):
    board = make_board(root, old_texts if with_bulletins else {}, log)
    before = set(os.listdir(board))
    child = subprocess.Popen([program], cwd=board, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    child.send_signal(signal.SIGKILL)
    killed = child.wait() == -signal.SIGKILL
    run(program, board, ["NEXT.CFG"])
    old = new = torn = 0
    for name in BULLETINS:
        path = os.path.join(board, name)
        now = read(path) if os.path.exists(path) else None
        if now == new_texts[name]:
            new += 1
        elif now == (old_texts[name] if with_bulletins else None):
            old += 1
        else:
            torn += 1
    after = set(os.listdir(board))
    if not with_bulletins and new == 3:
        after -= set(BULLETINS)
    left = after != before
    shutil.rmtree(board)
    return killed, torn > 0, torn == 0 and old != 3 and new != 3, left


def main():
    program = os.path.abspath(sys.argv[1])
    trials = int(sys.argv[2])
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    root = tempfile.mkdtemp(prefix="qorval-kill-")
    log = read(os.path.join(EXAMPLES, "CALLERS.LOG"))
    # Yesterday's bulletins: those of the log's first half.
    half = make_board(root, {}, log[: len(log) // 2])
    assert run(program, half) == 0
    old_texts = {name: read(os.path.join(half, name)) for name in BULLETINS}
    reference = make_board(root, {}, log)
    started = time.monotonic()
    for _ in range(20):
        for name in BULLETINS:
            if os.path.exists(os.path.join(reference, name)):
                os.remove(os.path.join(reference, name))
        assert run(program, reference) == 0
    length = (time.monotonic() - started) / 20
    new_texts = {name: read(os.path.join(reference, name)) for name in BULLETINS}
    assert old_texts != new_texts
    rng = random.Random(1)
    plans = [(rng.uniform(0, 2.0 * length), i % 2 == 0) for i in range(trials)]
    with ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda p: trial(program, root, log, old_texts, new_texts, *p), plans))
    shutil.rmtree(root)
    killed = sum(r[0] for r in results)
    torn = sum(r[1] for r in results)
    mixed = sum(r[2] for r in results)
    left = sum(r[3] for r in results)
    print(f"{trials} runs of {length * 1000:.1f} ms, killed at a random moment: {killed} killed before they ended, "
          f"{torn} torn, {mixed} mixed, {left} with a file left behind")
    return 1 if torn or mixed or left else 0


if __name__ == "__main__":
    sys.exit(main())
