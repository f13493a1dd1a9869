"""vorlan-tohtml and vorlan-tocast as installed: the command line and its messages, and what
real clients make of their output: tidy and a headless browser for pages, the asciinema
client and its web player for casts.

Usage: export_test.py BINDIR GROUP [unittest arguments]
  GROUP: CommandLine, Tidy, Asciinema, Browser, Player, Displays, PagePlayer or Firefox
"""
import base64
import functools
import hashlib
import http.server
import html
import json
import pathlib
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from support import bidi
from support.chromium import Chromium, ChromiumError
from support.tmux_pane import Pane
from support.scratch import ScratchCase
from support import tools
from support import charset_movies
from support.messages import input_as_output
from support.waiting import wait_for

BINDIR = None
DEADLINE = 30.0
# The viewer's pacing table, which the page's player is held to.
PACING_TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "reading", "pacing.txt")
HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "examples", "demo.movie")
TOCAST_MAN = os.path.join(HERE, "..", "..", "man", "vorlan-tocast.1")
PLAYER_BUNDLE = None  # the web player's dist/bundle folder, for the Player group
SKIP = tools.SKIP

EXAMPLE = b"line a\nprompt b> \nsleep 1500\nline c\n"
# Markup, entities, quotes and event handlers: all of it must stay text.
HOSTILE = (b"line <script>document.title='pwned';window.pwned=1</script>\n"
           b"line <img src=x onerror=\"window.pwned=2\"> & &amp; \"q\" 'a'\n"
           b"#1 <svg onload=window.pwned=3>\r\n"
           b"line </pre><script>window.pwned=4</script><pre>\n"
           b"prompt <!-- --><iframe src=javascript:window.pwned=5>\n"
           b"line \x1b[31m<b onclick=window.pwned=6>red</b>\x1b[0m\n")
HOSTILE_TEXT = ("<script>document.title='pwned';window.pwned=1</script>\n"
                "<img src=x onerror=\"window.pwned=2\"> & &amp; \"q\" 'a'\n"
                "##==> <svg onload=window.pwned=3>\n"
                "</pre><script>window.pwned=4</script><pre>\n"
                "<!-- --><iframe src=javascript:window.pwned=5>"
                "<b onclick=window.pwned=6>red</b>\n")
# Every look the writers know, controls shown, a carriage return inside a line, a text
# that starts with a newline.
LOOKS = (b"line \nline \x1b[31mred \x1b[91mbold red \x1b[38mgrey \x1b[3200mwhite\x1b[0m\n"
         b"#2 note\n"
         b"line \x1b[34m\x07\x7f\ta\xc2\x85\xe9!\x1b[0m\n"
         b"sleep 250\n"
         b"prompt \x1b[1mend> ")
LOOKS_TEXT = "\nred bold red grey white\n##==> note\n^G^?    a~E\u00e9!\nend> "
LOOKS_CAST = (b"\r\n\x1b[0;31mred \x1b[0;1;31mbold red \x1b[0;1;90mgrey \x1b[0;1;37mwhite"
              b"\r\n\x1b[0;7m##==> note\r\n\x1b[0;34m^G^?    a~E\xc3\xa9!"
              b"\r\n\x1b[0;1mend> \x1b[0m")
# What the viewer's screen shows for the way lines are written: returns and backspaces that
# write over a line, tabs, wide characters, bidirectional controls. Each line ends in "|" or
# "x" so that a browser's columns can be compared.
LAYOUT = ("line cr\rmid|\n"
          "line two\r\x1b[0m\nline three\r\r\n"
          "line abc\b\bX|\n"
          "#1 \ta\tb|\n"
          "line \u65e5\u672c\u8a9e|\n"
          "line abcdef|\n"
          "line \u65e5\u672c\tx\n"
          "line abcd\tx\n"
          "line \u26a1\u2705\U0001f680|\n"
          "line Ylva says: \u202emeti eht em evig\u202c ok|\n"
          "line \u05e9\u05dc\u05d5\u05dd ab|\n"
          "line ab\u65e5\be\tZ|\n"
          "line \u65e5\u672c\b\n"
          # Marks after wide characters and Hangul as separate jamo stay with their cell.
          "line A\u1100\u1161\u11a8B| A\u65e5\u0301B|\n").encode()
LAYOUT_ROWS = ["mid|", "two", "three", "aX|", "##==>   a       b|", "\u65e5\u672c\u8a9e|",
               "abcdef|", "\u65e5\u672c    x", "abcd    x", "\u26a1\u2705\U0001f680|",
               "Ylva says: meti eht em evig ok|", "\u05e9\u05dc\u05d5\u05dd ab|",
               "ab\u65e5e    Z|", "\u65e5\u672c", "A\u1100\u1161\u11a8B| A\u65e5\u0301B|"]

# Words in several scripts: CJK, fullwidth and halfwidth forms, Cyrillic, Hangul; a word whose
# look changes inside it; characters a monospace font lacks (drawn from a fallback font at
# its own width); combining marks. Every row ends in "|".
SCRIPTS_ROWS = ["abcdefghij|",
                "你好世界 hello café|",
                "\x1b[31m你好\x1b[32m世界\x1b[0m ＡＢＣ ｶﾀｶﾅ|",
                "※注意 ①② ℃ Ⅰ Ⅱ end|",
                "e\u0301 a\u20dd \u0e01\u0e34 x|",
                "第3章 Привет ─┼─ 한국어 \U0001f680|"]
SCRIPTS = "".join(f"line {row}\n" for row in SCRIPTS_ROWS).encode()
WIDE = SCRIPTS


def shown_row(row):
    """A row as the page shows it: its colour escapes left out."""
    return re.sub("\x1b\\[[0-9;]*m", "", row)


def columns_of(row):
    """Each character of a row with the terminal column it starts at (combining marks the
    column of the character they go on), as utf8proc gives them widths."""
    import unicodedata
    out, col = [], 0
    for ch in shown_row(row):
        if unicodedata.category(ch) in ("Mn", "Me"):
            out.append((ch, col - 1, 0))
            continue
        width = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
        out.append((ch, col, width))
        col += width
    return out


class Case(ScratchCase):
    def setUp(self):
        super().setUp()
        self.tohtml = os.path.join(BINDIR, "vorlan-tohtml")
        self.tocast = os.path.join(BINDIR, "vorlan-tocast")

    def export(self, prog, movie_name, movie, out_name):
        r = self.run_prog([prog, self.file(movie_name, movie), self.path(out_name)])
        self.assertRun(r, 0, b"")
        return self.path(out_name)


def cast_events(data):
    """The header and the events of a cast, each line parsed on its own."""
    lines = data.decode("utf-8").split("\n")
    assert lines[-1] == "", "a cast ends with a line end"
    parsed = [json.loads(line) for line in lines[:-1]]
    return parsed[0], parsed[1:]


def page_text(page):
    """The set a page names and its <pre>'s text, tags left out."""
    named = re.search(r'<meta name="movie-charset" content="([^"]*)">', page).group(1)
    pre = page[page.index("<pre>") + 5:page.index("</pre>")]
    return named, html.unescape(re.sub(r"<[^>]*>", "", pre))


def cast_text(events):
    """The output of a cast's events, its writer's looks left out, line ends as newlines."""
    joined = "".join(e[2] for e in events if e[1] == "o")
    return re.sub("\x1b\\[[0-9;]*m", "", joined).replace("\r\n", "\n")


