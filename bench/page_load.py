#!/usr/bin/env python3
"""How long vorlan-tohtml's page of a whole evening's play takes to open; prints the figures.

A generated 15 MB movie (300,000 lines of colourful MUD output, prompts, pauses and 200
annotations) is exported, and beside it the bench writes a plain page of the same transcript
of its own: no colours, its lines cut into the same blocks that the browser lays out only as
they come into view. Each page is opened in a fresh headless chromium, in turns, RUNS times;
a page's time runs from the navigation to the second frame after its load event. Target: the
exported page in at most 3 x the plain page's median time. Beside them, as a floor, the same
page with its transcript not shown at all (display: none): what parsing its markup costs.

The page's player: its reel and script against the rest of the page (target: at most 15%
more), and 10 s of playing at speed 20 in chromium, with every task over 50 ms that its
performance timeline records while playing (target: none), and the longest gap between frames.

Given REFERENCE (a BINDIR of an earlier build), the page's size is also set against that
build's page of the same movie. Target: at most 1.10 x.

Usage: bench/page_load.py [BINDIR] [RUNS] [REFERENCE]
  BINDIR holds vorlan-tohtml, as installed; default build/stage/bin, relative to the source
  tree. Needs chromium (a test package).
Exits 1 when a target is missed.
"""
import html
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests"))
from support.chromium import Chromium  # noqa: E402  (the tests' own, beside this tree)

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINES = 300_000
ANNOTATIONS = 200
BLOCK_LINES = 2000  # as the page's own blocks
DEADLINE = 600.0

COLOURS = [31, 32, 33, 34, 35, 36, 37, 91, 92, 93, 94, 95, 96]
WORDS = ["goblin", "sword", "the", "north", "gate", "misty", "fountain", "hits", "you", "dodges",
         "cleric", "casts", "a", "spell", "of", "healing", "on", "Ylva"]


def movie_line(n):
    """One record of coloured output, about 50 bytes."""
    c1, c2 = COLOURS[n % len(COLOURS)], COLOURS[(n * 7) % len(COLOURS)]
    w = [WORDS[(n * k) % len(WORDS)] for k in (1, 3, 5, 7)]
    if n % 10 == 9:
        return (f"prompt \x1b[1;{c1}mHP:{n % 500}\x1b[0m \x1b[{c2}mMV:{n % 90}\x1b[0m> \n"
                "sleep 120\n").encode()
    return f"line \x1b[{c1}m{w[0]} {w[1]}\x1b[0m {w[2]} \x1b[1;{c2}m{w[3]}\x1b[0m #{n}.\n".encode()


