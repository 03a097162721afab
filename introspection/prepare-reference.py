"""Prepares what gi-docgen reads besides the GIR: its theme, and the topic pages.

usage: prepare-reference.py OUTPUT_DIR FIRST_CALL.md PAGE.md...

The theme is gi-docgen's own "basic" one (found through the interpreter
that runs gi-docgen, which runs this too), made to fit a library of four
functions and no classes:
- the index starts with a first call (FIRST_CALL.md: the link line and a
  program), leaves out rows without a value (no website, no source
  browser), lists the "Classes Hierarchy" page only when there are classes,
  and keeps the symbol lists open;
- each function page says what every language gets back and throws;
- the topic and function pages have a sidebar of the topic pages and the
  functions, and a topic page without sections no empty "Content" box;
- the "Copy" button goes on code of more than one line, above the code;
- the footer names gi-docgen without a link, so that every link leaves the
  reference for GLib's and GIO's only (urlmap.js).
Each edit must find its text, so that a gi-docgen whose template differs
fails the build instead of showing another page.

The topic pages are the Markdown files of docs/, which read well in the
source tree too: each gets gi-docgen's `Title:` from its first heading, and
its links to other pages (`overview.md`) point at their HTML, the first
call's at the index.
"""
import html
import os
import re
import shutil
import sys

import gidocgen
import markdown

