// A generated report of many documents (100 000 by default) in headless
// Chromium: the time to open the table and the overview, to filter and to
// sort, printed for the benchmark (bench/corpus/report.txt) and not
// asserted; what is asserted is that the rows shown are the right ones.
//
// node large.test.mjs ASSETS_DIR WORK_DIR [DOCUMENTS]

import { cpSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browser, equal, watchedPage } from './browser.mjs';

const [assets, work, many] = process.argv.slice(2);
if (!work) {
  console.error('usage: node large.test.mjs ASSETS_DIR WORK_DIR [DOCUMENTS]');
  process.exit(2);
}
const count = Number(many || 100000);
rmSync(work, { recursive: true, force: true });
mkdirSync(path.join(work, 'data'), { recursive: true });
cpSync(assets, work, { recursive: true });

// Statuses, producers and times spread as a corpus spreads them.
const statuses = ['ok', 'ok', 'ok', 'ok', 'ok', 'ok', 'ok', 'fault', 'timeout', 'exception'];
const producers = ['LibreOffice 7.4', 'Microsoft Word', 'pdfTeX-1.40', 'cairo 1.16.0', 'Ghostscript', ''];
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const rows = [];
const counts = { base: {}, new: {} };
let faults = 0;
// Written as folivox-probe writes them: recurring strings by their number.
const codes = { kind: ['same', 'REGRESSION', 'changed'], status: [...new Set(statuses)], producer: producers, creator: [''], version: ['1.7'] };
for (let i = 0; i < count; i++) {
  const bs = statuses[Math.floor(random() * statuses.length)];
  const ns = random() < 0.97 ? bs : statuses[Math.floor(random() * statuses.length)];
  counts.base[bs] = (counts.base[bs] || 0) + 1;
  counts.new[ns] = (counts.new[ns] || 0) + 1;
  if (bs === 'fault' || ns === 'fault') faults++;
  const bt = Math.round((0.01 + random() * 2) * 1000) / 1000;
  const agr = bs === 'ok' && ns === 'ok' ? (random() < 0.9 ? 1 : Math.round(random() * 1e6) / 1e6) : null;
  const kind = bs === ns ? (agr != null && agr < 0.99 ? 'REGRESSION' : 'same') : 'changed';
  rows.push([`folder-${i % 97}/document-${String(i).padStart(6, '0')}.pdf`, codes.kind.indexOf(kind),
    codes.status.indexOf(bs), codes.status.indexOf(ns), 3, 3, bt, Math.round(bt * (500 + random() * 1000)) / 1000, 40000, 42000,
    agr, 0, '', i % producers.length, 0, 0, 0, 0, 0]);
}
const run = (statuses) => ({ folders: ['/runs/x'], library: { path: '/lib/libFolivox.so', sha256: 'ab', build_id: null }, request: { option: 3, prefix: 'page', page: 0, time_limit: 0 },
  tool_version: '1', host: 'h', start: null, end: null, state: 'finished', complete: true, state_text: 'finished', documents: count, statuses });
const overview = {
  format: 1, generated: '', base: run(counts.base), new: run(counts.new),
  comparison: { min_agreement: 0.99, regressed: true, warnings: [], totals: { regressions: 0 } },
  fields: ['name', 'kind', 'bs', 'ns', 'bp', 'np', 'bt', 'nt', 'bm', 'nm', 'agr', 'approx', 'detail', 'producer', 'creator', 'version', 'encr', 'tagged', 'unread', 'causes', 'bv', 'nv', 'bkw', 'nkw'],
  rows, codes, pictures: 0,
};
// As folivox-probe writes it: JSON in a string that JSON.parse reads.
const data = "FOLIVOX_OVERVIEW(JSON.parse('" + JSON.stringify(overview).replace(/[\\']/g, (c) => '\\' + c) + "'));\n";
writeFileSync(path.join(work, 'data', 'overview.js'), data);
const url = pathToFileURL(path.join(work, 'index.html')).href;

const b = await browser();
const page = await watchedPage(b);
const figures = [];
const time = async (label, action) => {
  const start = Date.now();
  await action();
  const ms = Date.now() - start;
  figures.push(label + ': ' + ms + ' ms');
};
let failed = false;
try {
  await time(`open the table of ${count} documents`, async () => {
    await page.goto(url + '#/documents');
    await page.waitForSelector('.tr');
  });
  const rendered = await page.locator('.tr').count();
  await time('filter by status (fault)', async () => {
    await page.selectOption('select[data-filter="status"]', 'fault');
    await page.waitForFunction((n) => document.getElementById('row-count').textContent.startsWith(n + ' of'), faults);
  });
  await time('sort the filtered rows by time', async () => {
    await page.click('button[data-sort="nt"]');
    await page.waitForSelector('button[data-sort="nt"].sorted');
  });
  await page.selectOption('select[data-filter="status"]', '');
  await time(`sort all ${count} rows by agreement`, async () => {
    await page.click('button[data-sort="agr"]');
    await page.waitForSelector('button[data-sort="agr"].sorted');
  });
  await time('search by name', async () => {
    await page.fill('input[type="search"]', 'document-00012');
    await page.waitForFunction(() => document.getElementById('row-count').textContent.startsWith('10 of'));
  });
  await time(`open the overview and its charts`, async () => {
    await page.goto(url + '#/');
    await page.waitForSelector('#chart-producers canvas');
  });
  console.log('rows in the page for ' + count + ' documents: ' + rendered);
  equal(rendered < 100, true, 'only the rows in view are in the page');
  equal(page.problems, [], 'problems');
} catch (error) {
  failed = true;
  console.log('FAIL: ' + error.message);
}
console.log('report data: ' + (data.length / 1048576).toFixed(1) + ' MB, ' + (data.length / count).toFixed(0) + ' bytes a document');
for (const f of figures) console.log(f);
await b.close();
process.exit(failed ? 1 : 0);
