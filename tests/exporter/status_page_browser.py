#!/usr/bin/env python3
"""The status page as a browser shows it: the sample page (a history like
the demo's) is checked to be well formed, then opened in headless Chromium
from a file: its DOM must hold every terminal row, the chart's bars and the
hostile description as text, with no script element; its screenshot at a
phone's width must not be blank. Chromium is kept off the network: the page
is a local file that names nothing outside it."""

import html.parser
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

CHROMIUM = "/usr/bin/chromium"
# Generous: a cold start on a busy machine; no time is asserted.
BROWSER_TIMEOUT = 240


def browser(profile, *arguments):
    command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-extensions", "--no-first-run",
               "--no-default-browser-check", "--user-data-dir=" + profile, *arguments]
    done = subprocess.run(command, capture_output=True, timeout=BROWSER_TIMEOUT, check=False)
    if done.returncode != 0:
        sys.exit(f"chromium ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")


class Elements(html.parser.HTMLParser):
    """The elements of a DOM as (tag, attributes), and its text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.text = []

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))

    def handle_data(self, data):
        self.text.append(data)


def png_colours(path):
    """The distinct colours of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("the screenshot is not a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6):
        sys.exit(f"unexpected PNG format: depth {depth}, colour type {colour}")
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(idat)
    previous = bytearray(stride)
    colours = set()
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            upper_left = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                near = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + near) & 0xFF
        for i in range(0, stride, step):
            colours.add(bytes(line[i:i + 3]))
        previous = line
    return width, height, colours


def main():
    sample = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="status_page_browser") as folder:
        page = os.path.join(folder, "estado.html")
        subprocess.run([sample, page], check=True, timeout=60)
        text = open(page, encoding="utf-8").read()

        # Well formed: every element closed and nested, every text escaped.
        try:
            ElementTree.fromstring(text)
        except ElementTree.ParseError as error:
            failures.append(f"the page is not well formed: {error}")

        profile = os.path.join(folder, "perfil")
        dom = browser(profile, "--dump-dom", "file://" + page)
        found = Elements()
        found.feed(dom)
        rows = [a for tag, a in found.elements
                if tag == "tr" and a.get("class") in ("bien", "atencion", "falla")]
        bars = [a for tag, a in found.elements if tag == "rect" and a.get("class") == "barra"]
        scripts = [a for tag, a in found.elements if tag == "script"]
        words = "".join(found.text)
        if len(rows) != 4:
            failures.append(f"{len(rows)} terminal rows in the DOM, not 4")
        if [a.get("class") for a in rows].count("falla") != 1:
            failures.append("the terminal switched off is not marked as a failure")
        if len(bars) < 100:
            failures.append(f"{len(bars)} bars in the chart, fewer than the month's")
        if scripts:
            failures.append("the DOM holds a script element")
        if 'Almacén <script>document.title="roto"</script>' not in words:
            failures.append("the hostile description is not shown as text")
        if "Página escrita el" not in words or "Sitio Sucursal Tijuana" not in words:
            failures.append("the time of writing or a site heading is missing")

        shot = os.path.join(folder, "estado.png")
        browser(profile, "--screenshot=" + shot, "--window-size=412,900",
                "--hide-scrollbars", "file://" + page)
        width, height, colours = png_colours(shot)
        if (width, height) != (412, 900):
            failures.append(f"the screenshot is {width}x{height}")
        if len(colours) < 16:
            failures.append(f"the screenshot holds {len(colours)} colours: blank")
    for failure in failures:
        print("FALLA:", failure)
    if failures:
        sys.exit(1)
    print(f"status page: 4 rows, {len(bars)} bars, hostile text escaped, "
          f"screenshot {width}x{height} with {len(colours)} colours")


if __name__ == "__main__":
    main()
