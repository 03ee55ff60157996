// The view and its filter live in the address's hash, so that a link shows
// the same view: #/documents?status=fault&sort=agr&dir=asc, #/doc/12?...

export const columns = [
  { key: 'name', label: 'Document', type: 'text' },
  { key: 'kind', label: 'Kind', type: 'text', compared: true },
  { key: 'bs', label: 'Base status', type: 'text', compared: true },
  { key: 'ns', label: 'Status', type: 'text' },
  { key: 'bp', label: 'Base pages', type: 'num', compared: true },
  { key: 'np', label: 'Pages', type: 'num' },
  { key: 'bt', label: 'Base time', type: 'num', compared: true },
  { key: 'nt', label: 'Time', type: 'num' },
  { key: 'bm', label: 'Base peak memory', type: 'num', compared: true },
  { key: 'nm', label: 'Peak memory', type: 'num' },
  { key: 'agr', label: 'Agreement', type: 'num', compared: true },
  { key: 'causes', label: 'Causes', type: 'list' },
  { key: 'bv', label: 'Base verdict', type: 'text', compared: true },
  { key: 'nv', label: 'Verdict', type: 'text' },
  { key: 'producer', label: 'Producer', type: 'text' },
];

export const NO_PRODUCER = '(none)';

// amin and amax: the agreement from amin up to, not including, amax (a bar
// of the agreement chart).
export const filterKeys = ['kind', 'status', 'cause', 'verdict', 'producer', 'amin', 'amax', 'q', 'sort', 'dir'];

export function parseHash(hash) {
  const text = hash.replace(/^#\/?/, '');
  const q = text.indexOf('?');
  const path = q < 0 ? text : text.slice(0, q);
  const params = new URLSearchParams(q < 0 ? '' : text.slice(q + 1));
  const filter = {};
  for (const key of filterKeys) {
    const v = params.get(key);
    if (v != null && v !== '') filter[key] = v;
  }
  const sel = params.get('sel');
  const parts = path.split('/');
  if (parts[0] === 'doc' && parts[1] !== undefined && /^\d+$/.test(parts[1])) {
    return { view: 'doc', doc: Number(parts[1]), filter };
  }
  if (parts[0] === 'documents') return { view: 'documents', filter, sel: sel == null ? null : Number(sel) };
  return { view: 'overview', filter };
}

export function makeHash(view, filter, extra) {
  const params = new URLSearchParams();
  for (const key of filterKeys) if (filter[key] != null && filter[key] !== '') params.set(key, filter[key]);
  if (extra) for (const [k, v] of Object.entries(extra)) if (v != null) params.set(k, v);
  const query = params.toString();
  return '#/' + view + (query ? '?' + query : '');
}

// The rows that pass the filter, in its order: an array of row numbers.
export function selectRows(rows, filter) {
  const q = filter.q ? filter.q.toLowerCase() : null;
  const amin = filter.amin != null ? Number(filter.amin) : null;
  const amax = filter.amax != null ? Number(filter.amax) : null;
  const out = [];
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    if (filter.kind && r.kind !== filter.kind) continue;
    if (filter.status && r.ns !== filter.status && r.bs !== filter.status) continue;
    if (filter.cause && !r.causes.includes(filter.cause)) continue;
    if (filter.verdict && r.nv !== filter.verdict && r.bv !== filter.verdict) continue;
    if (filter.producer && (r.producer || NO_PRODUCER) !== filter.producer) continue;
    if (amin != null && !(r.agr != null && r.agr >= amin)) continue;
    if (amax != null && !(r.agr != null && r.agr < amax)) continue;
    if (q && !(r.lower ??= r.name.toLowerCase()).includes(q)) continue;
    out.push(i);
  }
  const column = columns.find((c) => c.key === filter.sort);
  if (column) {
    const key = column.key;
    const sign = filter.dir === 'desc' ? -1 : 1;
    // The keys taken out once, so that the sort compares plain values:
    // missing ones last whichever the direction, the row number breaking
    // ties, so that an order is the same on every machine.
    if (column.type === 'num') {
      const keys = new Float64Array(out.length);
      for (let k = 0; k < out.length; k++) {
        const v = rows[out[k]][key];
        keys[k] = v == null ? NaN : v * sign;
      }
      const at = new Uint32Array(out.length).map((_, k) => k);
      at.sort((a, b) => {
        const x = keys[a];
        const y = keys[b];
        if (x !== x || y !== y) return x !== x ? (y !== y ? out[a] - out[b] : 1) : -1;
        return x - y || out[a] - out[b];
      });
      const sorted = Array.from(at, (k) => out[k]);
      return sorted;
    }
    const value = column.type === 'list' ? (r) => r[key].join(',') : (r) => r[key];
    const keys = out.map((i) => value(rows[i]));
    const at = out.map((_, k) => k);
    at.sort((a, b) => {
      const x = keys[a];
      const y = keys[b];
      const xm = x == null || x === '';
      const ym = y == null || y === '';
      if (xm || ym) return xm === ym ? out[a] - out[b] : xm ? 1 : -1;
      if (x < y) return -sign;
      if (x > y) return sign;
      return out[a] - out[b];
    });
    return at.map((k) => out[k]);
  }
  return out;
}