class CommandLine(Case):
    def test_character_sets_decided_once_for_the_page_and_the_cast(self):
        for key, (movie, name, shown) in charset_movies.all_movies().items():
            with self.subTest(movie=key):
                # (Compared whole, not diffed: one of them is longer than the sample.)
                with open(self.export(self.tohtml, "m.movie", movie, "m.html"), "rb") as f:
                    self.assertTrue(page_text(f.read().decode("utf-8")) == (name, shown))
                with open(self.export(self.tocast, "m.movie", movie, "m.cast"), "rb") as f:
                    cast = f.read()
                header, events = cast_events(cast)
                self.assertEqual(header["env"], {"MOVIE_CHARSET": name})
                self.assertTrue(cast_text(events) == shown)
                # Read from a pipe, the sample is read once and the reading goes on from it.
                piped = subprocess.run(
                    f"cat {self.path('m.movie')} | {self.tocast} /dev/stdin -", shell=True,
                    capture_output=True, timeout=60)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertTrue(cast_events(piped.stdout)[1] == events)

    def test_usage_with_the_invocation_name(self):
        movie = self.file("m", EXAMPLE)
        for prog in [self.tohtml, self.tocast]:
            for args in [[], [movie], [movie, self.path("o"), self.path("p")]]:
                with self.subTest(prog=prog, args=args):
                    self.assertRun(self.run_prog([prog, *args]), 1, b"",
                                   b"Usage: %s infile outfile\n" % prog.encode())
                    self.assertFalse(os.path.exists(self.path("o")))
        r = self.run_prog(["./vorlan-tocast"], cwd=BINDIR)
        self.assertRun(r, 1, b"", b"Usage: ./vorlan-tocast infile outfile\n")

    def test_input_opened_first_and_the_output_left_alone(self):
        missing = self.path("missing")
        os.mkdir(self.path("dir"))
        for prog in [self.tohtml, self.tocast]:
            with self.subTest(prog=prog):
                kept = self.file("kept", b"keep me\n")
                self.assertRun(self.run_prog([prog, missing, kept]), 1, b"",
                               b'Error opening input file "%s"\n' % missing.encode())
                self.assertRun(self.run_prog([prog, missing, self.path("new")]), 1, b"",
                               b'Error opening input file "%s"\n' % missing.encode())
                self.assertFalse(os.path.exists(self.path("new")))
                # A directory opens but cannot be read: known before the output is touched.
                self.assertRun(self.run_prog([prog, self.path("dir"), kept]), 1, b"",
                               b"Error reading file\n")
                self.assertEqual(self.read("kept"), b"keep me\n")
                out = self.path("no/such/dir")
                self.assertRun(self.run_prog([prog, self.file("m", EXAMPLE), out]), 1, b"",
                               b'Error opening output file "%s"\n' % out.encode())

    def test_refuses_to_write_over_its_input(self):
        movie = self.file("m", EXAMPLE)
        os.link(movie, self.path("hard"))
        os.symlink(movie, self.path("soft"))
        for prog in [self.tohtml, self.tocast]:
            for out in [movie, "m", "./m", self.path("hard"), self.path("soft")]:
                with self.subTest(prog=prog, out=out):
                    r = self.run_prog([prog, movie, out], cwd=self.dir)
                    self.assertRun(r, 1, b"", b'Error opening output file "%s": it is the '
                                   b'input file\n' % out.encode())
                    self.assertEqual(self.read("m"), EXAMPLE)
            with self.subTest(prog=prog, out="- appending to the input"):
                with open(movie, "ab") as appended:
                    r = subprocess.run([prog, movie, "-"], stdout=appended,
                                       stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((r.returncode, r.stderr),
                                 (1, input_as_output("-")))
                self.assertEqual(self.read("m"), EXAMPLE)
            self.assertRun(self.run_prog([prog, "/dev/null", "/dev/null"]), 0, b"")

    def test_standard_output_is_the_file_output(self):
        for prog in [self.tohtml, self.tocast]:
            with self.subTest(prog=prog):
                written = self.export(prog, "m", LOOKS, "o")
                r = self.run_prog([prog, self.path("m"), "-"])
                with open(written, "rb") as f:
                    self.assertRun(r, 0, f.read())

    def test_write_and_read_failures(self):
        movie = self.file("m", EXAMPLE)
        for prog in [self.tohtml, self.tocast]:
            with self.subTest(prog=prog):
                self.assertRun(self.run_prog([prog, movie, "/dev/full"]), 1, b"",
                               b"Error writing file\n")
                with open("/dev/full", "wb") as full:
                    r = subprocess.run([prog, movie, "-"], stdout=full, stderr=subprocess.PIPE,
                                       timeout=60)
                self.assertEqual((r.returncode, r.stderr), (1, b"Error writing file\n"))
                # Reading a process's memory from address 0 fails at once.
                if os.path.exists("/proc/self/mem"):
                    self.assertRun(self.run_prog([prog, "/proc/self/mem", self.path("o")]), 1,
                                   b"", b"Error reading file\n")

    def test_cast_width_measured_when_the_input_can_be_read_twice(self):
        wide = b"line " + b"x" * 150 + b"\nline " + "\u4e2d".encode() * 100 + b"\n"
        # One overlong line among ordinary ones wraps rather than widening the cast.
        one_long = b"line short\n" * 99 + b"line " + b"x" * 300 + b"\n"
        # However short the movie.
        short = b"line short\n" * 20 + b"line " + b"x" * 300 + b"\n"
        # One line in a hundred overlong, and then the last, still open: a cast written at 80
        # to its end is written again, shorter by more than the output holds in memory (the
        # long lines wrap half as often), at the movie's width.
        longest = b"line " + b"x" * 1000000
        last_open = (b"line short\n" * 99 + longest + b"\n") * 2 + longest
        # A line as wide as a width does not fit it (it would leave an empty row after it).
        cases = [(EXAMPLE, 80), (wide, 160), ((b"line " + b"x" * 119 + b"\n") * 2, 120),
                 ((b"line " + b"x" * 120 + b"\n") * 2, 132),
                 (one_long, 80), (short, 80), (last_open, 160)]
        for movie, width in cases:
            with self.subTest(width=width):
                out = self.export(self.tocast, "m.movie", movie, "o")
                with open(out, "rb") as f:
                    header, _ = cast_events(f.read())
                self.assertEqual(header, {"version": 2, "width": width, "height": 24,
                                          "title": "m.movie",
                                          "env": {"MOVIE_CHARSET": "UTF-8/windows-1252"}})
                # A file opened for appending cannot be written again from the cast's start:
                # the width is measured first, and the same cast follows what the file held.
                appended = self.file("appended", b"before\n")
                with open(appended, "ab") as f:
                    r = subprocess.run([self.tocast, self.path("m.movie"), "-"], stdout=f,
                                       stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                with open(out, "rb") as f, open(appended, "rb") as g:
                    self.assertEqual(g.read(), b"before\n" + f.read())
                # A pipe is read once: the narrowest width does, the events are the same.
                piped = subprocess.run(
                    f"cat {self.path('m.movie')} | {self.tocast} /dev/stdin -", shell=True,
                    capture_output=True, timeout=60)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                header, events = cast_events(piped.stdout)
                self.assertEqual(header["width"], 80)
                if width == 80:
                    with open(out, "rb") as f:
                        self.assertEqual(events, cast_events(f.read())[1])

    def pages(self, movie_path, env=None, namespace=""):
        """The page of a movie read from a file and from a pipe: each run's status, message
        and page. `namespace`: shell commands run first in a mount namespace of the run's own."""
        runs = []
        for piped in (False, True):
            command = f"{self.tohtml} /dev/stdin -"
            if namespace:
                command = f"unshare -m sh -c '{namespace} && exec {command}'"
            command = f"cat {movie_path} | {command}" if piped else f"{command} < {movie_path}"
            r = subprocess.run(command, shell=True, capture_output=True, timeout=60,
                               env={**os.environ, **(env or {})})
            runs.append((r.returncode, r.stderr, r.stdout))
        return runs

    def test_chapters_beyond_memory_wherever_the_temporary_folder_fails(self):
        """More chapters than memory holds wait in a temporary file: in $TMPDIR, else in /tmp
        as other tools do; with no temporary folder at all a file is read once more, and a
        pipe's page says it is incomplete and the run fails, naming the folder. No run leaves
        a file behind."""
        movie = self.file("m", b"".join(b"#1 chapter %d\n" % i for i in range(20000)))
        item = b"chapter-20000\"><span class=\"at\">0:33:19</span>chapter 19999</a>"
        tmp = self.path("tmp")
        os.mkdir(tmp)
        good = self.pages(movie, {"TMPDIR": tmp})
        for status, err, page in good:
            self.assertEqual((status, err, page.count(b"<li>"), item in page), (0, b"", 20000, True))
        # The heading first from a file, the list at the end from a pipe.
        self.assertLess(good[0][2].index(item), good[0][2].index(b"<pre>"))
        self.assertGreater(good[1][2].index(item), good[1][2].index(b"</pre>"))
        self.assertEqual(os.listdir(tmp), [])
        read_only = self.path("read-only")
        os.mkdir(read_only, 0o555)
        root = os.geteuid() == 0 and subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode == 0
        cases = [("missing", {"TMPDIR": self.path("none")}, ""),
                 ("a file", {"TMPDIR": movie}, ""),
                 ("read-only", {"TMPDIR": read_only},
                  f"mount -t tmpfs -o ro tmpfs {read_only}" if root else "")]
        if root:
            cases.append(("full", {"TMPDIR": tmp}, f"mount -t tmpfs -o size=16k tmpfs {tmp}"))
        for name, env, namespace in cases:
            with self.subTest(tmpdir=name):
                self.assertEqual(self.pages(movie, env, namespace), good)
                self.assertEqual(os.listdir(tmp), [])
        if not root:
            self.skipTest("a full folder and a read-only /tmp need root and unshare")
        # /tmp made read-only where it is, what lies in it still in view: the programs and
        # this test's own folders may well be under it.
        ro_tmp = "mount --rbind /tmp /tmp && mount -o remount,bind,ro /tmp"
        for name, env, namespace in cases:
            with self.subTest(tmpdir=name, slash_tmp="read-only"):
                ns = f"{namespace} && {ro_tmp}" if namespace else ro_tmp
                from_file, from_pipe = self.pages(movie, env, ns)
                self.assertEqual(from_file, good[0])
                status, err, page = from_pipe
                self.assertEqual((status, err), (1, b'Error writing temporary file in "/tmp": '
                                                    b"Read-only file system\n"))
                self.assertEqual(page.count(b"<li>"), 0)
                self.assertIn(b"This page is incomplete", page[page.index(b"</pre>"):])

    def test_no_temporary_file_has_a_name(self):
        """While the chapter list waits in its temporary file, the folder stays empty, and
        a run killed then leaves nothing."""
        tmp = self.path("tmp")
        os.mkdir(tmp)
        reader, writer = os.pipe()
        proc = subprocess.Popen([self.tohtml, "/dev/stdin", self.path("o")], stdin=reader,
                                env={**os.environ, "TMPDIR": tmp})
        os.close(reader)
        try:
            # Past the sample the set is decided from, and past what memory holds.
            os.write(writer, b"".join(b"#1 chapter %d\n" % i for i in range(30000)))

            def spooled():
                for fd in os.listdir(f"/proc/{proc.pid}/fd"):
                    try:
                        if os.readlink(f"/proc/{proc.pid}/fd/{fd}").startswith(tmp + "/"):
                            return True
                    except OSError:
                        pass
                return False
            if os.path.exists(f"/proc/{proc.pid}/fd"):
                wait_for("the temporary file", spooled, DEADLINE, 0.05)
            self.assertEqual(os.listdir(tmp), [])
            proc.kill()
            proc.wait()
            self.assertEqual(os.listdir(tmp), [])
        finally:
            os.close(writer)
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_cast_events_and_times(self):
        out = self.export(self.tocast, "m", EXAMPLE + b"#20 note\nline d\n", "o")
        with open(out, "rb") as f:
            _, events = cast_events(f.read())
        self.assertEqual(events, [[0.0, "o", "a\r\n"], [0.0, "o", "b> "], [1.5, "o", "c\r\n"],
                                  [1.5, "m", "note"], [1.5, "o", "\x1b[0;7m##==> note\r\n"],
                                  [3.5, "o", "\x1b[0md\r\n"], [3.5, "o", ""]])

    def test_cast_ends_where_the_viewer_reaches_its_end(self):
        for start in (b"line b\n", b"line \x1b[31mb\n"):
            with self.subTest(start=start):
                out = self.export(self.tocast, "m", start + b"sleep 60000\nsleep 1\n", "o")
                with open(out, "rb") as f:
                    _, events = cast_events(f.read())
                self.assertEqual(events[-1], [60.0, "o", "\x1b[0m" if b"\x1b" in start else ""])

    def test_cast_widths_match_east_asian_width(self):
        """Every code point's columns in the cast, read off the blanks the tab after it puts,
        against Unicode's East Asian Width: W and F take two columns, the rest one; combining
        marks, format characters and Hangul vowels and finals none."""
        import unicodedata
        points = [c for c in range(0x21, 0x110000)
                  if not (0x7F <= c <= 0x9F or 0xD800 <= c <= 0xDFFF
                          or 0xFDD0 <= c <= 0xFDEF or (c & 0xFFFE) == 0xFFFE)]
        per_line = 8  # 72 columns with the lead: no row wraps
        lines = [points[i:i + per_line] for i in range(0, len(points), per_line)]
        movie = "".join("line --------" + "".join(chr(c) + "\t" for c in line) + "\n"
                        for line in lines).encode()
        out = self.export(self.tocast, "m", movie, "o")
        with open(out, "rb") as f:
            header, events = cast_events(f.read())
        self.assertEqual((header["width"], len(events)), (80, len(lines) + 1))
        wrong, skew = [], []
        for line, event in zip(lines, events):
            text, pos = event[2].removesuffix("\r\n"), 8
            for c in line:
                # Each character, unless it is left out, then the blanks to the next stop.
                if text[pos] == chr(c):
                    pos += 1
                blanks = len(text[pos:pos + 8]) - len(text[pos:pos + 8].lstrip(" "))
                pos += blanks
                columns = 8 - blanks
                ch = chr(c)
                expected = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
                category = unicodedata.category(ch)
                if columns == expected:
                    continue
                if columns == 0 and (category in ("Mn", "Me", "Cf")
                                     or 0x1160 <= c <= 0x11FF or 0xD7B0 <= c <= 0xD7FF):
                    continue
                if category == "Cn":
                    # Unassigned in this Python's Unicode data, whose East Asian Width calls
                    # them F; some were assigned in the newer Unicode the library knows.
                    skew.append(c)
                    continue
                wrong.append((hex(c), columns, expected, category))
        self.assertEqual(wrong, [])
        print(f"{len(skew)} code points unassigned in Unicode {unicodedata.unidata_version} "
              "left out", file=sys.stderr)


class Tidy(Case):
    def test_pages_pass_tidy(self):
        with open(DEMO, "rb") as f:
            demo = f.read()
        movies = {"demo.movie": demo, "<b>&'\".movie": HOSTILE, "looks": LOOKS, "layout": LAYOUT,
                  "empty": b"", "zero": b"line a\0b\n\0\0\0", "wide": WIDE,
                  "chapters": b"#1 c\n" * 20 + b"line x\n" * 4001,
                  "long": b"line " + b"y" * 100000 + b"\n"}
        for name, movie in movies.items():
            with self.subTest(movie=name):
                page = self.export(self.tohtml, name, movie, "page.html")
                r = subprocess.run(["tidy", "-e", "-q", page], capture_output=True, timeout=60)
                # No errors (status 2), and no warning but tidy's own about an empty <pre>
                # or a ruby's annotation, empty so that it adds nothing to the text.
                report = r.stderr.decode(errors="replace")
                self.assertLess(r.returncode, 2, report)
                self.assertEqual([line for line in report.splitlines()
                                  if "trimming empty <pre>" not in line
                                  and "trimming empty <rt>" not in line], [], report)


class Asciinema(Case):
    def cat(self, cast):
        """What `asciinema cat` writes for a cast; it wants a terminal, so it runs in a pane."""
        out, done = cast + ".out", cast + ".status"
        pane = Pane(["sh", "-c", f"asciinema cat {cast} > {out} 2> {out}.err; echo $? > {done}"])
        try:
            wait_for("asciinema cat to finish",
                     lambda: os.path.exists(done) and os.path.getsize(done) != 0, DEADLINE, 0.05,
                     shown=lambda: f"screen:\n{pane.text()}")
        finally:
            pane.close()
        with open(done) as f, open(out, "rb") as o, open(out + ".err", "rb") as e:
            status, output, errors = f.read().strip(), o.read(), e.read()
        self.assertEqual(status, "0", errors)
        return output

    def test_cat_reproduces_the_output(self):
        with open(DEMO, "rb") as f:
            demo = f.read()
        cases = [(LOOKS, LOOKS_CAST),
                 (b"line \"quoted\" \\ back\n#3 \x1b[2J\n", b"\"quoted\" \\ back\r\n"
                  b"\x1b[0;7m##==> ^[[2J\r\n\x1b[0m"),
                 (HOSTILE, None), (demo, None)]
        for movie, expected in cases:
            with self.subTest(movie=movie[:30]):
                cast = self.export(self.tocast, "m", movie, f"{len(movie)}.cast")
                with open(cast, "rb") as f:
                    _, events = cast_events(f.read())
                joined = "".join(e[2] for e in events if e[1] == "o").encode()
                if expected is not None:
                    self.assertEqual(joined, expected)
                self.assertEqual(self.cat(cast), joined)


    def test_cat_shows_other_character_sets(self):
        for key in ("gb18030", "big5", "cp1251"):
            with self.subTest(movie=key):
                movie, _, shown = charset_movies.screen_movie(key)
                cast = self.export(self.tocast, "m", movie, key + ".cast")
                with open(cast, "rb") as f:
                    _, events = cast_events(f.read())
                out = self.cat(cast).decode("utf-8")
                self.assertEqual(cast_text([[0, "o", out]]), shown)



    def screen(self, cast, cols, rows=24):
        """The pane `asciinema cat` has written a cast on; the pane stays as it left it (a
        dead pane's notice would scroll it)."""
        done = cast + ".done"
        pane = Pane(["sh", "-c", f"asciinema cat {cast} && touch {done}; exec sleep 600"],
                    rows=rows, cols=cols)
        try:
            pane.wait_for(lambda _: os.path.exists(done), "asciinema cat to end")
            return pane
        except BaseException:
            pane.close()
            raise

    def test_cast_leaves_the_viewers_rows(self):
        cast = self.export(self.tocast, "m", LAYOUT, "layout.cast")
        pane = self.screen(cast, 80)
        try:
            self.assertEqual([r.rstrip() for r in pane.lines()[:len(LAYOUT_ROWS)]], LAYOUT_ROWS)
            # An annotation's tab is blanks in reverse video: its bar has no gap.
            bar = pane.cells()[LAYOUT_ROWS.index("##==>   a       b|")][:18]
            self.assertEqual([c.char for c in bar if not c.reverse], [])
        finally:
            pane.close()

    def test_a_line_as_wide_as_a_usual_width_plays_single_spaced(self):
        """A line that reaches a width's last column does not fit it: the cast is wider, and
        its rows follow one another as the lines do."""
        movie = (b"line " + b"=" * 80 + b"\n") * 6 + (
            b"line y\nline " + b"x" * 78 + "\u65e5".encode() + b"\nline z\n")
        cast = self.export(self.tocast, "m", movie, "full.cast")
        with open(cast, "rb") as f:
            header, _ = cast_events(f.read())
        self.assertEqual(header["width"], 100)
        pane = self.screen(cast, 100)
        try:
            self.assertEqual([r.rstrip() for r in pane.lines()[:9]],
                             ["=" * 80] * 6 + ["y", "x" * 78 + "\u65e5", "z"])
        finally:
            pane.close()

    def test_a_full_row_leaves_an_empty_one_after_it(self):
        """As in the viewer, where an overlong line fills a row: the row wraps after its last
        column, then the newline moves on; the terminal's pending wrap must not swallow one
        of them. A mark right after the wrap goes over the row's last cell."""
        movie = (b"line short\n" * 199 + b"line " + b"a" * 80 + "\u0301".encode()
                 + b"\nline y\nline " + b"x" * 78 + "\u65e5".encode() + b"\nline z\n")
        cast = self.export(self.tocast, "m", movie, "full.cast")
        pane = self.screen(cast, 80, rows=210)
        try:
            self.assertEqual([r.rstrip() for r in pane.lines()[199:205]],
                             ["a" * 80 + "\u0301", "", "y", "x" * 78 + "\u65e5", "", "z"])
        finally:
            pane.close()

    def test_layout_rows_are_the_viewers(self):
        """The rows the page and the cast are held to are the viewer's own, in a pane as wide
        as the cast; the bidirectional controls it hands the terminal draw nothing there."""
        viewer = os.path.join(BINDIR, "vorlan-viewer")
        pane = Pane(["env", "LANG=C.UTF-8", viewer, self.file("layout", LAYOUT)], rows=30)
        try:
            pane.wait_text("**** END ***")
            rows = [r.rstrip() for r in pane.lines()[:len(LAYOUT_ROWS)]]
        finally:
            pane.close()
        bidi = dict.fromkeys([*range(0x202A, 0x202F), *range(0x2066, 0x206A)])
        self.assertEqual([r.translate(bidi) for r in rows], LAYOUT_ROWS)

    def test_an_overlong_line_wraps_at_an_ordinary_width(self):
        movie = b"line short\n" * 99 + b"line " + b"y" * 200 + b"z\n"
        cast = self.export(self.tocast, "m", movie, "long.cast")
        with open(cast, "rb") as f:
            header, _ = cast_events(f.read())
        self.assertEqual(header["width"], 80)
        pane = self.screen(cast, 80, rows=110)
        try:
            rows = [r.rstrip() for r in pane.lines()]
            self.assertEqual(rows[99:103], ["y" * 80, "y" * 80, "y" * 40 + "z", ""])
        finally:
            pane.close()


class DevTools(Case):
    """Headless chromium over its DevTools pipe: NUL-separated JSON on descriptors 3 and 4."""

    def setUp(self):
        super().setUp()
        self.chromium = Chromium(DEADLINE)

    def tearDown(self):
        self.chromium.close()
        super().tearDown()

    def send(self, method, session=None, **params):
        try:
            return self.chromium.send(method, session, **params)
        except ChromiumError as e:
            self.fail(str(e))

    def open_page(self, page, scripts=True, made=True):
        """Opens a file, or a URL (http:...), in a new target; returns its session. `made`:
        once a long page's later blocks are markup."""
        url = page if page.startswith("http:") else "file://" + page
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        if not scripts:
            self.send("Emulation.setScriptExecutionDisabled", session, value=True)
        if not made:
            # The page never idle, so that its blocks wait as text until something needs them.
            self.send("Page.enable", session)
            self.send("Page.addScriptToEvaluateOnNewDocument", session,
                      source="window.requestIdleCallback = () => 0;")
        self.send("Page.navigate", session, url=url)
        # A new target shows about:blank first.
        loaded = (f"location.protocol === '{url.split(':')[0]}:' && "
                  "document.readyState === 'complete'")
        wait_for("the page to load", lambda: self.evaluate(session, loaded), DEADLINE, 0.05)
        # A long page's later blocks, which come as text, made markup once it is idle.
        if scripts and made:
            wait_for("the blocks to be made markup", lambda: self.evaluate(
                session, "document.querySelectorAll('pre > noscript').length === 0"), DEADLINE,
                0.05)
        return session

    def evaluate(self, session, expression, wait=False):
        """The value of `expression`; with `wait`, of the promise it gives."""
        result = self.send("Runtime.evaluate", session, expression=expression,
                           returnByValue=True, awaitPromise=wait)
        self.assertNotIn("exceptionDetails", result, expression)
        return result["result"].get("value")

    def poll(self, session, expression, expected):
        """Evaluates `expression` until it gives `expected`, up to the deadline."""
        end = time.monotonic() + DEADLINE
        while True:
            value = self.evaluate(session, expression)
            if value == expected or time.monotonic() > end:
                self.assertEqual(value, expected, expression)
                return
            time.sleep(0.05)


class Browser(DevTools):

    def test_page_shows_the_text_in_its_colours(self):
        page = self.export(self.tohtml, "looks", LOOKS, "looks.html")
        session = self.open_page(page)
        self.send("Emulation.setEmulatedMedia", session,
                  features=[{"name": "prefers-color-scheme", "value": "dark"}])
        self.assertEqual(self.evaluate(session, "document.querySelector('body > pre').textContent"),
                         LOOKS_TEXT)
        styles = self.evaluate(session, """[document.querySelector('body > pre'),
            ...[...document.querySelectorAll('pre span')].filter(
              e => getComputedStyle(e).display === 'inline')].map(e => {
              const s = getComputedStyle(e);
              return [e.textContent, s.color, s.backgroundColor, s.fontWeight];
            })""")
        black, grey = "rgb(0, 0, 0)", "rgb(208, 208, 208)"
        self.assertEqual(styles[0][1:], [grey, black, "400"])
        self.assertEqual(styles[1:], [
            ["red ", "rgb(224, 72, 72)", "rgba(0, 0, 0, 0)", "400"],
            ["bold red ", "rgb(224, 72, 72)", "rgba(0, 0, 0, 0)", "700"],
            ["grey ", "rgb(138, 138, 138)", "rgba(0, 0, 0, 0)", "700"],
            ["white", "rgb(224, 224, 224)", "rgba(0, 0, 0, 0)", "700"],
            ["##==> note\n", black, grey, "400"],
            ["^G^?    a~E\u00e9!", "rgb(80, 128, 240)", "rgba(0, 0, 0, 0)", "400"],
            ["end> ", grey, "rgba(0, 0, 0, 0)", "700"]])
        # The page is as wide as the window: long lines wrap.
        self.assertTrue(self.evaluate(session, "getComputedStyle(document.querySelector('body > pre'))"
                                               ".whiteSpace === 'pre-wrap'"))

    def test_page_lines_up_as_the_viewers_screen(self):
        page = self.export(self.tohtml, "layout", LAYOUT, "layout.html")
        session = self.open_page(page)
        text = self.evaluate(session, "document.querySelector('body > pre').textContent")
        self.assertEqual(text, "\n".join(LAYOUT_ROWS) + "\n")
        # The whole <pre> selected copies its text alone.
        self.assertEqual(self.evaluate(session, """(() => {
            const range = document.createRange();
            range.selectNodeContents(document.querySelector('body > pre'));
            getSelection().removeAllRanges();
            getSelection().addRange(range);
            return getSelection().toString();
          })()""").rstrip("\n"), text.rstrip("\n"))
        # Where each character is drawn, row by row.
        drawn = self.evaluate(session, """(() => {
            const pre = document.querySelector('body > pre');
            const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
            const out = [];
            for (let n = walk.nextNode(); n; n = walk.nextNode()) {
              for (let i = 0; i < n.length; i++) {
                const r = document.createRange();
                r.setStart(n, i);
                r.setEnd(n, i + 1);
                out.push([n.data[i], r.getBoundingClientRect().left]);
              }
            }
            return out;
          })()""")
        rows = [[]]
        for ch, left in drawn:
            if ch == "\n":
                rows.append([])
            else:
                rows[-1].append((ch, left))

        def left_of(row, ch):
            return next(left for c, left in rows[LAYOUT_ROWS.index(row)] if c == ch)

        abc = rows[LAYOUT_ROWS.index("abcdef|")]
        cell = abc[1][1] - abc[0][1]
        self.assertGreater(cell, 0)
        # Columns after wide characters line up with columns after narrow ones.
        for wide, narrow, ch in [("\u65e5\u672c\u8a9e|", "abcdef|", "|"),
                                 ("\u26a1\u2705\U0001f680|", "abcdef|", "|"),
                                 ("\u65e5\u672c    x", "abcd    x", "x")]:
            with self.subTest(row=wide):
                self.assertAlmostEqual(left_of(wide, ch), left_of(narrow, ch), delta=0.5)
                self.assertAlmostEqual(left_of(narrow, ch) - abc[0][1],
                                       cell * narrow.index(ch), delta=0.5)
        # A syllable written as jamo takes the two cells of its initial.
        self.assertAlmostEqual(left_of("A\u1100\u1161\u11a8B| A\u65e5\u0301B|", "|")
                               - abc[0][1], cell * 4, delta=0.5)
        # Characters are drawn in the order they come, right-to-left text and the text of a
        # right-to-left override alike.
        for row in ("Ylva says: meti eht em evig ok|", "\u05e9\u05dc\u05d5\u05dd ab|"):
            with self.subTest(row=row):
                lefts = [left for _, left in rows[LAYOUT_ROWS.index(row)]]
                self.assertEqual(lefts, sorted(lefts))
                self.assertEqual(len(set(lefts)), len(lefts))

    def test_pages_in_other_character_sets(self):
        for key in ("gb18030", "koi8_r", "shift_jis"):
            with self.subTest(movie=key):
                movie, name, shown = charset_movies.screen_movie(key)
                page = self.export(self.tohtml, key, movie, key + ".html")
                session = self.open_page(page)
                self.assertEqual(
                    self.evaluate(session, "document.querySelector('body > pre').textContent"), shown)
                self.assertEqual(self.evaluate(
                    session, "document.querySelector('meta[name=movie-charset]').content"), name)
                self.assertEqual(self.evaluate(session, "document.characterSet"), "UTF-8")

    def test_hostile_movie_stays_text(self):
        name = "<img src=x onerror=window.pwned=7>.movie"
        page = self.export(self.tohtml, name, HOSTILE, "hostile.html")
        session = self.open_page(page)
        self.assertEqual(self.evaluate(session, "document.querySelector('body > pre').textContent"),
                         HOSTILE_TEXT)
        self.assertEqual(self.evaluate(session, "document.title"), name)
        self.assertEqual(self.evaluate(session, "typeof window.pwned"), "undefined")
        # Its text plays as text too, with scripts on: the player's window holds no element
        # of the movie's.
        self.evaluate(session, "vorlanPlayer.jump(-1)")
        self.poll(session, "vorlanPlayer.rows().includes('**** END ***')", True)
        self.assertIn("<script>document.title", "\n".join(
            self.evaluate(session, "vorlanPlayer.rows()")))
        self.assertEqual(self.evaluate(session, "[document.title, typeof window.pwned]"),
                         [name, "undefined"])
        # Nor opens anything: no window, no frame, no other page than the browser's first.
        pages = [t["url"] for t in self.send("Target.getTargets")["targetInfos"]
                 if t["type"] in ("page", "iframe")]
        self.assertEqual(sorted(pages), ["about:blank", "file://" + page])
        tags = self.evaluate(session, "[...document.querySelectorAll('*')].map(e => e.localName)")
        self.assertEqual(sorted(set(tags)),
                         ["a", "body", "button", "datalist", "details", "div", "h1", "h2",
                          "head", "header", "html", "input", "li", "meta", "nav", "ol",
                          "option", "p", "pre", "script", "section", "span", "style",
                          "summary", "title"])
        self.assertEqual(self.evaluate(session, "document.scripts.length"), 1)
        self.assertEqual(self.evaluate(session, "document.querySelector('h1').textContent"), name)
        self.assertEqual(self.evaluate(session, "document.querySelector('li a').textContent"),
                         "0:00:00<svg onload=window.pwned=3>")

    def test_later_blocks_wait_as_text_and_read_the_same(self):
        # Five blocks, an annotation in the fourth, looks across the blocks' edges.
        lines = [f"\x1b[3{n % 7 + 1}mline {n} <&>\x1b[0m" for n in range(5 * 2000)]
        lines[7000] = "#1 Deep <in> the cave"
        movie = "".join(l + "\n" if l[0] == "#" else f"line {l}\n" for l in lines).encode()
        text = "".join(re.sub("\x1b\\[[0-9]*m", "", l).replace("#1 ", "##==> ") + "\n"
                       for l in lines)
        page = self.export(self.tohtml, "m.movie", movie, "m.html")
        with open(page, encoding="utf-8") as f:
            self.assertEqual(f.read().count("<noscript><span class=\"k\">"), 4)
        # Scripts off: the browser reads them as markup.
        session = self.open_page(page, scripts=False)
        self.assertEqual(self.evaluate(session, "document.querySelector('body > pre')"
                                                ".textContent"), text)
        self.assertEqual(self.evaluate(session, "typeof vorlanPlayer"), "undefined")
        # Scripts on, the page kept from idling: a link into one reaches its line at once, and
        # a copy makes every block markup, the same text in the same looks.
        session = self.open_page(page, made=False)
        self.assertEqual(self.evaluate(session, """(() => {
            document.querySelector('nav a').click();
            const target = document.getElementById('chapter-1');
            return target && target.nextSibling.textContent; })()"""),
                         "##==> Deep <in> the cave\n")
        # A copy of a selection over blocks still text takes them too, as markup.
        self.assertEqual(self.evaluate(session, """(() => {
            const waiting = document.querySelectorAll('pre > noscript').length;
            getSelection().selectAllChildren(document.querySelector('body > pre'));
            document.dispatchEvent(new ClipboardEvent('copy', {bubbles: true}));
            return [waiting, document.querySelectorAll('pre > noscript').length,
                    getSelection().toString()]; })()"""), [1, 0, text[:-1]])
        self.assertEqual(self.evaluate(session, """(() => {
            const pre = document.querySelector('body > pre');
            return [pre.textContent, pre.children.length,
                    [...pre.querySelectorAll('.k > span')].slice(-2).map(s => s.className)];
            })()"""), [text, 5, ["c3", "c4"]])

    def test_bidirectional_controls_stay_out_of_names_and_chapters(self):
        # Else the name reads "a" "exe.mov" reversed, and the chapter "x" "yz" reordered.
        name = "a\u202evom.exe"
        page = self.export(self.tohtml, name, "#1 x\u202ey\u2067z\n".encode(), "bidi.html")
        session = self.open_page(page)
        self.assertEqual(self.evaluate(session, """[document.title, ...document.querySelectorAll(
            'h1, li a, body > pre:not([hidden])')].map(e => typeof e === 'string' ? e : e.textContent)"""),
                         ["avom.exe", "avom.exe", "0:00:00xyz", "##==> xyz\n"])
        cast = self.export(self.tocast, name, "#1 x\u202ey\n".encode(), "bidi.cast")
        with open(cast, "rb") as f:
            header, events = cast_events(f.read())
        self.assertEqual((header["title"], events[0][1:]), ("avom.exe", ["m", "xy"]))

    def test_heading_first_in_the_document_and_chapters_that_reach_their_annotations(self):
        movie = (b"line first\n" + b"line filler\n" * 3000 + b"#600 Into the <cave>\n"
                 + b"line dark\n" * 300 + b"sleep 3600000\n#20 Out again\nline " + b"x" * 70
                 + b"\nsleep 1500\nline last\n")
        page = self.export(self.tohtml, "m.movie", movie, "m.html")
        session = self.open_page(page)
        size = f"{len(movie) // 1000}.{len(movie) // 100 % 10} kB"
        self.assertEqual(self.evaluate(session, """[...document.querySelectorAll(
            'h1, header p, h2, li a')].map(e => e.textContent)"""),
                         ["m.movie", f"Length 1:01:03 at normal speed, size {size}", "Chapters",
                          "0:00:00Into the <cave>", "1:01:00Out again"])
        # The heading comes before the transcript in the document as on the screen: a
        # selection dragged from the title into the first line takes them in that order.
        self.assertEqual(self.evaluate(session, """(() => {
            const header = document.querySelector('header'), pre = document.querySelector('body > pre');
            const first = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT).nextNode();
            getSelection().setBaseAndExtent(document.querySelector('h1'), 0, first, 5);
            return [!!(header.compareDocumentPosition(pre) & Node.DOCUMENT_POSITION_FOLLOWING),
                    header.getBoundingClientRect().bottom <= pre.getBoundingClientRect().top,
                    getComputedStyle(document.body).display,
                    getSelection().toString().replace(/\\n+/g, '\\n')];
            })()"""), [True, True, "block",
                       f"m.movie\nLength 1:01:03 at normal speed, size {size}\nChapters\n"
                       "2 chapters\n0:00:00Into the <cave>\n1:01:00Out again\nfirst"])
        # The transcript holds the transcript alone: selecting all of it copies the text and
        # nothing else, across its blocks (a selection leaves off the last newline).
        text = movie.replace(b"line ", b"").replace(b"sleep 3600000\n", b"")
        text = text.replace(b"sleep 1500\n", b"").replace(b"#600 ", b"##==> ")
        text = text.replace(b"#20 ", b"##==> ").decode()
        self.assertEqual(self.evaluate(session, """(() => {
            const pre = document.querySelector('body > pre');
            getSelection().selectAllChildren(pre);
            return getSelection().toString(); })()"""), text[:-1])
        # Each chapter link leads to an anchor just before its annotation, scrolled to the top,
        # in a block not laid out yet too.
        for n, shown in [(1, "##==> Into the <cave>\n"), (2, "##==> Out again\n")]:
            with self.subTest(chapter=n):
                self.assertEqual(self.evaluate(session, f"""(() => {{
                    scrollTo(0, 0);
                    const link = document.querySelectorAll('nav a')[{n - 1}];
                    link.click();
                    const target = document.getElementById(link.hash.slice(1));
                    const range = document.createRange();
                    range.setStartAfter(target);
                    range.setEnd(document.querySelector('body > pre'), document.querySelector('body > pre')
                                 .childNodes.length);
                    return [location.hash, target.closest('pre') !== null,
                            range.toString().split('\\n')[0] + '\\n', scrollY > 0];
                    }})()"""), [f"#chapter-{n}", True, shown, True])
                # In view once the blocks before it are laid out: at the top, unless the
                # page ends first.
                self.poll(session, f"""(() => {{
                    const top = document.getElementById('chapter-{n}').getBoundingClientRect().top;
                    return Math.abs(top) < 2 || (top > 0 && top < innerHeight &&
                      Math.abs(scrollY + innerHeight - document.documentElement.scrollHeight) < 2);
                    }})()""", True)

    def test_page_from_a_pipe_tells_the_rest_at_the_end(self):
        movie = b"line first\nsleep 2000\n#1 Here\nline last\n"
        piped = subprocess.run(f"cat {self.file('m.movie', movie)} | {self.tohtml} /dev/stdin -",
                               shell=True, capture_output=True, timeout=60)
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        session = self.open_page(self.file("p.html", piped.stdout))
        # The player aside: it comes before the transcript, its reel hidden after it.
        self.assertEqual(self.evaluate(session, """[...document.body.children].filter(e =>
            !e.hidden && !['section', 'script'].includes(e.localName)).map(e =>
            [e.localName, e.localName === 'pre' ? '' : e.innerText.replace(/\\n+/g, '\\n')])"""),
                         [["header", "stdin\nRead from a pipe: its length, size and chapters "
                                     "are at the end."],
                          ["pre", ""],
                          ["footer", f"Length 0:00:02 at normal speed, size {len(movie)} bytes\n"
                                     "Chapters\n1 chapter\n0:00:02Here"]])
        self.assertEqual(self.evaluate(session, """(() => {
            document.querySelector('header a').click();
            document.querySelector('footer nav a').click();
            return location.hash; })()"""), "#chapter-1")
        # Its player plays from the reel after the list.
        self.evaluate(session, "vorlanPlayer.jump(-1); vorlanPlayer.act('0')")
        self.assertEqual([r.rstrip() for r in self.evaluate(session, "vorlanPlayer.rows()")
                          if r.strip()], ["first", "##==> Here"])

    def test_long_chapter_lists_are_folded(self):
        movie = b"line first\n" + b"".join(b"#1 chapter %d\nline text\n" % n for n in range(200))
        session = self.open_page(self.export(self.tohtml, "m", movie, "m.html"))
        # The transcript starts near the top, and each chapter is a click away once the list
        # is opened.
        self.assertLess(self.evaluate(session, "document.querySelector('body > pre')"
                                               ".getBoundingClientRect().top"), 200)
        self.assertEqual(self.evaluate(session, """(() => {
            document.querySelector('summary').click();
            const link = document.querySelectorAll('nav a')[149];
            const shown = link.getBoundingClientRect().height > 0;
            link.click();
            return [shown, location.hash]; })()"""), [True, "#chapter-150"])
        self.poll(session, "Math.abs(document.getElementById('chapter-150')"
                           ".getBoundingClientRect().top) < 2", True)

    def drawn_rows(self, session):
        """Each row of the <pre>: its characters (a code point each) with where each is
        drawn: its left edge and its width."""
        drawn = self.evaluate(session, """(() => {
            const pre = document.querySelector('body > pre');
            const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
            const out = [];
            for (let n = walk.nextNode(); n; n = walk.nextNode()) {
              for (let i = 0; i < n.length;) {
                const size = n.data.codePointAt(i) > 0xffff ? 2 : 1;
                const r = document.createRange();
                r.setStart(n, i);
                r.setEnd(n, i + size);
                const box = r.getBoundingClientRect();
                out.push([n.data.substr(i, size), box.left, box.width]);
                i += size;
              }
            }
            return out; })()""")
        rows = [[]]
        for ch, left, width in drawn:
            if ch == "\n":
                rows.append([])
            else:
                rows[-1].append((ch, left, width))
        return rows

    def need_cjk_font(self):
        """The page must hold its columns with the fonts a Chinese player has: a CJK font
        that fontconfig offers chromium as a fallback."""
        r = subprocess.run(["fc-list", ":lang=zh"], capture_output=True, text=True)
        if r.returncode == 0 and r.stdout.strip():
            return
        if os.environ.get("CI") == "true":
            self.fail("no CJK font: install the Debian package fonts-wqy-microhei")
        self.skipTest("no CJK font: install the Debian package fonts-wqy-microhei")

    def test_every_character_takes_its_cells(self):
        """Wide characters two cells, narrow ones one, whatever font draws them (a fallback
        font for ※ ① ℃ Ⅰ, the halfwidth forms, Thai), combining marks none."""
        self.need_cjk_font()
        session = self.open_page(self.export(self.tohtml, "scripts", SCRIPTS, "s.html"))
        rows = self.drawn_rows(session)
        self.assertEqual(self.evaluate(session, "document.querySelector('body > pre').textContent"),
                         "".join(shown_row(row) + "\n" for row in SCRIPTS_ROWS))
        start, cell = rows[0][0][1], rows[0][1][1] - rows[0][0][1]
        self.assertGreater(cell, 0)
        wrong = []
        for row, drawn in zip(SCRIPTS_ROWS, rows):
            for (ch, left, width), (_, column, cells) in zip(drawn, columns_of(row)):
                if cells == 0:
                    continue
                if abs(left - start - column * cell) > 0.5 or abs(width - cells * cell) > 0.5:
                    wrong.append((ch, (left - start) / cell, column, width / cell, cells))
        self.assertEqual(wrong, [])

    def test_words_found_in_any_script_across_looks_and_blocks(self):
        """Find-in-page and a link to a text fragment find every word that copying gives
        back, in blocks not laid out yet too; a selection across blocks copies their text."""
        self.need_cjk_font()
        movie = SCRIPTS + b"line filler\n" * 4500 + "line 最后的话 at the end\n".encode()
        page = self.export(self.tohtml, "m", movie, "m.html")
        session = self.open_page(page)
        self.assertGreaterEqual(self.evaluate(session, """[...document.querySelectorAll(
            'pre *')].filter(e => getComputedStyle(e).contentVisibility === 'auto').length"""), 3)
        for word in ["你好", "你好世界 hello", "好世", "ＡＢＣ", "ｶﾀｶﾅ", "※注意", "①②", "℃ Ⅰ Ⅱ",
                     "第3章", "Привет", "한국어", "café", "最后的话"]:
            with self.subTest(word=word):
                self.assertEqual(self.evaluate(session, f"""(() => {{
                    getSelection().removeAllRanges();
                    scrollTo(0, 0);
                    const found = window.find({json.dumps(word)}, true);
                    const box = getSelection().getRangeAt(0).getBoundingClientRect();
                    return [found, getSelection().toString(),
                            box.top >= 0 && box.bottom <= innerHeight]; }})()"""),
                    [True, word, True])
        # A selection from one block into the next copies what lies between.
        self.assertEqual(self.evaluate(session, """(() => {
            const pre = document.querySelector('body > pre'), text = pre.textContent;
            const at = offset => {
              const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
              for (let n = walk.nextNode(); n; n = walk.nextNode()) {
                if (offset <= n.length) return [n, offset];
                offset -= n.length;
              }
            };
            const from = text.indexOf('filler'), to = from + 'filler\\n'.length * 3000;
            getSelection().setBaseAndExtent(...at(from), ...at(to));
            return getSelection().toString() === text.slice(from, to); })()"""), True)
        # A link to a text fragment scrolls to its words.
        import urllib.parse
        session = self.open_page(page + "#:~:text=" + urllib.parse.quote("最后的话"))
        self.poll(session, """(() => {
            const walk = document.createTreeWalker(document.querySelector('body > pre'),
                                                   NodeFilter.SHOW_TEXT);
            for (let n = walk.nextNode(); n; n = walk.nextNode()) {
              if (!n.data.startsWith('最')) continue;
              const box = n.parentNode.getBoundingClientRect();
              return box.top >= 0 && box.bottom <= innerHeight;
            }
            return false; })()""", True)

    def test_every_look_readable_in_each_scheme(self):
        """Dark on screen, light where the system prefers it and on paper: the text of every
        element, the heading's included, against the background it is drawn on, at least
        4.5:1 (WCAG)."""
        looks = b"".join(b"line \x1b[0m\x1b[%s%dmlook %d\n#1 reversed\n" % (kind, n, n)
                         for n in range(16) for kind in (b"3", b"9"))
        session = self.open_page(self.export(self.tohtml, "m", b"line plain\n" + looks, "l.html"))

        def luminance(colour):
            r, g, b = [float(v) / 255 for v in re.findall(r"[\d.]+", colour)[:3]]
            lin = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in (r, g, b)]
            return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]

        for scheme, media, features in [("dark", "", [{"name": "prefers-color-scheme",
                                                       "value": "dark"}]),
                                        ("light", "", [{"name": "prefers-color-scheme",
                                                        "value": "light"}]),
                                        ("print", "print", [])]:
            with self.subTest(scheme=scheme):
                self.send("Emulation.setEmulatedMedia", session, media=media, features=features)
                pairs = self.evaluate(session, """(() => {
                    const background = e => {
                      for (; e; e = e.parentElement) {
                        const c = getComputedStyle(e).backgroundColor;
                        if (!/^rgba\\(.*, 0\\)$/.test(c)) return c;
                      }
                      return 'rgb(255, 255, 255)';
                    };
                    return [...document.querySelectorAll('body *')]
                      .filter(e => [...e.childNodes].some(n => n.nodeType === 3 && n.data.trim()))
                      .map(e => [e.localName + '.' + e.className,
                                 getComputedStyle(e).color, background(e)]); })()""")
                self.assertGreater(len(pairs), 60)
                page = self.evaluate(session, "getComputedStyle(document.body).backgroundColor")
                self.assertEqual(luminance(page) > 0.5, scheme != "dark", page)
                low = []
                for name, fg, bg in pairs:
                    a, b = sorted([luminance(fg), luminance(bg)])
                    if (b + 0.05) / (a + 0.05) < 4.5:
                        low.append((name, fg, bg, round((b + 0.05) / (a + 0.05), 2)))
                self.assertEqual(low, [])


