// The report's data, as data/overview.js and data/docs/N.js hand it over:
// scripts, since a page opened from disk may not fetch its files.

export const report = { overview: null, rows: [], causes: [], verdicts: [], producers: [], statuses: [] };

const waiting = new Map(); // document number -> [resolve, reject]
const loaded = new Map();

export function receiveOverview(data) {
  report.overview = data;
  const fields = data.fields;
  const rows = new Array(data.rows.length);
  const causes = new Set();
  const verdicts = new Set();
  const producers = new Map();
  const statuses = new Set();
  for (let i = 0; i < data.rows.length; i++) {
    const tuple = data.rows[i];
    const row = { i };
    for (let f = 0; f < fields.length; f++) row[fields[f]] = tuple[f];
    row.causes = row.causes || [];
    for (const c of row.causes) causes.add(c);
    if (row.bv) verdicts.add(row.bv);
    if (row.nv) verdicts.add(row.nv);
    if (row.bs) statuses.add(row.bs);
    if (row.ns) statuses.add(row.ns);
    const p = row.producer || '';
    producers.set(p, (producers.get(p) || 0) + 1);
    row.lower = row.name.toLowerCase();
    rows[i] = row;
  }
  report.rows = rows;
  report.causes = [...causes].sort();
  report.verdicts = [...verdicts].sort();
  report.statuses = [...statuses].sort();
  report.producers = [...producers.entries()].sort((a, b) => b[1] - a[1]).map(([p]) => p);
}

export function receiveDocument(n, data) {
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