def write_movie(path):
    every = LINES // ANNOTATIONS
    with open(path, "wb") as f:
        for n in range(LINES):
            if n % every == every // 2:
                f.write(b"#10 Chapter %d: into the caves\n" % (n // every + 1))
            f.write(movie_line(n))


def shown_text(path):
    """The movie's transcript as the page shows it, colours left out."""
    out = []
    with open(path, "rb") as f:
        for record in f:
            text = record.decode().rstrip("\n")
            if text.startswith("line "):
                out.append(re.sub("\x1b\\[[0-9;]*m", "", text[5:]) + "\n")
            elif text.startswith("prompt "):
                out.append(re.sub("\x1b\\[[0-9;]*m", "", text[7:]))
            elif text.startswith("#"):
                out.append("##==> " + text.split(" ", 1)[1] + "\n")
    return "".join(out)


def write_plain_page(path, text):
    lines = text.splitlines(keepends=True)
    blocks = ["".join(lines[i:i + BLOCK_LINES]) for i in range(0, len(lines), BLOCK_LINES)]
    with open(path, "w") as f:
        f.write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<title>plain</title>\n<style>\n"
                "pre { margin: 0; padding: 0.5em; white-space: pre-wrap; line-height: 1.25;\n"
                "  font-family: \"DejaVu Sans Mono\", monospace; }\n"
                ".k { display: block; content-visibility: auto;\n"
                "  contain-intrinsic-block-size: auto 2500em; }\n"
                "</style>\n</head>\n<body>\n<pre>")
        for block in blocks:
            f.write("<span class=\"k\">" + html.escape(block) + "</span>")
        f.write("</pre>\n</body>\n</html>\n")


def cpu_seconds(root):
    """User and system time so far of a process and all its descendants (Linux /proc)."""
    ticks = os.sysconf("SC_CLK_TCK")
    parents, times = {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(pid)] = int(fields[1])
        times[int(pid)] = (int(fields[11]) + int(fields[12])) / ticks
    total = 0.0
    for pid, t in times.items():
        p = pid
        while p > 1 and p != root:
            p = parents.get(p, 0)
        if p == root:
            total += t
    return total


def load_time(path):
    """Seconds from navigating to the page in a fresh browser to its second frame after load,
    on the clock and in the browser's processors' time."""
    browser = Chromium(DEADLINE)
    try:
        target = browser.send("Target.createTarget", url="about:blank")["targetId"]
        session = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        browser.send("Page.enable", session)
        cpu = cpu_seconds(browser.proc.pid) if os.path.isdir("/proc") else 0.0
        start = time.monotonic()
        browser.send("Page.navigate", session, url="file://" + path)
        browser.wait_event("Page.loadEventFired")
        browser.send("Runtime.evaluate", session, awaitPromise=True, expression=(
            "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))"))
        wall = time.monotonic() - start
        if os.path.isdir("/proc"):
            cpu = cpu_seconds(browser.proc.pid) - cpu
        return wall, cpu
    finally:
        browser.close()


PLAY_SECONDS = 10


def playing(path):
    """Long tasks (ms) and the longest gap between frames (ms) while the page's player plays
    at speed 20 for PLAY_SECONDS, and the offset it reached."""
    browser = Chromium(DEADLINE)
    try:
        target = browser.send("Target.createTarget", url="about:blank")["targetId"]
        session = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        browser.send("Page.enable", session)
        browser.send("Page.navigate", session, url="file://" + path)
        browser.wait_event("Page.loadEventFired")

        def evaluate(expression, wait=False):
            r = browser.send("Runtime.evaluate", session, expression=expression,
                             returnByValue=True, awaitPromise=wait)
            if "exceptionDetails" in r:
                raise RuntimeError(str(r["exceptionDetails"]))
            return r["result"].get("value")
        # Its reel read first, at the start; then the measure.
        evaluate("vorlanPlayer.jump(-1)")
        evaluate("""window.benchLong = []; window.benchGap = 0;
            new PerformanceObserver(l => benchLong.push(...l.getEntries().map(e => e.duration)))
              .observe({type: 'longtask'});
            let last = performance.now();
            const frame = now => { benchGap = Math.max(benchGap, now - last); last = now;
                                   requestAnimationFrame(frame); };
            requestAnimationFrame(frame);
            [...'9+++++++++++'].forEach(k => vorlanPlayer.act(k)); true""")
        evaluate(f"new Promise(r => setTimeout(r, {PLAY_SECONDS * 1000}))", wait=True)
        return evaluate("[benchLong, benchGap, vorlanPlayer.status()]")
    finally:
        browser.close()


def main():
    bindir = sys.argv[1] if len(sys.argv) > 1 else "build/stage/bin"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    reference = sys.argv[3] if len(sys.argv) > 3 else None
    if not os.path.isabs(bindir):
        bindir = os.path.join(SOURCE, bindir)
    if shutil.which("chromium") is None:
        sys.exit("needs chromium (Debian package chromium)")
    tmp = tempfile.mkdtemp(prefix="vorlan-bench-")
    missed = False
    try:
        movie, page, plain = (os.path.join(tmp, n) for n in ("m.movie", "m.html", "plain.html"))
        write_movie(movie)
        subprocess.run([os.path.join(bindir, "vorlan-tohtml"), movie, page], check=True)
        write_plain_page(plain, shown_text(movie))
        print(f"movie {os.path.getsize(movie) / 1e6:.1f} MB, {LINES} lines, {ANNOTATIONS} "
              f"annotations; page {os.path.getsize(page) / 1e6:.1f} MB, plain page "
              f"{os.path.getsize(plain) / 1e6:.1f} MB")
        hidden = os.path.join(tmp, "hidden.html")
        with open(page) as f, open(hidden, "w") as h:
            # Its policy left out, since the style sheet no longer has the hash it allows.
            h.write(re.sub('<meta http-equiv="Content-Security-Policy"[^>]*>\n', "",
                           f.read().replace("</style>", "pre { display: none; }\n</style>", 1)))
        times = {"page": [], "plain": [], "hidden": []}
        for _ in range(runs):
            times["plain"].append(load_time(plain))
            times["page"].append(load_time(page))
            times["hidden"].append(load_time(hidden))
        page_s, plain_s = (statistics.median(t[0] for t in times[k]) for k in ("page", "plain"))
        page_cpu, plain_cpu = (statistics.median(t[1] for t in times[k])
                               for k in ("page", "plain"))
        ratio = page_s / plain_s
        print(f"load: page {page_s:.2f} s, plain page {plain_s:.2f} s (medians of {runs}): "
              f"{ratio:.2f} x (target at most 3 x)")
        # The browser's processor time, less swayed by other work on the machine.
        print(f"processor time: page {page_cpu:.2f} s, plain page {plain_cpu:.2f} s: "
              f"{page_cpu / max(plain_cpu, 0.01):.2f} x; load average "
              f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
        hidden_s = statistics.median(t[0] for t in times["hidden"])
        print(f"floor: the page with its transcript hidden {hidden_s:.2f} s: the page takes "
              f"{page_s / hidden_s:.2f} x what parsing it costs")
        missed = ratio > 3
        with open(page, "rb") as f:
            text = f.read()
        player = sum(len(m.group(0)) for m in re.finditer(
            rb'<pre hidden id="player-(?:extra|reel)">.*?</pre>\n|<script>.*?</script>\n', text,
            re.S))
        share = player / (len(text) - player)
        print(f"player: {player / 1e6:.2f} MB of reel and script add {share * 100:.1f}% to the "
              "page (target at most 15%)")
        long_tasks, gap, status = playing(page)
        print(f"playing at speed 20 for {PLAY_SECONDS} s: {len(long_tasks)} tasks over 50 ms"
              f"{' (longest %.0f ms)' % max(long_tasks) if long_tasks else ''} (target none), "
              f"longest gap between frames {gap:.0f} ms; reached {status.split('/')[0].strip()} "
              "bytes")
        missed = missed or share > 0.15 or bool(long_tasks)
        if reference:
            earlier = os.path.join(tmp, "earlier.html")
            subprocess.run([os.path.join(reference, "vorlan-tohtml"), movie, earlier], check=True)
            size = os.path.getsize(page) / os.path.getsize(earlier)
            print(f"size: {os.path.getsize(page)} bytes against {os.path.getsize(earlier)} of "
                  f"the reference: {size:.3f} x (target at most 1.10 x)")
            missed = missed or size > 1.10
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