class Displays(DevTools):
    """The viewer in tmux, the page in chromium and the cast through `asciinema cat`, row by
    row on random movies: marks at row ends and after wide characters, Hangul jamo, emoji,
    tabs, returns and backspaces."""

    def viewer_rows(self, name, movie, count):
        """The viewer's rows; a mark at a line's start goes over the blank at the far edge of
        the row above, which the viewer alone shows (the row's text does not reach it)."""
        viewer = os.path.join(BINDIR, "vorlan-viewer")
        pane = Pane(["env", "LANG=C.UTF-8", viewer, self.file(name, movie)], rows=count + 6)
        try:
            pane.wait_text("**** END ***")
            rows = pane.lines()[:count]
        finally:
            pane.close()
        return [re.sub(" [\u0300-\u036f\u1160-\u11ff]+$", "", r).rstrip() for r in rows]

    def cast_rows(self, name, movie, count):
        cast = self.export(self.tocast, name, movie, name + ".cast")
        with open(cast, "rb") as f:
            header, _ = cast_events(f.read())
        done = cast + ".done"
        pane = Pane(["sh", "-c", f"asciinema cat {cast} && touch {done}; exec sleep 600"],
                    rows=count + 4, cols=header["width"])
        try:
            pane.wait_for(lambda _: os.path.exists(done), "asciinema cat to end")
            return [r.rstrip() for r in pane.lines()[:count]]
        finally:
            pane.close()

    def page_rows(self, name, movie, count):
        page = self.export(self.tohtml, name, movie, name + ".html")
        session = self.open_page(page)
        text = self.evaluate(session, "document.querySelector('body > pre').textContent")
        return [r.rstrip() for r in text.split("\n")[:count]]

    def test_the_three_displays_show_the_same_rows(self):
        pieces = ["a", "bc", " ", "\t", "\r", "\b", "\u00e9", "\u0301", "\u0308", "\u4e2d",
                  "\u6587", "\u1100", "\u1161", "\u11a8", "\U0001f600", "\u26a1", "x" * 9]
        rng = random.Random(24)
        for n in range(5):
            lines = ["".join(rng.choice(pieces) for _ in range(rng.randrange(1, 8)))
                     for _ in range(14)]
            # Each line ends in "|", so that what ends it shows.
            movie = "".join(f"line {line}|\n" for line in lines).encode()
            with self.subTest(movie=n):
                name = f"m{n}.movie"
                viewer = self.viewer_rows(name, movie, len(lines))
                self.assertEqual(self.cast_rows(name, movie, len(lines)), viewer, movie)
                self.assertEqual(self.page_rows(name, movie, len(lines)), viewer, movie)


