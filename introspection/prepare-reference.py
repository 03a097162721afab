"""Prepares what gi-docgen reads besides the GIR: its theme, and the topic pages.

usage: prepare-reference.py OUTPUT_DIR PAGE.md...

The theme is gi-docgen's own "basic" one (found through the interpreter
that runs gi-docgen, which runs this too), with the index made to fit a
library of four functions and no classes: rows without a value (no website,
no source browser) are left out, the "Classes Hierarchy" page is listed only
when there are classes, and the symbol lists are open. Each edit must find
its text, so that a gi-docgen whose template differs fails the build instead
of showing another page.

The topic pages are the Markdown files of docs/, which read well in the
source tree too: each gets gi-docgen's `Title:` from its first heading, and
its links to other pages (`overview.md`) point at their HTML.
"""
import os
import re
import shutil
import sys

import gidocgen

INDEX_EDITS = [
    ('<tr><td><em>Website</em></td><td><a href="{{ CONFIG.website_url }}" class="external">'
     '{{ CONFIG.website_url }}</a></td></tr>',
     '{% if CONFIG.website_url %}<tr><td><em>Website</em></td><td><a href="{{ CONFIG.website_url }}"'
     ' class="external">{{ CONFIG.website_url }}</a></td></tr>{% endif %}'),
    ('<tr><td><em>Source</em></td><td><a href="{{ CONFIG.browse_url }}" class="external">'
     '{{ CONFIG.browse_url }}</a></td></tr>',
     '{% if CONFIG.browse_url %}<tr><td><em>Source</em></td><td><a href="{{ CONFIG.browse_url }}"'
     ' class="external">{{ CONFIG.browse_url }}</a></td></tr>{% endif %}'),
    ('{% for file in content_files %}',
     '{% for file in content_files if file.href != "classes_hierarchy.html" or symbols.classes %}'),
    ('<div class="toggle-wrapper default-hide">', '<div class="toggle-wrapper">'),
]


def prepare_theme(output):
    source = os.path.join(os.path.dirname(gidocgen.__file__), "templates", "basic")
    theme = os.path.join(output, "templates", "basic")
    shutil.rmtree(theme, ignore_errors=True)
    shutil.copytree(source, theme)
    index = os.path.join(theme, "namespace.html")
    with open(index, encoding="utf-8") as template:
        text = template.read()
    for old, new in INDEX_EDITS:
        if old not in text:
            sys.exit(f"{source}/namespace.html has no '{old}': gi-docgen's index has changed")
        text = text.replace(old, new)
    with open(index, "w", encoding="utf-8") as template:
        template.write(text)


def prepare_page(path, output):
    with open(path, encoding="utf-8") as page:
        text = page.read()
    heading = re.search(r"^# (.+)$", text, re.M)
    if heading is None:
        sys.exit(f"{path} has no heading to take its title from")
    text = re.sub(r"\]\(([\w-]+)\.md(#[\w-]*)?\)", r"](\1.html\2)", text)
    with open(os.path.join(output, "pages", os.path.basename(path)), "w", encoding="utf-8") as page:
        page.write(f"Title: {heading.group(1)}\n\n{text}")


def main():
    output, *pages = sys.argv[1:]
    prepare_theme(output)
    os.makedirs(os.path.join(output, "pages"), exist_ok=True)
    for page in pages:
        prepare_page(page, output)


if __name__ == "__main__":
    main()