# What each language's call gives back, and what it needs to build, for the
# function pages: the C function's out-value is the answer that the other
# languages return; an asynchronous call's answer comes through its finish
# (C, Python, Vala), its callback's Result (C++) or its Promise (GJS). Each
# <code class="call"> is built or run by the doc-test (tests/doc-test.py), so
# that no page names a call that does not exist.
LANGUAGES = """
{% set kind = "async" if func.name.endswith("_async") else ("finish" if func.name.endswith("_finish") else "sync") %}
{% set base = func.name|replace("_async", "")|replace("_finish", "") %}
{% set answer_name = "count" if base == "number_of_ports" else "answer" %}
{% set types = {"answer": ["bool", "bool", "boolean", "bool", "gboolean"],
                "count": ["std::uint32_t", "int", "number", "uint32", "guint32"]}[answer_name] %}
{% set core = {"port_activate": "port", "port_activate_duration": "port, duration",
               "port_deactivate": "port", "number_of_ports": ""}[base] %}
{% set comma = ", " if core else "" %}
{% set glib_error %}<a href="javascript:void(0)" data-namespace="GLib" data-link="struct.Error.html" class="external"><code>GLib.Error</code></a>{% endset %}
    <div class="languages toggle-wrapper">
      <h4 id="languages" style="display:flex;">
        In each language
        <a href="#languages" class="anchor"></a>
      </h4>
      <div class="docblock">
        <table class="in-each-language">
          <tr><th>language</th><th>the call</th><th>when the service replied</th><th>when no reply came</th></tr>
{% if kind == "sync" %}
          <tr><td>C</td>
            <td><code class="call">{{ func.identifier }} ({{ core }}{{ comma }}&amp;{{ answer_name }}, &amp;error)</code></td>
            <td>returns <code>TRUE</code>, the answer in <code>{{ answer_name }}</code></td>
            <td>returns <code>FALSE</code>, <code>error</code> set and <code>{{ answer_name }}</code> untouched</td></tr>
          <tr><td><a href="cxx.html">C++</a></td>
            <td><code class="call">virtual_input::{{ base }} ({{ core }})</code></td>
            <td>returns the answer, <code>{{ types[0] }}</code></td>
            <td>throws <code>virtual_input::Error</code>: <code>kind()</code>, <code>what()</code>, <code>remote_name()</code></td></tr>
          <tr><td><a href="python.html">Python</a></td>
            <td><code class="call">VirtualInput.{{ base }}({{ core }})</code></td>
            <td>returns the answer, <code>{{ types[1] }}</code></td>
            <td>raises {{ glib_error }} (<code>gi.repository.GLib.GError</code>)</td></tr>
          <tr><td><a href="gjs.html">GJS</a></td>
            <td><code class="call">VirtualInput.{{ base }}({{ core }})</code></td>
            <td>returns the answer, <code>{{ types[2] }}</code></td>
            <td>throws {{ glib_error }}</td></tr>
          <tr><td><a href="vala.html">Vala</a></td>
            <td><code class="call">VirtualInput.{{ base }} ({{ core }})</code></td>
            <td>returns the answer, <code>{{ types[3] }}</code></td>
            <td>throws {{ glib_error }}, caught as <code>GLib.DBusError</code> or <code>GLib.IOError</code></td></tr>
{% else %}
          <tr><td>C</td>
            <td><code class="call">virtual_input_{{ base }}_async ({{ core }}{{ comma }}cancellable, callback, user_data)</code>, then in <code>callback</code>: <code class="call">virtual_input_{{ base }}_finish (result, &amp;{{ answer_name }}, &amp;error)</code></td>
            <td><code>_finish</code> returns <code>TRUE</code>, the answer in <code>{{ answer_name }}</code></td>
            <td><code>_finish</code> returns <code>FALSE</code>, <code>error</code> set (<code>G_IO_ERROR_CANCELLED</code> after a cancel) and <code>{{ answer_name }}</code> untouched</td></tr>
          <tr><td><a href="cxx.html">C++</a></td>
            <td><code class="call">virtual_input::{{ base }}_async ({{ core }}{{ comma }}callback, cancellable)</code>: no <code>_finish</code>; <code>callback</code> gets a <code>virtual_input::Result&lt;{{ types[0] }}&gt;</code></td>
            <td><code>result.ok()</code>; <code>result.value()</code> is the answer, <code>{{ types[0] }}</code></td>
            <td><code>result.error()</code> is the <code>virtual_input::Error</code>, which <code>result.value()</code> throws</td></tr>
          <tr><td><a href="python.html">Python</a></td>
            <td><code class="call">VirtualInput.{{ base }}_async({{ core }}{{ comma }}cancellable, callback, user_data)</code>, then in <code>callback(source, result, user_data)</code>: <code class="call">VirtualInput.{{ base }}_finish(result)</code></td>
            <td><code>_finish</code> returns the answer, <code>{{ types[1] }}</code></td>
            <td><code>_finish</code> raises {{ glib_error }} (<code>gi.repository.GLib.GError</code>)</td></tr>
          <tr><td><a href="gjs.html">GJS</a></td>
            <td><code class="call">await VirtualInput.{{ base }}_async({{ core }}{{ comma }}cancellable)</code>: a Promise, no <code>_finish</code> to call</td>
            <td>resolves with the answer, <code>{{ types[2] }}</code></td>
            <td>rejects with {{ glib_error }}</td></tr>
          <tr><td><a href="vala.html">Vala</a></td>
            <td><code class="call">yield VirtualInput.C.{{ base }}_async ({{ core }}{{ comma }}cancellable, out {{ answer_name }})</code> in an <code>async</code> method, or <code>VirtualInput.C.{{ base }}_async.begin (…)</code> and, in its callback, <code class="call">VirtualInput.C.{{ base }}_async.end (result, out {{ answer_name }})</code></td>
            <td>returns <code>true</code>, the answer in <code>{{ answer_name }}</code> (<code>{{ types[3] }}</code>)</td>
            <td>throws {{ glib_error }}, caught as <code>GLib.DBusError</code> or <code>GLib.IOError</code></td></tr>
{% endif %}
        </table>
        <p>The error is the C function's in every language: its domain, code and message; the
        <a href="overview.html#errors">overview</a> lists them.
{% if kind == "sync" %}
        Vala's
        <code>VirtualInput.C.{{ base }} ({{ core }}{{ comma }}out {{ answer_name }})</code>
        returns C's flag and throws the same error.
{% else %}
        Cancelling ends the wait, not the request: the service may have acted all the same
        (<a href="main-loop.html#cancelling">Calling from a main loop</a>).
{% endif %}
        </p>
{% set async = kind != "sync" %}
{% set module = "virtualinput-async" if async else "virtualinput" %}
        <table class="build">
          <tr><th colspan="2">to build with it</th></tr>
          <tr><td>library</td><td><code>{{ "libvirtualinput-async.so.1" if async else "libvirtualinput.so" }}</code></td></tr>
          <tr><td>C header</td><td><code>#include &lt;{{ module }}.h&gt;</code></td></tr>
          <tr><td>C++ header</td><td><code>#include &lt;{{ module }}.hpp&gt;</code></td></tr>
          <tr><td>pkg-config</td><td><code>pkg-config --cflags --libs {{ module }}</code>{% if async %} (which brings <code>virtualinput</code> too){% endif %}</td></tr>
          <tr><td>CMake</td><td><code>find_package(VirtualInput)</code>, <code>target_link_libraries(app PRIVATE VirtualInput::{{ module }})</code></td></tr>
          <tr><td>Vala</td><td><code>valac --pkg {{ module }}</code></td></tr>
          <tr><td>Python, GJS</td><td>the typelib <code>VirtualInput-1.0</code>{% if async %}, which loads both libraries{% endif %}</td></tr>
        </table>
        <p><a href="linking.html">Installing and linking</a> says where each is installed.</p>
      </div>
    </div>
"""