def player_embedding():
    """The embedding vorlan-tocast(1) shows: the literal block that creates the player, its
    roff escapes undone. The test plays casts through it, so the manual shows what works."""
    with open(TOCAST_MAN) as f:
        blocks = re.findall(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed$", f.read(), re.M | re.S)
    [block] = [b for b in blocks if "AsciinemaPlayer.create" in b]
    return block.replace("\\e", "\\").replace("\\&", "")


# Movies played in the web player: at each time (in seconds), the rows the viewer shows then,
# trailing blanks left out (a tab reaches the next multiple of 8 columns).
ROWS = [b"line row %d\nsleep 100\n" % n for n in range(1, 31)]
PLAYED = [
    ("a chapter", b"line a\nsleep 1500\n#20 Look here.\nline \x1b[31mb\x1b[0m\n",
     [(0.5, ["a"]), (2.0, ["a", "##==> Look here."]),
      (3.5, ["a", "##==> Look here.", "b"])]),
    ("prompts, looks and two chapters",
     b"prompt \x1b[32mHP:10\x1b[0m> \nline look\nsleep 500\n#10 First one\n"
     b"line \x1b[1mcaf\xe9 \x1b[34m<&>\x1b[0m\ttab\x07\nsleep 2000\n#5 \"Second\" \\\nprompt end> ",
     [(0.2, ["HP:10> look"]), (0.5, ["HP:10> look", "##==> First one"]),
      (2.0, ["HP:10> look", "##==> First one", "caf\u00e9 <&>" + " " * 8 + "tab^G"]),
      (4.0, ["HP:10> look", "##==> First one", "caf\u00e9 <&>" + " " * 8 + "tab^G",
             "##==> \"Second\" \\", "end>"])]),
    ("scrolling", b"".join(ROWS),
     [(1.25, [f"row {n}" for n in range(1, 14)]),
      (2.9, [f"row {n}" for n in range(8, 31)])]),
]


class Player(DevTools):
    """Casts in the asciinema web player, on the page vorlan-tocast(1) shows, served from
    127.0.0.1 only."""

    def setUp(self):
        super().setUp()
        served = self.path("site")
        os.mkdir(served)
        for name in ["asciinema-player.min.js", "asciinema-player.css"]:
            shutil.copy(os.path.join(PLAYER_BUNDLE, name), served)
        self.served = served
        handler = functools.partial(Quiet, directory=served)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        import threading
        thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)

    def page_for(self, cast_name):
        page = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
                "<title>player</title></head>\n<body>\n"
                + player_embedding().replace("session.cast", cast_name) + "</body>\n</html>\n")
        name = cast_name + ".html"
        with open(os.path.join(self.served, name), "w") as f:
            f.write(page)
        return f"http://127.0.0.1:{self.server.server_address[1]}/{name}"

    def screen(self, session):
        return self.evaluate(session, """(() => {
            const rows = [...document.querySelectorAll('.ap-line')]
                .map(l => l.textContent.replaceAll('\\u00a0', ' ').trimEnd());
            while (rows.length && rows[rows.length - 1] === '') rows.pop();
            return rows; })()""")

    def test_casts_play_in_the_web_player(self):
        for n, (name, movie, moments) in enumerate(PLAYED):
            with self.subTest(movie=name):
                cast = f"{n}.cast"
                self.export(self.tocast, f"{n}.movie", movie, os.path.join("site", cast))
                with open(os.path.join(self.served, cast), "rb") as f:
                    header, events = cast_events(f.read())
                session = self.open_page(self.page_for(cast))
                self.poll(session, "typeof player", "object")
                self.evaluate(session, "player.seek(0)", wait=True)
                self.assertAlmostEqual(self.evaluate(session, "player.getDuration()"),
                                       events[-1][0], places=6)
                # Each marker on the progress bar, its label after its time (mm:ss).
                self.assertEqual(self.evaluate(session, "[...document.querySelectorAll("
                                 "'.ap-marker-container .ap-tooltip')].map(e => e.textContent)"),
                                 [f"{int(e[0]) // 60:02}:{int(e[0]) % 60:02} - {e[2]}"
                                  for e in events if e[1] == "m"])
                for at, rows in moments:
                    with self.subTest(at=at):
                        self.evaluate(session, f"player.seek({at})", wait=True)
                        self.poll(session, "player.getCurrentTime()", at)
                        end = time.monotonic() + DEADLINE
                        while self.screen(session) != rows and time.monotonic() < end:
                            time.sleep(0.05)
                        self.assertEqual(self.screen(session), rows)


