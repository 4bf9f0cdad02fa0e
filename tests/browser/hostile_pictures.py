"""Shard folders whose results carry hostile pictures, merged.

    hostile_pictures.py BATCH MANIFEST SHARD_FAILING SHARD_OTHER WORK_DIR

SHARD_FAILING holds the results of a failing pair, whose trace (plot_svg)
is replaced by each picture below in a folder of its own; each folder is
merged with SHARD_OTHER into a report of its own. The pictures the merge
must refuse are also planted by hand into the clean merge's page, which
shows what they would do there. WORK_DIR/cases.json lists every page and
what the merge did, for picture_test.mjs.
"""
import json
import os
import subprocess
import sys

batch, manifest, failing, other, work = sys.argv[1:6]
NS = 'xmlns="http://www.w3.org/2000/svg"'
ROOT = '<svg ' + NS + ' width="300" height="60">'
SEEN = "document.title='scripted'"

# name, picture, whether the merge takes it, what it does planted by hand
# into the page: runs its script, or fetches from a network (an <svg> inside the picture runs its onload
# when put in; a check that read names up to '=' or a plain space took
# '/onload' and '\fonload' for names, where the browser reads the handler).
PICTURES = [
    ('svg-slash-onload', ROOT + '<svg x="0"/onload="' + SEEN + '"></svg></svg>', False, 'script'),
    ('form-feed-onload', ROOT + '<svg x="0" \fonload="' + SEEN + '"></svg></svg>', False, 'script'),
    ('url-http', ROOT + '<rect width="9" height="9" fill="url(http://127.0.0.1:9/a.svg#a)"/></svg>', False, 'fetch'),
    ('tab-onload', ROOT + '<svg x="0"\tonload="' + SEEN + '"></svg></svg>', False, 'script'),
    ('upper-case-onload', ROOT + '<svg x="0" ONLOAD="' + SEEN + '"></svg></svg>', False, 'script'),
    ('single-quoted', ROOT + "<svg x='0' onload='" + SEEN.replace("'", '&apos;') + "'></svg></svg>", False, 'script'),
    ('script-element', ROOT + '<script>' + SEEN + '</script></svg>', False, None),
    ('end-of-script', ROOT + '<text></script><img src="x" onerror="' + SEEN + '"></text></svg>', False, 'script'),
    ('html-in-text', ROOT + '<text><img src="x" onerror="' + SEEN + '"/></text></svg>', False, 'script'),
    ('entity-url', ROOT + '<rect width="9" height="9" fill="&#x75;rl(http://127.0.0.1:9/b.svg#a)"/></svg>', False,
     'fetch'),
    ('style-url', ROOT + '<rect width="9" height="9" style="fill:url(http://127.0.0.1:9/c.svg#a)"/></svg>', False,
     'fetch'),
    ('comment', ROOT + '<!--<text>--><img src="x" onerror="' + SEEN + '"><!--</text>--></svg>', False, 'script'),
    ('cdata', ROOT + '<text><![CDATA[</script><img src="x" onerror="' + SEEN + '">]]></text></svg>', False, 'script'),
    ('animate-href', ROOT + '<a><animate attributeName="href" values="javascript:' + SEEN +
     '"/><text y="20">x</text></a></svg>', False, None),
    ('foreign-object', ROOT + '<foreignObject><img src="x" onerror="' + SEEN + '"/></foreignObject></svg>', False,
     'script'),
    ('doctype', '<!DOCTYPE svg [<!ENTITY e "x">]>' + ROOT + '<text>&e;</text></svg>', False, None),
    # Markup written as text: the merge takes it, the page shows it as text.
    ('escaped-markup', ROOT + '<text class="said" x="5" y="20">&lt;/script&gt;&lt;img src=x onerror="' +
     SEEN.replace("'", '&apos;') + '"&gt; &amp; &lt;script&gt;</text></svg>', True, None),
]

with open(os.path.join(failing, 'results.jsonl'), encoding='utf-8') as f:
    lines = f.read().split('\n')
trace_line = next(i for i, line in enumerate(lines) if '"plot_svg":"<svg' in line)


def merge(folder, report):
    done = subprocess.run([batch, '--merge', '--manifest', manifest, '--report', report, folder, other],
                          capture_output=True, text=True)
    return done.returncode, done.stderr


cases = []
clean_report = os.path.join(work, 'clean')
status, err = merge(failing, clean_report)
cases.append({'name': 'clean', 'page': os.path.join(clean_report, 'index.html'), 'status': status, 'err': err,
              'accepted': True, 'does': None, 'planted': False})
with open(os.path.join(clean_report, 'index.html'), encoding='utf-8') as f:
    clean_page = f.read()

for name, svg, accepted, does in PICTURES:
    folder = os.path.join(work, 'shard-' + name)
    os.makedirs(folder)
    changed = list(lines)
    value = json.loads(changed[trace_line])
    value['result']['plot_svg'] = svg
    changed[trace_line] = json.dumps(value, ensure_ascii=False, separators=(',', ':'))
    with open(os.path.join(folder, 'results.jsonl'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(changed))
    report = os.path.join(work, 'merged-' + name)
    status, err = merge(folder, report)
    page = os.path.join(report, 'index.html')
    cases.append({'name': name, 'page': page if os.path.exists(page) else None, 'status': status, 'err': err,
                  'accepted': accepted, 'does': None, 'planted': False})
    if not accepted:
        # By hand: the picture among the failing pair's pictures.
        at = clean_page.index('<script type="text/html" id="pictures-')
        at = clean_page.index('>', at) + 1
        planted = os.path.join(work, 'planted-' + name + '.html')
        with open(planted, 'w', encoding='utf-8') as f:
            f.write(clean_page[:at] + '<figure class="planted">' + svg + '</figure>' + clean_page[at:])
        cases.append({'name': name + ' (planted by hand)', 'page': planted, 'status': None, 'err': '',
                      'accepted': True, 'does': does, 'planted': True})

with open(os.path.join(work, 'cases.json'), 'w', encoding='utf-8') as f:
    json.dump(cases, f, indent=1)
