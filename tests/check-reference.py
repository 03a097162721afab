#!/usr/bin/python3
"""Checks the generated HTML reference as a reader meets it.

usage: check-reference.py REFERENCE_DIR URLMAP.js -- DOCGEN_CHECK...

First runs gi-docgen's own check of the doc comments (DOCGEN_CHECK, the
command with its arguments), where any warning or error fails. Then reads every
href and src of every page: a relative one must name a file of the
reference, and an anchor that its page has; none may be `javascript:`, name
a file outside the reference or an absolute path; one that leaves the
reference must start with one of the URL map's bases (GLib's, GObject's and
GIO's references). Every problem is listed, with its page.
"""
import html.parser
import os
import re
import subprocess
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links, self.ids = [], set()

    def handle_starttag(self, tag, attributes):
        for name, value in attributes:
            if name in ("id", "name") and value:
                self.ids.add(value)
            elif name in ("href", "src") and value is not None:
                self.links.append((tag, value))


def read(path):
    page = Page()
    with open(path, encoding="utf-8") as text:
        page.feed(text.read())
    return page


def problems_of(reference, bases):
    pages = {name: read(os.path.join(reference, name))
             for name in sorted(os.listdir(reference)) if name.endswith(".html")}
    for name, page in pages.items():
        for tag, link in page.links:
            where = f"{name}: <{tag}> {link}"
            parts = urllib.parse.urlsplit(link)
            if parts.scheme in ("http", "https"):
                if not any(link.startswith(base) for base in bases):
                    yield f"{where}: leaves the reference for none of the URL map's bases"
            elif parts.scheme or link.startswith("/") or parts.netloc:
                yield f"{where}: not a page of the reference"
            else:
                target = parts.path or name
                if os.path.normpath(target) != target or not os.path.isfile(os.path.join(reference, target)):
                    yield f"{where}: no such file in the reference"
                elif parts.fragment and target in pages and \
                        urllib.parse.unquote(parts.fragment) not in pages[target].ids:
                    yield f"{where}: {target} has no anchor '{parts.fragment}'"


def main():
    reference, urlmap, separator, *docgen_check = sys.argv[1:]
    if separator != "--" or not docgen_check:
        sys.exit(__doc__)
    checked = subprocess.run(docgen_check, capture_output=True, text=True)
    report = (checked.stdout + checked.stderr).strip()
    if checked.returncode != 0 or re.search(r"WARNING|ERROR", report):
        sys.exit(f"gi-docgen's check: status {checked.returncode}\n{report}")
    with open(urlmap, encoding="utf-8") as text:
        bases = re.findall(r"\[\s*'[\w.]+'\s*,\s*'([^']+)'\s*\]", text.read())
    if not bases:
        sys.exit(f"{urlmap} gives no base URL")
    problems = list(problems_of(reference, bases))
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems in the links of {reference}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
