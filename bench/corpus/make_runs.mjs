// Two run folders, base and new, of N documents as folivox-probe run writes
// them, without running a library: every PDF a copy of one of the PDFs
// given, in turn, with a comment of its own (so each has its own SHA-256),
// three pages of text each (no two alike), 5 % of the new texts changed and
// 2 % of the new documents failed.
//
//   node bench/corpus/make_runs.mjs PDF[,PDF...] N OUT_DIR

import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [pdfs, many, out] = process.argv.slice(2);
const count = Number(many);
const originals = pdfs.split(',').map((file) => readFileSync(file));
const sha = (b) => createHash('sha256').update(b).digest('hex');
mkdirSync(path.join(out, 'pdfs'), { recursive: true });
const words = 'the quick brown fox jumps over a lazy dog while seven wizards quietly judge boxing'.split(' ');
// Every page its own words (a corpus's texts are measured one by one, and
// a text seen before is read from the measures' cache), after a line the
// changes below find.
const page = (seed, n) => {
  let x = seed * 2654435761 % 4294967296;
  const next = () => (x = (x * 1103515245 + 12345) % 2147483648);
  return 'the quick brown fox jumps over the lazy dog\n' +
    Array.from({ length: n }, (_, k) => words[next() % words.length] + (k % 12 === 11 ? '\n' : '')).join(' ') +
    ' ' + seed;
};
const runs = { base: [], new: [] };
for (let i = 0; i < count; i++) {
  const name = `part-${i % 50}/doc-${String(i).padStart(6, '0')}.pdf`;
  const file = path.join(out, 'pdfs', name);
  mkdirSync(path.dirname(file), { recursive: true });
  const copy = Buffer.concat([originals[i % originals.length], Buffer.from(`%${i}\n`)]);
  writeFileSync(file, copy);
  const text = [page(3 * i, 200), page(3 * i + 1, 200), page(3 * i + 2, 200)].join('\f');
  for (const side of ['base', 'new']) {
    const changed = side === 'new' && i % 20 === 3 ? text.replace('quick', 'QUICK').replace('lazy dog', 'lazydog') : text;
    const failed = side === 'new' && i % 50 === 7;
    const record = { document: name, path: path.resolve(file), size: copy.length, pdf_sha256: sha(copy), pdf_mtime_ns: 0,
      status: failed ? 'fault' : 'ok', pages: 3, seconds: 0.01 + (i % 13) * 0.003 * (side === 'new' ? 1.1 : 1), peak_kb: 40000,
      output_bytes: 0, output_cut: false, output: '' };
    if (failed) Object.assign(record, { call: 'GetFolivox', message: 'Access violation', signal: 'SIGSEGV', signal_number: 11, address: '0x10', module: 'libFolivox.so' });
    else {
      const stored = 'text/' + name + '.txt';
      mkdirSync(path.join(out, side, path.dirname(stored)), { recursive: true });
      writeFileSync(path.join(out, side, stored), changed);
      Object.assign(record, { length: Buffer.byteLength(changed), sha256: sha(changed), error_text: false, text: stored });
    }
    runs[side].push(JSON.stringify(record));
  }
}
for (const side of ['base', 'new']) {
  writeFileSync(path.join(out, side, 'results.jsonl'), runs[side].join('\n') + '\n');
  writeFileSync(path.join(out, side, 'run.json'), JSON.stringify({
    tool: { name: 'folivox-probe', version: 'bench' }, library: { path: '/lib/' + side + '/libFolivox.so', sha256: side, build_id: null },
    request: { option: 3, hash: false, fast: side === 'new', no_leading_spaces: false, positions: false, sandclock: false, no_multiple_spaces: false, word_list: false, target: '', prefix: 'page', page: 0, time_limit: 0 },
    inputs: [path.resolve(out, 'pdfs')], shard: '1/1', jobs: 1, timeout: 120, memory_limit_mb: null, output_limit: 1048576,
    host: 'bench', start: '2026-01-01T00:00:00Z', end: '2026-01-01T00:10:00Z', state: 'finished', documents: count, done: count,
  }, null, 2) + '\n');
}
