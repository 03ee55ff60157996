// The report's data, as data/overview.js and data/docs/N.js hand it over:
// scripts, since a page opened from disk may not fetch its files.

export const report = { overview: null, rows: [], causes: [], verdicts: [], producers: [], statuses: [] };

const waiting = new Map(); // document number -> [resolve, reject]
const loaded = new Map();

// The fields a row has, whichever order the data lists them in; a row is
// made by one constructor, so that every row has the same shape (a browser
// reads 100 000 of those far faster than objects grown key by key).
const rowFields = ['name', 'kind', 'bs', 'ns', 'bp', 'np', 'bt', 'nt', 'bm', 'nm', 'agr', 'approx',
  'detail', 'producer', 'creator', 'version', 'encr', 'tagged', 'unread', 'causes', 'bv', 'nv', 'bkw', 'nkw'];

// Which dictionary of `codes` a field's numbers index; a field without its
// dictionary holds its values themselves.
const codedAs = { kind: 'kind', bs: 'status', ns: 'status', producer: 'producer', creator: 'creator',
  version: 'version', bv: 'verdict', nv: 'verdict' };

function rowMaker(fields, codes) {
  const at = rowFields.map((f) => fields.indexOf(f));
  const lists = rowFields.map((f) => (codes && codedAs[f] && codes[codedAs[f]]) || null);
  const get = (t, k) => {
    const v = at[k] < 0 ? undefined : t[at[k]];
    if (v == null) return null;
    return lists[k] && typeof v === 'number' ? lists[k][v] : v;
  };
  const truth = (t, k) => !!get(t, k);
  return (t, i) => ({
    i, name: get(t, 0), kind: get(t, 1), bs: get(t, 2), ns: get(t, 3), bp: get(t, 4), np: get(t, 5),
    bt: get(t, 6), nt: get(t, 7), bm: get(t, 8), nm: get(t, 9), agr: get(t, 10), approx: truth(t, 11),
    detail: get(t, 12), producer: get(t, 13), creator: get(t, 14), version: get(t, 15), encr: truth(t, 16),
    tagged: truth(t, 17), unread: truth(t, 18), causes: get(t, 19) || [], bv: get(t, 20), nv: get(t, 21),
    bkw: get(t, 22), nkw: get(t, 23), lower: null,
  });
}

export function receiveOverview(data) {
  report.overview = data;
  const make = rowMaker(data.fields, data.codes);
  const rows = new Array(data.rows.length);
  const causes = new Set();
  const verdicts = new Set();
  const producers = new Map();
  const statuses = new Set();
  for (let i = 0; i < data.rows.length; i++) {
    const row = make(data.rows[i], i);
    for (const c of row.causes) causes.add(c);
    if (row.bv) verdicts.add(row.bv);
    if (row.nv) verdicts.add(row.nv);
    if (row.bs) statuses.add(row.bs);
    if (row.ns) statuses.add(row.ns);
    const p = row.producer || '';
    producers.set(p, (producers.get(p) || 0) + 1);
    rows[i] = row;
  }
  // The tuples are read: let them go.
  data.rows = null;
  report.rows = rows;
  report.causes = [...causes].sort();
  report.verdicts = [...verdicts].sort();
  report.statuses = [...statuses].sort();
  report.producers = [...producers.entries()].sort((a, b) => b[1] - a[1]).map(([p]) => p);
}

export function receiveDocument(n, data) {
  for (const page of data.pages || []) {
    if (page.base && page.base.same_as_new && page.new) page.base.text = page.new.text;
  }
  loaded.set(n, data);
  const w = waiting.get(n);
  if (w) {
    waiting.delete(n);
    w[0](data);
  }
}

// The document's page data, its script inserted on first use.
export function loadDocument(n) {
  if (loaded.has(n)) return Promise.resolve(loaded.get(n));
  return new Promise((resolve, reject) => {
    waiting.set(n, [resolve, reject]);
    const script = document.createElement('script');
    script.src = 'data/docs/' + n + '.js';
    script.charset = 'utf-8';
    script.onerror = () => {
      waiting.delete(n);
      reject(new Error('data/docs/' + n + '.js is missing from the report folder'));
    };
    script.onload = () => script.remove();
    document.head.append(script);
  });
}
