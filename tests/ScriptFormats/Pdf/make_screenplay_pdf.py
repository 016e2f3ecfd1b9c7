"""Writes screenplay PDFs in the usual layout (Courier 12, US letter) for the PDF import tests.

make_screenplay_pdf.py OUT script JSON   pages of blocks: [[kind, ...], ...] per page
make_screenplay_pdf.py OUT script JSON R the same on pages rotated by R degrees, upright as shown
make_screenplay_pdf.py OUT pages N       N pages of a short scene each
make_screenplay_pdf.py OUT long N        an N-page screenplay
make_screenplay_pdf.py OUT encrypted     a page that needs a password
make_screenplay_pdf.py OUT blank         a page without text
"""
import json
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

ACTION_X, DIALOGUE_X, PAREN_X, CUE_X, TRANSITION_X = 108, 180, 223, 266, 432
DUAL_LEFT_X, DUAL_RIGHT_X = 126, 342
TOP, LINE = 720, 12


class Writer:
    def __init__(self, path, rotation=0, **options):
        self.rotation = rotation
        w, h = letter
        # The media box; reportlab turns it for a quarter-turned page, so that letter is what shows.
        self.size = letter if rotation % 180 == 0 else (h, w)
        self.c = canvas.Canvas(path, pagesize=letter, **options)
        self.page = 1
        self.start_page()

    def start_page(self):
        # Drawn turned against the page's rotation, so that it reads upright as shown.
        w, h = self.size
        if self.rotation:
            self.c.setPageRotation(self.rotation)
            self.c.translate(*{90: (w, 0), 180: (w, h), 270: (0, h)}[self.rotation])
            self.c.rotate(self.rotation)
        self.c.setFont("Courier", 12)
        self.y = TOP
        if self.page > 1:
            self.c.drawRightString(540, 756, "%d." % self.page)

    def new_page(self):
        self.c.showPage()
        self.page += 1
        self.start_page()

    def line(self, x, text):
        self.c.drawString(x, self.y, text)
        self.y -= LINE

    def block(self, item):
        kind, rest = item[0], item[1:]
        if kind == "heading":
            text = rest[0]
            if len(rest) > 1:
                self.c.drawString(72, self.y, rest[1])
                self.c.drawRightString(540, self.y, rest[1])
            self.line(ACTION_X, text)
        elif kind == "action":
            for text in rest:
                self.line(ACTION_X, text)
        elif kind == "cue":
            self.line(CUE_X, rest[0])
            return
        elif kind == "paren":
            self.line(PAREN_X, rest[0])
            return
        elif kind == "dialogue":
            for text in rest:
                self.line(DIALOGUE_X, text)
        elif kind == "transition":
            self.line(TRANSITION_X, rest[0])
        elif kind == "dual":
            left, right = rest
            for i in range(max(len(left), len(right))):
                if i < len(left):
                    self.c.drawString(DUAL_LEFT_X + (40 if i == 0 else 0), self.y, left[i])
                if i < len(right):
                    self.c.drawString(DUAL_RIGHT_X + (40 if i == 0 else 0), self.y, right[i])
                self.y -= LINE
        elif kind == "raw":
            x, text = rest
            self.line(x, text)
            return
        self.y -= LINE

    def save(self):
        self.c.save()


def long_script(pages):
    """A deterministic screenplay of about the given number of pages."""
    result, page = [], []
    lines = 0
    scene = 0
    names = ["JOHN", "MARY", "PETER", "ANNA (V.O.)", "SAM"]
    while len(result) < pages:
        if lines == 0 or lines > 40:
            if page:
                result.append(page)
            page, lines = [], 0
        scene += 1
        page.append(["heading", "INT. ROOM %d - DAY" % scene])
        page.append(["action", "Someone walks in and looks around the room for a", "while, then sits."])
        lines += 6
        for k in range(3):
            page.append(["cue", names[(scene + k) % len(names)]])
            if k == 1:
                page.append(["paren", "(quietly)"])
                lines += 1
            page.append(["dialogue", "This is line %d of scene %d and it goes on" % (k, scene), "for a little while longer\u2026 done."])
            lines += 4
    return result[:pages]


def main():
    out, kind = sys.argv[1], sys.argv[2]
    if kind == "encrypted":
        w = Writer(out, encrypt="secret")
        w.block(["heading", "INT. VAULT - NIGHT"])
        w.save()
        return
    if kind == "blank":
        w = Writer(out)
        w.c.rect(100, 100, 200, 200)
        w.save()
        return
    if kind == "pages":
        pages = [[["heading", "INT. ROOM %d - DAY" % (i + 1)], ["cue", "JOHN"], ["dialogue", "Page %d." % (i + 1)]]
                 for i in range(int(sys.argv[3]))]
    elif kind == "long":
        pages = long_script(int(sys.argv[3]))
    else:
        pages = json.loads(sys.argv[3])
    w = Writer(out, rotation=int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    for i, page in enumerate(pages):
        if i > 0:
            w.new_page()
        for item in page:
            w.block(item)
    w.save()


main()
