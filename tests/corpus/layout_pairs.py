#!/usr/bin/env python3
"""Two run folders of the same PDFs' texts as pdftotext gives them, for
compare: BASE with -layout (columns side by side, blanks as on the page)
and NEW with -raw (the content stream's order). The two hold the same
words, in another order and with other blanks; what each pair holds is
written to OUT/pairs.json: whether its words (runs between blanks) are the
same as a multiset, and whether its characters other than blanks are.

    layout_pairs.py OUT PDF...
"""
import collections
import hashlib
import json
import os
import subprocess
import sys

BLANKS = ' \t\n\v\f\r'


def words(text):
    out, word = [], []
    for c in text:
        if c in BLANKS:
            if word:
                out.append(''.join(word))
                word = []
        else:
            word.append(c)
    if word:
        out.append(''.join(word))
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit('usage: layout_pairs.py OUT PDF...')
    out, pdfs = sys.argv[1], sys.argv[2:]
    pairs = []
    for side, mode in (('base', '-layout'), ('new', '-raw')):
        os.makedirs(os.path.join(out, side, 'text'), exist_ok=True)
        with open(os.path.join(out, side, 'run.json'), 'w') as f:
            json.dump({'tool': {'name': 'folivox-probe', 'version': 'pdftotext ' + mode},
                       'library': {'path': '/usr/bin/pdftotext', 'sha256': mode},
                       'request': {'option': 3}, 'inputs': [os.path.dirname(pdfs[0])],
                       'shard': '1/1', 'start': '2026-01-01T00:00:00Z',
                       'end': '2026-01-01T00:01:00Z', 'state': 'finished',
                       'documents': len(pdfs), 'done': len(pdfs)}, f)
    texts = {'base': [], 'new': []}
    for side, mode in (('base', '-layout'), ('new', '-raw')):
        with open(os.path.join(out, side, 'results.jsonl'), 'w') as results:
            for k, pdf in enumerate(pdfs):
                data = subprocess.run(['pdftotext', mode, pdf, '-'], check=True,
                                      capture_output=True).stdout
                texts[side].append(data)
                with open(os.path.join(out, side, 'text', '%d.txt' % k), 'wb') as f:
                    f.write(data)
                name = os.path.basename(pdf)
                results.write(json.dumps({
                    'document': name, 'path': pdf, 'size': os.path.getsize(pdf),
                    'status': 'ok', 'pages': data.count(b'\f') or 1, 'seconds': 1,
                    'peak_kb': 10000, 'length': len(data),
                    'sha256': hashlib.sha256(data).hexdigest(), 'error_text': False,
                    'text': 'text/%d.txt' % k}) + '\n')
    for k, pdf in enumerate(pdfs):
        a = texts['base'][k].decode('utf-8', 'replace')
        b = texts['new'][k].decode('utf-8', 'replace')
        chars = lambda t: collections.Counter(c for c in t if c not in BLANKS)
        pairs.append({'document': os.path.basename(pdf),
                      'same_words': collections.Counter(words(a)) == collections.Counter(words(b)),
                      'same_characters': chars(a) == chars(b), 'differ': a != b})
    with open(os.path.join(out, 'pairs.json'), 'w') as f:
        json.dump(pairs, f, indent=1)


main()
