"""Gives the reference's links into other namespaces their address.

usage: resolve-links.py URLMAP.js REFERENCE_DIR

gi-docgen writes a link into GLib or GIO as `href="javascript:void(0)"` with
the namespace and page beside it, for its script to complete from the URL
map when the page is shown. Here each gets its address once, from the same
map: the pages then work without the script, in Devhelp, and in a check of
their links. A namespace the map lacks fails the build.
"""
import os
import re
import sys

ATTRIBUTE = re.compile(r'data-(namespace|link)="([^"]*)"')
ANCHOR = re.compile(r"<a\s[^>]*>")


def base_urls(path):
    with open(path, encoding="utf-8") as urlmap:
        return dict(re.findall(r"\[\s*'([\w.]+)'\s*,\s*'([^']+)'\s*\]", urlmap.read()))


def resolve(tag, bases, where):
    if 'href="javascript:void(0)"' not in tag:
        return tag
    attributes = dict(ATTRIBUTE.findall(tag))
    namespace, page = attributes.get("namespace"), attributes.get("link")
    if namespace not in bases or page is None:
        sys.exit(f"{where}: a link into {namespace} ({page}), which the URL map lacks")
    return tag.replace('href="javascript:void(0)"', f'href="{bases[namespace]}{page}"')


def main():
    urlmap, reference = sys.argv[1:]
    bases = base_urls(urlmap)
    for name in sorted(os.listdir(reference)):
        if not name.endswith(".html"):
            continue
        path = os.path.join(reference, name)
        with open(path, encoding="utf-8") as page:
            text = page.read()
        resolved = ANCHOR.sub(lambda tag: resolve(tag.group(0), bases, path), text)
        if resolved != text:
            with open(path, "w", encoding="utf-8") as page:
                page.write(resolved)


if __name__ == "__main__":
    main()