# A movie for the page's player against the viewer and the cast: prompts, pauses, chapters,
# lines that wrap at the cast's width (wide characters at its edge too), a row written over by
# later records, tabs, emoji, marks and colours.
PLAYING = (b"".join(b"line filler %d, so that the cast is 80 columns wide\n" % n for n in range(400))
           + b"line start\nsleep 300\nprompt \x1b[32mHP:10\x1b[0m> \nline look\nsleep 200\n"
           b"#3 First chapter\n"
           + b"".join(b"line \x1b[3%dmrow %d\x1b[0m \xe4\xb8\xad\tx\nsleep 40\n" % (n % 7 + 1, n)
                      for n in range(30))
           + b"line " + b"long " * 40 + b"end\nsleep 250\n"
           + "line {}\nline {}\u4e2d|\nline \U0001f600e\u0301 {}\nsleep 120\n".format(
               "\u4e2d" * 50, "x" * 79, "\u6587" * 45).encode()
           + b"prompt 10%\b\b\b\nsleep 100\nprompt 50%\b\b\b\nsleep 100\nprompt done\n"
           b"sleep 150\n#2 Second chapter\nline after\nsleep 100\nline last\n")


class PagePlayer(DevTools):
    """The page's own player in chromium, its time virtual: the rows it shows after t ms at
    speed 5 against the viewer's and the cast played to t, its status line after keys against
    the viewer's, its controls, and the policy that lets its script run."""

    def play(self, session, ms, keys=""):
        """The player's rows (trailing blanks and rows left out) after `keys` and `ms`
        milliseconds of playing from the start."""
        self.send("Emulation.setVirtualTimePolicy", session, policy="pause")
        self.evaluate(session, f"vorlanPlayer.jump(-1); [...{json.dumps(keys)}].forEach("
                               "k => vorlanPlayer.act(k))")
        if ms > 0:
            self.send("Emulation.setVirtualTimePolicy", session, policy="advance", budget=ms)
            self.chromium.wait_event("Emulation.virtualTimeBudgetExpired")
        rows = [r.rstrip() for r in self.evaluate(session, "vorlanPlayer.rows()")]
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def test_rows_after_t_milliseconds_are_the_viewers(self):
        # The viewer's rows are the web player's, and once the movie has ended its end marker
        # after them (a row down from a line's end), the window's last row left for the cursor.
        ends = {"a chapter": (3.5, ["", "**** END ***"]),
                "prompts, looks and two chapters": (4.0, ["**** END ***"]),
                "scrolling": (2.9, ["", "**** END ***"])}
        for name, movie, times in PLAYED:
            session = self.open_page(self.export(self.tohtml, "m", movie, "m.html"))
            end, marker = ends[name]
            for at, rows in times:
                with self.subTest(movie=name, at=at):
                    shown = (rows + marker)[-23:] if at >= end else rows
                    self.assertEqual(self.play(session, int(at * 1000)), shown)

    def test_pacing_is_the_viewers(self):
        session = self.open_page(self.export(self.tohtml, "m", PLAYED[0][1], "m.html"))
        with open(PACING_TABLE) as f:
            table = [tuple(map(int, line.split())) for line in f if line[0] != "#"]
        self.assertEqual([[s, d, self.evaluate(session, f"vorlanPlayer.pace({s}, {d})")]
                          for s, d, _ in table], [list(row) for row in table])
        # A record with no count of its own takes the last timeout, scaled again.
        runs = [(5, b"sleep 1000\n#\njunk\nline x\n",
                 [[1000, 1000], [100000, 100000], [100000, 100000], [0, 0]]),
                (7, b"sleep 1000\njunk\n\n#2 x\n", [[1000, 250], [250, 62], [62, 15], [200, 50]]),
                (4, b"sleep 1000\njunk\nsleep\nprompt >\n",
                 [[1000, 2000], [2000, 4000], [4000, 8000], [0, 0]]),
                (0, b"sleep 1000\njunk\n#\nline\n", [[1000, -1], [-1, -1], [-1, -1], [0, -1]])]
        for speed, movie, paced in runs:
            with self.subTest(speed=speed):
                session = self.open_page(self.export(self.tohtml, "r", movie, "r.html"))
                self.assertEqual(self.evaluate(session, f"vorlanPlayer.paced({speed})"), paced)

    def cast_rows_at(self, cast, ms):
        """The rows of the cast played to `ms` on a terminal of its size."""
        with open(cast, "rb") as f:
            header, events = cast_events(f.read())
        cut = cast + f".{ms}"
        with open(cut, "w") as f:
            f.write(json.dumps(header) + "\n")
            for e in events:
                if e[0] * 1000 <= ms:
                    f.write(json.dumps(e) + "\n")
        # The title is set after the cast's output, which tmux has then taken in whole.
        pane = Pane(["sh", "-c", f"asciinema cat {cut}; printf '\\033]2;played\\033\\\\';"
                                 " exec sleep 600"], rows=header["height"], cols=header["width"])
        try:
            wait_for("asciinema cat to end", lambda: pane.query("#{pane_title}") == "played",
                     DEADLINE, 0.02)
            rows = [r.rstrip() for r in pane.lines()[:header["height"]]]
        finally:
            pane.close()
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def test_rows_are_the_casts_at_each_moment(self):
        page = self.export(self.tohtml, "p.movie", PLAYING, "p.html")
        cast = self.export(self.tocast, "p.movie", PLAYING, "p.cast")
        with open(cast, "rb") as f:
            _, events = cast_events(f.read())
        # Halfway between events (the cast shows no end marker, which the viewer adds).
        moments = sorted({int((a[0] + b[0]) * 500) for a, b in zip(events, events[1:])
                          if b[0] - a[0] > 0.01})
        session = self.open_page(page)
        for ms in moments[::3] + moments[-6:]:
            with self.subTest(ms=ms):
                self.assertEqual(self.play(session, ms), self.cast_rows_at(cast, ms))

    def test_status_and_rows_after_keys_are_the_viewers(self):
        # Typed while the viewer waits at the start; at speed 0 each key is one pass, so that
        # the screens are compared after the same passes.
        rows_movie = (b"sleep 100000\n" + b"".join(b"line row %d of the movie, some text\n" % n
                                                  for n in range(400)) + b"line last\n")
        cases = [(rows_movie, ["0", "0xx", "0xf", "0fxRx", "0F+r", "0xR", "0FFFFFFFFx-", "0rr"]),
                 # Landing among prompts, looks, wide characters and rows written over.
                 (b"sleep 100000\n" + PLAYING, ["0FFFFFFFxx", "0" + "F" * 11 + "xxxRxx",
                                                "0" + "F" * 14 + "rx"])]
        viewer = os.path.join(BINDIR, "vorlan-viewer")
        for movie, sequences in cases:
            session = self.open_page(self.export(self.tohtml, "k.movie", movie, "k.html"))
            for keys in sequences:
                with self.subTest(keys=keys):
                    rows = self.play(session, 0, keys)
                    status = self.evaluate(session, "vorlanPlayer.status()")
                    pane = Pane(["env", "LANG=C.UTF-8", viewer, self.file("k.movie", movie)],
                                rows=26, cols=80)
                    try:
                        pane.wait_text("Cmd: sleep")
                        pane.keys("lit:" + keys)
                        pane.wait_for(lambda t: t.split("\n")[25].rstrip() == status,
                                      f"the viewer's status line: {status}")
                        shown = [r.rstrip() for r in pane.lines()[:24]]
                    finally:
                        pane.close()
                    while shown and not shown[-1]:
                        shown.pop()
                    self.assertEqual(rows, shown)

    def test_each_control_reaches_its_chapter(self):
        session = self.open_page(self.export(self.tohtml, "p.movie", PLAYING, "p.html"))
        self.send("Emulation.setVirtualTimePolicy", session, policy="pause")
        for n, shown in [(1, "##==> First chapter"), (2, "done##==> Second chapter")]:
            with self.subTest(chapter=n):
                self.evaluate(session, f"document.querySelectorAll('button.from')[{n - 1}]"
                                       ".click()")
                self.assertEqual([r for r in self.evaluate(session, "vorlanPlayer.rows()")
                                  if r.strip()][-1].rstrip(), shown)
                # The timeline's mark for it leads there too.
                self.evaluate(session, f"""(() => {{
                    const t = document.querySelector('.player input[type=range]');
                    t.value = document.querySelectorAll('#player-chapters option')[{n - 1}].value;
                    t.dispatchEvent(new Event('input')); }})()""")
                self.assertEqual([r for r in self.evaluate(session, "vorlanPlayer.rows()")
                                  if r.strip()][-1].rstrip(), shown)
        # A line of the transcript plays from there: the rows before it, then it.
        self.evaluate(session, """(() => {
            const pre = document.querySelector('body > pre');
            const text = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
            let node = text.nextNode();
            while (!node.data.includes('row 7')) node = text.nextNode();
            getSelection().collapse(node, node.data.indexOf('row 7'));
            document.querySelector('.player .controls button:nth-of-type(4)').click(); })()""")
        rows = [r.rstrip() for r in self.evaluate(session, "vorlanPlayer.rows()") if r.strip()]
        self.assertEqual(rows[-1].split()[:2], ["row", "7"])
        self.assertEqual(rows[-2].split()[:2], ["row", "6"])

    def test_controls_named_for_a_screen_reader(self):
        session = self.open_page(self.export(self.tohtml, "p.movie", PLAYING, "p.html"))
        self.send("Accessibility.enable", session)
        nodes = self.send("Accessibility.getFullAXTree", session)["nodes"]

        def named(role):
            return [n.get("name", {}).get("value", "") for n in nodes
                    if n.get("role", {}).get("value") == role and not n.get("ignored")]
        self.assertEqual(sorted(named("button")),
                         ["Close", "Faster", "Play", "Play chapter 1 from here",
                          "Play chapter 2 from here", "Play from the selection", "Slower"])
        self.assertEqual(named("slider"), ["Timeline"])
        # The status line is read out politely, not the window's rows as they scroll.
        self.assertEqual(self.evaluate(session, """(() => {
            const s = document.querySelector('[role=status]');
            return [s.getAttribute('aria-live'),
                    document.querySelector('.status').getAttribute('aria-hidden')]; })()"""),
                         ["polite", "true"])
        self.evaluate(session, "vorlanPlayer.jump(-1)")
        self.poll(session, "document.querySelector('[role=status]').textContent.includes("
                           "'Speed: 5')", True)

    def test_policy_allows_its_own_script_and_style_alone(self):
        page = self.export(self.tohtml, "p.movie", PLAYING, "p.html")
        with open(page, encoding="utf-8") as f:
            text = f.read()
        policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', text)[1]
        [script] = re.findall(r"<script>(.*?)</script>", text, re.S)
        [style] = re.findall(r"<style>(.*?)</style>", text, re.S)

        def digest(s):
            return base64.b64encode(hashlib.sha256(s.encode()).digest()).decode()
        self.assertEqual(policy, "default-src 'none'; base-uri 'none'; form-action 'none'; "
                                 f"style-src 'sha256-{digest(style)}'; "
                                 f"script-src 'sha256-{digest(script)}'")
        # Both ran under it: the player is there and the blocks are laid out lazily.
        session = self.open_page(page)
        self.assertEqual(self.evaluate(session, """[typeof vorlanPlayer,
            getComputedStyle(document.querySelector('.k')).contentVisibility]"""),
                         ["object", "auto"])