# The sidebar of topic and function pages: NAVIGATION is filled with the
# topic pages' links; `current` names the page shown.
NAVIGATION = """{%% macro navigation(namespace, current) %%}
<div class="section">
  <h5>Topics</h5>
  <div class="links">
%s
  </div>
</div>
<div class="section">
  <h5>Functions</h5>
  <div class="links">
  {%% for f in namespace.get_functions()|sort(attribute="name") %%}
    <a class="function{%% if current == "func." + f.name + ".html" %%} current{%% endif %%}" href="func.{{ f.name }}.html">{{ f.name }}</a>
  {%% endfor %%}
  </div>
</div>
{%% endmacro %%}
"""
TOPIC = ('    <a href="{href}"{{% if current == "{href}" %}} class="current"{{% endif %}}>'
         '{title}</a>')

COPY_BUTTON_CSS = """
/* The "Copy" button sits above the code it copies, not over it. */
.docblock .codehilite.copyable > pre {
  padding-top: 2.5em;
}

/* A name in a table's cell breaks between words only: a narrow column
 * widens rather than split a method's name. */
.docblock td code {
  word-break: normal;
  overflow-wrap: normal;
}
"""

# A whole block, from its start to the next one's.
SIDEBAR_BLOCK = re.compile(r"\{% block sidebar %\}.*?\{% endblock %\}\s*\{% block content %\}", re.S)

THEME_EDITS = {
    "namespace.html": [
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
        ('  </header>\n', '  </header>\n\n  {% include "first-call.html" %}\n'),
        ('  {{ section_link(symbols.classes, "classes", "Classes") }}',
         '  <a href="#first-call">A first call</a>\n  <a href="#extra">Topics</a>\n'
         '  {{ section_link(symbols.classes, "classes", "Classes") }}'),
        # The section that the sidebar's "Topics" leads to has that title.
        ('        Additional documentation\n', '        Topics\n'),
    ],
    "function.html": [
        # Its own sidebar lists no function: gi-docgen's namespace has no
        # attribute `functions`.
        (SIDEBAR_BLOCK,
         '{% from "navigation.html" import navigation %}\n{% block sidebar %}\n'
         '{{ navigation(namespace, "func." + func.name + ".html") }}\n{% endblock %}\n\n{% block content %}'),
        ('    <div class="description toggle-wrapper">', LANGUAGES + '    <div class="description toggle-wrapper">'),
    ],
    "content.html": [
        ('{% block content %}',
         '{% from "navigation.html" import navigation %}\n'
         '{% block sidebar %}{{ navigation(namespace, content.output_file) }}{% endblock %}\n\n'
         '{% block content %}'),
        # A block is the child's whatever surrounds it: the test goes inside.
        ('{% block navbar %}\n<div id="toc" class="toc">',
         '{% block navbar %}\n{% if content.toc and (content.toc|length > 1 or content.toc[0].children) %}\n'
         '<div id="toc" class="toc">'),
        ('</div>\n{% endblock %}\n{% endif %}', '</div>\n{% endif %}\n{% endblock %}\n{% endif %}'),
    ],
    "base.html": [
        ('<p>Generated by <a href="https://gitlab.gnome.org/GNOME/gi-docgen">gi-docgen</a>',
         '<p>Generated by gi-docgen'),
    ],
    "main.js": [
        ('    forEach(document.querySelectorAll(".codehilite"), function(e) {\n',
         '    forEach(document.querySelectorAll(".codehilite"), function(e) {\n'
         '        if (!e.innerText.trim().includes("\\n"))\n'
         '            return;\n'
         '        addClass(e, "copyable");\n'),
    ],
    "style.css": [
        ('.docblock .codehilite > .copy-button:active {',
         COPY_BUTTON_CSS.lstrip() + '\n.docblock .codehilite > .copy-button:active {'),
    ],
}


