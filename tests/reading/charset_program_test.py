"""The character-set decision as the installed programs make it: the viewer (in tmux), the
page and the cast must name the same set and show the same text.

Usage: charset_program_test.py BINDIR GROUP [unittest arguments]
  GROUP: Corpus (real MUD text, tests/corpus/), Findings (movies the decision once got
  wrong) or Sets (sets whose letters lie where others have controls or line art)
"""
import html
import json
import os
import re
import sys
import unittest

from support import charset_movies
from support import tools
from support.scratch import ScratchCase
from support.tmux_pane import Pane

BINDIR = None
DEFAULT = charset_movies.DEFAULT
LINE_ART = "UTF-8/CP437"


def lines_movie(lines, codec=None):
    """One line record a line; str lines are encoded in `codec`, bytes taken as they are."""
    return b"".join(b"line " + (line if isinstance(line, bytes) else line.encode(codec)) + b"\n"
                    for line in lines)


class Shown(ScratchCase):
    def page(self, movie):
        """The set the page names and the text of its <pre>."""
        m = self.file("m.movie", movie)
        r = self.run_prog([os.path.join(BINDIR, "vorlan-tohtml"), m, self.path("m.html")])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        page = self.read("m.html").decode("utf-8")
        named = re.search(r'<meta name="movie-charset" content="([^"]*)">', page).group(1)
        pre = page[page.index("<pre>") + 5:page.index("</pre>")]
        return named, html.unescape(re.sub(r"<[^>]*>", "", pre))

    def cast(self, movie):
        """The set the cast's header names and the text of its events."""
        m = self.file("m.movie", movie)
        r = self.run_prog([os.path.join(BINDIR, "vorlan-tocast"), m, "-"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        lines = r.stdout.decode("utf-8").split("\n")[:-1]
        events = [json.loads(line) for line in lines[1:]]
        out = "".join(e[2] for e in events if e[1] == "o")
        return (json.loads(lines[0])["env"]["MOVIE_CHARSET"],
                re.sub("\x1b\\[[0-9;]*m", "", out).replace("\r\n", "\n"))

    def viewer(self, movie, rows):
        """The viewer's first rows once the movie's last line is drawn, in a UTF-8 locale."""
        m = self.file("v.movie", movie + b"sleep 100000\nline tail\n")
        pane = Pane(["env", "LC_ALL=C.UTF-8", os.path.join(BINDIR, "vorlan-viewer"), m])
        try:
            pane.wait_for(lambda s: "Cmd: sleep" in s, "the viewer at its last pause")
            return pane.lines()[:rows]
        finally:
            pane.close()

    def assertShown(self, movie, name, lines):
        """Page, cast and viewer all read the movie in `name` and show `lines`."""
        text = "".join(line + "\n" for line in lines)
        self.assertEqual(self.page(movie), (name, text))
        self.assertEqual(self.cast(movie), (name, text))
        self.assertEqual(self.viewer(movie, len(lines)), lines)


class Corpus(Shown):
    """Real MUD text in each set: the decision at its first 10, 30 and 100 records and whole,
    and the text the page shows of the whole."""

    def test_real_mud_text_in_its_own_set(self):
        for file_name, iconv_name, names in charset_movies.CORPUS_SETS:
            movie, text = charset_movies.corpus_movie(file_name, iconv_name)
            with self.subTest(movie=file_name):
                for n in (10, 30, 100, None):
                    cut = movie if n is None else charset_movies.first_records(movie, n)
                    self.assertIn(self.cast(cut)[0], names, f"first {n} records")
                named, shown = self.page(movie)
                self.assertIn(named, names)
                self.assertTrue(shown == text, f"{file_name} is not shown as written")


class Findings(Shown):
    def test_utf8_with_a_line_art_banner(self):
        """A banner in CP437's box drawing before UTF-8 text: the boxes and the text both
        show, even where two of the banner's bytes also spell a UTF-8 character (CD BB)."""
        french = "Vous êtes dans la forêt, près d'une rivière gelée."
        double = [b"\xc9" + b"\xcd" * 40 + b"\xbb", b"\xba Bienvenue" + b" " * 30 + b"\xba",
                  b"\xc8" + b"\xcd" * 40 + b"\xbc", french.encode(), "Un élève.".encode()]
        self.assertShown(lines_movie(double), LINE_ART,
                         ["╔" + "═" * 40 + "╗", "║ Bienvenue" + " " * 30 + "║",
                          "╚" + "═" * 40 + "╝", french, "Un élève."])
        single = [b"\xda" + b"\xc4" * 20 + b"\xbf", b"\xb3 \xdb\xdb\xb2\xb1\xb0 MUD \xb3",
                  b"\xc0" + b"\xc4" * 20 + b"\xd9", "中文 и русский текст".encode()]
        self.assertShown(lines_movie(single), LINE_ART,
                         ["┌" + "─" * 20 + "┐", "│ ██▓▒░ MUD │", "└" + "─" * 20 + "┘",
                          "中文 и русский текст"])

    def test_stray_bytes_that_draw_nothing_stay_windows_1252(self):
        movie = lines_movie([b"Caf\xe9 \x93ouvert\x94", "Un élève arrive, très bien.".encode(),
                             b"\xc9t\xe9 \xb0C"])
        self.assertShown(movie, DEFAULT,
                         ["Café “ouvert”", "Un élève arrive, très bien.", "Été °C"])

    def test_big5_art_is_not_western(self):
        art = ["▁▁▁◢◣▁▁▁◢◣▁▁▁", "｜歡迎光臨泥巴｜", "﹏﹏﹏＿＿＿｜"]
        self.assertShown(lines_movie(art + ["Enter your name:"], "big5"), "Big5",
                         art + ["Enter your name:"])

    def test_short_central_european_text(self):
        """Eight to twelve letters of ISO-8859-2 or windows-1250: words in that set, not
        `z³oto` or `¶wiecie`; a few western accents keep the western reading."""
        polish = ["Witaj w świecie, złoto i srebro leżą tu.", "You see a room."]
        self.assertShown(lines_movie(polish, "iso8859_2"), "ISO-8859-2", polish)
        czech = ["Příliš žluťoučký kůň."]
        self.assertShown(lines_movie(czech, "cp1250"), "windows-1250", czech)
        for western in (["L'élève est très fâché à l'école."],
                        ["Die Straße ist schön, Grüße aus Köln."],
                        ["¡Hola! ¿Qué tal, señor? El niño está aquí."]):
            with self.subTest(text=western[0]):
                self.assertShown(lines_movie(western, "cp1252"), DEFAULT, western)

    def test_big5_eten_kana(self):
        """The ETEN additions (0xC6E6 is も) are the characters they are, not private use."""
        self.assertEqual("も".encode("big5"), b"\xc6\xe6")
        chat = ["小明說：你好 ヾ(^ω^)ゞ もも", "小華說：ありがとう！①②③ カタカナ Ж и ё"]
        self.assertShown(lines_movie(chat * 2, "big5"), "Big5", chat * 2)


class Sets(Shown):
    """Sets a user would see garbled by a decision that confuses them."""

    def test_letters_where_other_sets_have_controls(self):
        """IBM866's capitals are bytes 0x80..0x9F, KOI8-R's small letters 0xC0..0xDF."""
        caps = ["ДОБРО ПОЖАЛОВАТЬ В МИР ПРИКЛЮЧЕНИЙ!", "ВЫ СТОИТЕ НА ЦЕНТРАЛЬНОЙ ПЛОЩАДИ.",
                "Здесь стражник и торговец."]
        self.assertShown(lines_movie(caps, "cp866"), "IBM866", caps)
        self.assertShown(lines_movie(caps, "koi8_r"), "KOI8-R", caps)

    def test_a_short_cyrillic_line_is_not_latin_1(self):
        """windows-1251's letters are all letters in windows-1252 too, but no western word is
        made of accented letters alone (`Âûõîä`)."""
        exits = ["Выход: север, юг."]
        self.assertShown(lines_movie(exits, "cp1251"), "windows-1251", exits)

    def test_koi8_r_box_drawing_and_ibm866(self):
        """One screen, a box around Russian text, in each set: KOI8-R draws its box with bytes
        0x80..0x85, where IBM866 has capitals; IBM866 draws it with CP437's line art."""
        screen = ["┌" + "─" * 30 + "┐", "│ Добро пожаловать в мир!      │",
                  "│ Вы стоите на площади города. │", "└" + "─" * 30 + "┘"]
        self.assertShown(lines_movie(screen, "koi8_r"), "KOI8-R", screen)
        self.assertShown(lines_movie(screen, "cp866"), "IBM866", screen)

    def test_iso_8859_2_and_windows_1250(self):
        """The same Czech and Polish text in the two sets, which differ in š, ž, ť, ś, ź, ą."""
        text = ["Příliš žluťoučký kůň úpěl ďábelské ódy.", "Šťastný Štěpán: kde je Žofie?",
                "Zażółć gęślą jaźń, Świeży śnieg."]
        self.assertShown(lines_movie(text, "iso8859_2"), "ISO-8859-2", text)
        self.assertShown(lines_movie(text, "cp1250"), "windows-1250", text)


if __name__ == "__main__":
    BINDIR = os.path.abspath(sys.argv.pop(1))
    group = sys.argv.pop(1)
    if group != "Corpus":
        tools.need("tmux")
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