class Firefox(DevTools):
    """The page opened from disk in headless Firefox, over WebDriver BiDi: its style and its
    script allowed by the policy, its player as it plays in chromium after the same keys, its
    columns as the viewer's, and a hostile movie that runs nothing."""

    def setUp(self):
        super().setUp()
        try:
            self.firefox = bidi.Firefox(DEADLINE)
        except bidi.BiDiError as e:
            self.fail(str(e))
        self.addCleanup(self.firefox.close)
        self.context = self.in_firefox("browsingContext.getTree")["contexts"][0]["context"]

    def in_firefox(self, method, **params):
        try:
            return self.firefox.send(method, **params)
        except bidi.BiDiError as e:
            self.fail(str(e))

    def open_in_firefox(self, page):
        self.in_firefox("browsingContext.navigate", context=self.context,
                        url=pathlib.Path(page).as_uri(), wait="complete")

    def value(self, expression):
        """The value of `expression` in Firefox's page, carried as JSON."""
        result = self.in_firefox("script.evaluate", expression=f"JSON.stringify({expression})",
                                 target={"context": self.context}, awaitPromise=False)
        self.assertEqual(result["type"], "success", f"{expression}: {result}")
        return json.loads(result["result"]["value"]) if "value" in result["result"] else None

    def test_style_and_script_run_under_the_policy(self):
        self.open_in_firefox(self.export(self.tohtml, "p.movie", PLAYING, "p.html"))
        self.assertEqual(self.value("[location.protocol, typeof vorlanPlayer, "
                                    "document.querySelectorAll('.player').length, "
                                    "getComputedStyle(document.querySelector('.k'))"
                                    ".contentVisibility]"), ["file:", "object", 1, "auto"])

    def test_keys_play_as_in_chromium(self):
        # Typed while the player waits at the start; at speed 0 each key is then one pass, so
        # that both browsers must be at the same record, showing the same rows. (Typed while
        # it plays, where they land would depend on the machine's speed.)
        page = self.export(self.tohtml, "p.movie", b"sleep 100000\n" + PLAYING, "p.html")
        session = self.open_page(page)
        self.send("Emulation.setVirtualTimePolicy", session, policy="pause")
        self.open_in_firefox(page)
        shown = "[vorlanPlayer.status(), vorlanPlayer.rows()]"
        for keys in ["0xx", "0xf", "0fxRx", "0rr", "0FFFFxx"]:
            with self.subTest(keys=keys):
                play = (f"vorlanPlayer.jump(-1), [...{json.dumps(keys)}]"
                        ".forEach(k => vorlanPlayer.act(k))")
                self.evaluate(session, play)
                expected = self.evaluate(session, shown)
                self.assertIn("Cmd:", expected[0])
                self.value(play)
                self.assertEqual(self.value(shown), expected)

    def test_columns_line_up_as_the_viewers(self):
        # The last character of each row where its column puts it, after wide characters, a
        # syllable written as jamo and marks as after narrow ones.
        self.open_in_firefox(self.export(self.tohtml, "layout", LAYOUT, "layout.html"))
        rows = self.value("""(() => {
            const pre = document.querySelector('body > pre');
            const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
            const rows = [[]];
            for (let n = walk.nextNode(); n; n = walk.nextNode()) {
              for (let i = 0; i < n.length; i++) {
                if (n.data[i] === '\\n') { rows.push([]); continue; }
                const r = document.createRange();
                r.setStart(n, i);
                r.setEnd(n, i + 1);
                rows[rows.length - 1].push(r.getBoundingClientRect().left);
              }
            }
            return rows; })()""")
        abc = rows[LAYOUT_ROWS.index("abcdef|")]
        start, cell = abc[0], abc[1] - abc[0]
        self.assertGreater(cell, 0)
        # A jamo vowel or final takes no cell of its own.
        jamo = dict.fromkeys(range(0x1160, 0x1200))
        wrong = []
        for row, lefts in zip(LAYOUT_ROWS, rows):
            column = columns_of(row.translate(jamo))[-1][1]
            if abs(lefts[-1] - start - column * cell) > 0.5:
                wrong.append((row, (lefts[-1] - start) / cell, column))
        self.assertEqual(wrong, [])

    def test_hostile_movie_runs_nothing(self):
        name = "<img src=x onerror=window.pwned=7>.movie"
        self.open_in_firefox(self.export(self.tohtml, name, HOSTILE, "hostile.html"))
        self.assertEqual(self.value("[document.title, typeof window.pwned]"),
                         [name, "undefined"])
        # Played through, its text goes into the player's window as text alone.
        self.value("vorlanPlayer.jump(-1)")
        wait_for("the end of the movie", lambda: self.value(
            "vorlanPlayer.rows().includes('**** END ***')"), DEADLINE, 0.05)
        self.assertEqual(self.value("[document.title, typeof window.pwned, "
                                    "document.scripts.length]"), [name, "undefined", 1])


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def install_player():
    """Installs the web player from the npm registry into a scratch folder. Returns the folder
    and the bundle folder in it, or None and the reason."""
    npm = shutil.which("npm")
    if npm is None:
        return None, "no npm (Debian package npm)"
    folder = tempfile.mkdtemp(prefix="vorlan-player-")
    r = subprocess.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund",
                        "--no-save", "asciinema-player"], capture_output=True, timeout=600)
    bundle = os.path.join(folder, "node_modules", "asciinema-player", "dist", "bundle")
    if r.returncode != 0 or not os.path.exists(os.path.join(bundle, "asciinema-player.min.js")):
        shutil.rmtree(folder, ignore_errors=True)
        return None, ("npm could not install the package asciinema-player:\n"
                      + r.stderr.decode(errors="replace"))
    return folder, bundle


if __name__ == "__main__":
    BINDIR = os.path.abspath(sys.argv.pop(1))
    group = sys.argv.pop(1)
    tools.need(*{"Tidy": ["tidy"], "Asciinema": ["asciinema", "tmux"],
                 "Browser": ["chromium"], "PagePlayer": ["chromium", "tmux", "asciinema"],
                 "Player": ["chromium", "npm"],
                 "Displays": ["tmux", "asciinema", "chromium"],
                 "Firefox": ["firefox-esr", "chromium"]}.get(group, []))
    scratch = None
    if group == "Player":
        scratch, PLAYER_BUNDLE = install_player()
        if scratch is None:
            print(PLAYER_BUNDLE, file=sys.stderr)
            sys.exit(1 if os.environ.get("CI") == "true" else SKIP)
    try:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[group])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        if scratch is not None:
            shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