def edit(path, edits):
    with open(path, encoding="utf-8") as template:
        text = template.read()
    for old, new in edits:
        if isinstance(old, re.Pattern):
            text, found = old.subn(lambda _: new, text, count=1)
        else:
            found = old in text
            text = text.replace(old, new, 1)
        if not found:
            sys.exit(f"{path} has no '{getattr(old, 'pattern', old)}': gi-docgen's theme has changed")
    with open(path, "w", encoding="utf-8") as template:
        template.write(text)


def html_link(name):
    """The reference's name for a topic page's link target."""
    return "index.html" if name == first_call_name else f"{name}.html"


def with_html_links(text):
    return re.sub(r"\]\(([\w-]+)\.md(#[\w-]*)?\)",
                  lambda link: f"]({html_link(link.group(1))}{link.group(2) or ''})", text)


def title_of(path, text):
    heading = re.search(r"^# (.+)$", text, re.M)
    if heading is None:
        sys.exit(f"{path} has no heading to take its title from")
    return heading.group(1)


def first_call_section(path):
    """The index's first section, FIRST_CALL.md's body as gi-docgen shows Markdown."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    title = title_of(path, text)
    body = with_html_links(re.sub(r"^# .+\n", "", text, count=1, flags=re.M))
    rendered = markdown.markdown(body, extensions=["codehilite", "fenced_code", "tables"],
                                 extension_configs={"codehilite": {"guess_lang": False}})
    return ('{% raw %}\n  <section>\n    <div class="toggle-wrapper">\n'
            f'      <h4 id="first-call" style="display:flex;">\n        {html.escape(title)}\n'
            '        <a href="#first-call" class="anchor"></a>\n      </h4>\n'
            f'      <div class="docblock">\n{rendered}\n      </div>\n    </div>\n  </section>\n'
            '{% endraw %}\n')


def prepare_theme(output, first_call, topics):
    source = os.path.join(os.path.dirname(gidocgen.__file__), "templates", "basic")
    theme = os.path.join(output, "templates", "basic")
    shutil.rmtree(theme, ignore_errors=True)
    shutil.copytree(source, theme)
    for name, edits in THEME_EDITS.items():
        edit(os.path.join(theme, name), edits)
    with open(os.path.join(theme, "first-call.html"), "w", encoding="utf-8") as section:
        section.write(first_call_section(first_call))
    links = "\n".join(TOPIC.format(href=href, title=html.escape(title)) for href, title in topics)
    with open(os.path.join(theme, "navigation.html"), "w", encoding="utf-8") as navigation:
        navigation.write(NAVIGATION % links)


def prepare_page(path, output):
    """Writes the page as gi-docgen reads it; returns its link and title."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    title = title_of(path, text)
    name = os.path.basename(path)
    with open(os.path.join(output, "pages", name), "w", encoding="utf-8") as page:
        page.write(f"Title: {title}\n\n{with_html_links(text)}")
    return html_link(os.path.splitext(name)[0]), title


first_call_name = None  # FIRST_CALL.md's name, which links give as "NAME.md"


def main():
    global first_call_name
    output, first_call, *pages = sys.argv[1:]
    first_call_name = os.path.splitext(os.path.basename(first_call))[0]
    os.makedirs(os.path.join(output, "pages"), exist_ok=True)
    topics = [prepare_page(page, output) for page in pages]
    prepare_theme(output, first_call, topics)


if __name__ == "__main__":
    main()
