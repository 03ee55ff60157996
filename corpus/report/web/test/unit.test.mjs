// The page's pure parts in node: the address's view and filter, the rows a
// filter and an order give, and text shown from the report's data.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { makeHash, parseHash, selectRows } from '../src/state.js';
import { fileUrl, shown, shownName } from '../src/util.js';

const row = (i, name, fields) => ({ i, name, kind: 'same', bs: 'ok', ns: 'ok', agr: null, nt: null, causes: [], producer: '', lower: null, ...fields });
const rows = [
  row(0, 'b.pdf', { ns: 'fault', nt: 2, producer: 'Writer' }),
  row(1, 'A.pdf', { agr: 0.5, nt: 1, causes: ['order'] }),
  row(2, 'c.pdf', { agr: 1, nt: null }),
  row(3, 'd.pdf', { agr: 0.5, nt: 3, nv: 'garbled', bs: 'fault' }),
];

test('the address keeps a view and its filter, names of any kind', () => {
  const filter = { status: 'fault', q: 'a b&c=d#e', producer: '(none)', sort: 'agr', dir: 'desc', amin: '0.7' };
  for (const view of ['documents', 'doc/12']) {
    const back = parseHash(makeHash(view, filter));
    assert.deepEqual(back.filter, filter);
    assert.equal(back.view, view === 'documents' ? 'documents' : 'doc');
  }
  assert.equal(parseHash('#/doc/7').doc, 7);
  assert.equal(parseHash('#/nonsense').view, 'overview');
  assert.equal(parseHash('').view, 'overview');
});

const cases = [
  ['no filter, rows in their order', {}, [0, 1, 2, 3]],
  ['a status of either run', { status: 'fault' }, [0, 3]],
  ['a cause', { cause: 'order' }, [1]],
  ['a verdict', { verdict: 'garbled' }, [3]],
  ['no producer', { producer: '(none)' }, [1, 2, 3]],
  ['a name, whatever its case', { q: 'a.P' }, [1]],
  ['agreement from 0.5 below 1', { amin: '0.5', amax: '1' }, [1, 3]],
  ['agreement 1', { amin: '1' }, [2]],
  ['by agreement: ties by row, missing last', { sort: 'agr' }, [1, 3, 2, 0]],
  ['by agreement, descending: missing still last', { sort: 'agr', dir: 'desc' }, [2, 1, 3, 0]],
  ['by time', { sort: 'nt' }, [1, 0, 3, 2]],
  ['by name: code units, capitals first', { sort: 'name' }, [1, 0, 2, 3]],
  ['by status, filtered', { sort: 'ns', status: 'fault' }, [0, 3]],
];
for (const [name, filter, expected] of cases) {
  test('rows: ' + name, () => assert.deepEqual(selectRows(rows, filter), expected));
}

test('bytes that are no UTF-8 shown as \\xNN, names on one line', () => {
  assert.equal(shown('a\udcffb\udc80'), 'a\\xffb\\x80');
  assert.equal(shown('\ud83d\ude00'), '\ud83d\ude00'); // a whole pair is a character
  assert.equal(shownName('one\ntwo\tthree\r'), 'one\\ntwo\\tthree\\r');
  assert.equal(shown(null), '');
});

test('a file URL of any path', () => {
  assert.equal(fileUrl('/pdfs/a b#1?.pdf'), 'file:///pdfs/a%20b%231%3F.pdf');
  assert.equal(fileUrl('/pdfs/caf\u00e9-\udcff.pdf'), 'file:///pdfs/caf%C3%A9-%FF.pdf');
});
