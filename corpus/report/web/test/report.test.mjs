// The report of a made corpus (every status the stand-in library can give,
// a text that changed, a hostile name, a PDF no reader opens, a base and a
// new run) in headless Chromium: what it shows against what the runs hold.
//
// node report.test.mjs PROBE MAKE_TEST_PDF STANDIN_DIR WORK_DIR

import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browser, check, equal, probeEnv, run, watchedPage } from './browser.mjs';

const [probe, makeTestPdf, standin, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node report.test.mjs PROBE MAKE_TEST_PDF STANDIN_DIR WORK_DIR');
  process.exit(2);
}
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const at = (...p) => path.join(work, ...p);
const hostile = '<img src=x onerror=alert(1)>.pdf';
// No rule names it (the rules are lines): the stand-in's usual answer.
const oddName = 'quote\'s "and"\nline.pdf';
// Longer than its cell: a corpus's names share their long first part.
const longName = 'mozilla+pdf.js/test_pdfs_' + 'issues-of-a-long-forgotten-tracker-'.repeat(3) + 'x/issue12345-the-end.pdf';

// Each document: its pages, and what the stand-in does in each run.
const corpus = {
  'same.pdf': [2, 'text\tone two three\\fpage two words', 'text\tone two three\\fpage two words'],
  'changed.pdf': [3, 'text\talpha beta gamma\\fdelta epsilon zeta eta\\flast page', 'text\talpha beta gamma\\fdelta EPSILON zeta ETA theta\\flast page'],
  'crash.pdf': [1, 'text\tfine', 'segv'],
  'null.pdf': [1, 'text\tfine', 'null'],
  'throw.pdf': [1, 'text\tfine', 'throw'],
  'abort.pdf': [1, 'text\tfine', 'abort'],
  'exit.pdf': [1, 'text\tfine', 'exit\t3'],
  'hang.pdf': [1, 'text\tfine', 'hang'],
  'allocate.pdf': [1, 'text\tfine', 'allocate'],
  'improved.pdf': [1, 'segv', 'text\tnow it works'],
  'slow.pdf': [1, 'sleep\t10\ntext\tslow', 'sleep\t400\ntext\tslow'],
  [hostile]: [1, 'text\thostile name', 'text\thostile name'],
  'gone.pdf': [1, 'text\tonly in the base run', null],
  'added.pdf': [1, null, 'text\tonly in the new run'],
  'no-pdf.pdf': [0, 'text\tnot really a PDF', 'text\tnot really a PDF'],
  [longName]: [1, 'text\ta long name', 'text\ta long name'],
};
for (const side of ['base', 'new']) mkdirSync(at(side), { recursive: true });
const rules = { base: '', new: '' };
for (const [name, [pages, base, fresh]] of Object.entries(corpus)) {
  for (const [side, rule] of [['base', base], ['new', fresh]]) {
    if (rule == null) continue;
    const file = at(side, name);
    mkdirSync(path.dirname(file), { recursive: true });
    if (pages > 0) run(makeTestPdf, [file, String(pages)], { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' });
    else writeFileSync(file, 'Just some words, no PDF at all.\n');
    for (const line of rule.split('\n')) rules[side] += path.basename(name) + '\t' + line + '\n';
  }
}
for (const side of ['base', 'new']) run(makeTestPdf, [at(side, oddName), '1'], { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' });
copyFileSync(at('base', oddName), at('new', oddName));
// The same bytes on both sides, so that no document is a changed input.
for (const name of Object.keys(corpus)) {
  if (corpus[name][1] != null && corpus[name][2] != null) copyFileSync(at('base', name), at('new', name));
}
for (const side of ['base', 'new']) {
  writeFileSync(at(side + '.rules'), rules[side]);
  run(probe, ['run', '--library', standin, '--quiet', '--jobs', '2', '--timeout', '2', '--memory-limit', '100',
    '-o', at(side + '-run'), at(side)], probeEnv({ FOLIVOX_STANDIN_BY_NAME: at(side + '.rules') }), [0, 1]);
}
const records = (side) => readFileSync(at(side + '-run', 'results.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const base = records('base');
const fresh = records('new');
const statuses = new Set([...base, ...fresh].map((r) => r.status));
for (const s of ['ok', 'null', 'fault', 'exception', 'killed', 'exited', 'timeout', 'out-of-memory']) {
  check(statuses.has(s), 'the made corpus has no document of status ' + s);
}
run(probe, ['compare', at('base-run'), at('new-run'), '--json', at('compare.json')], probeEnv(), [1]);
const compare = JSON.parse(readFileSync(at('compare.json'), 'utf8'));

const out = at('report');
const started = Date.now();
run(probe, ['report', at('new-run'), '--base', at('base-run'), '-o', out, '--render-pages', '2']);
console.log('report written in ' + (Date.now() - started) + ' ms');
const cacheLines = () => readFileSync(at('new-run', 'report-cache.jsonl'), 'utf8').trim().split('\n').length;
const cached = cacheLines();
// Again: the report is replaced whole, and the PDFs are not read again.
writeFileSync(path.join(out, 'stale.txt'), 'from the first report');
run(probe, ['report', at('new-run'), '--base', at('base-run'), '-o', out, '--render-pages', '2']);
let stale = true;
try { readFileSync(path.join(out, 'stale.txt')); } catch { stale = false; }
check(!stale, 'a second report keeps a file of the first');
check(cached > 0 && cacheLines() === cached, 'the PDFs\' descriptions are read again: ' + cached + ' lines, then ' + cacheLines());
// A folder that is no report is never replaced.
mkdirSync(at('precious'));
writeFileSync(at('precious', 'keep.txt'), 'mine');
run(probe, ['report', at('new-run'), '-o', at('precious')], probeEnv(), [2]);
equal(readFileSync(at('precious', 'keep.txt'), 'utf8'), 'mine', 'a folder that is no report');

// A run that cannot be read leaves the report as it was; one cut short (its
// last record half written, never finished) is reported, and says so.
run(probe, ['report', at('no-such-run'), '-o', out], probeEnv(), [2]);
check(readFileSync(path.join(out, 'index.html'), 'utf8').includes('report.js'), 'a failed report replaced the last one');
mkdirSync(at('cut-run'));
const lines = readFileSync(at('new-run', 'results.jsonl'), 'utf8').split('\n');
writeFileSync(at('cut-run', 'results.jsonl'), lines.slice(0, 5).join('\n') + '\n' + lines[5].slice(0, 30));
const info = JSON.parse(readFileSync(at('new-run', 'run.json'), 'utf8'));
writeFileSync(at('cut-run', 'run.json'), JSON.stringify({ ...info, state: 'interrupted', end: null, done: 5 }));
run(probe, ['report', at('cut-run'), '-o', at('cut-report')]);

const url = pathToFileURL(path.join(out, 'index.html')).href;
const b = await browser();
let failed = false;
const test = async (name, body) => {
  try {
    await body();
    console.log('PASS: ' + name);
  } catch (error) {
    failed = true;
    console.log('FAIL: ' + name + ': ' + error.message);
  }
};
const page = await watchedPage(b);
await page.goto(url);
await page.waitForSelector('#status-counts');

await test('the overview says what the runs hold', async () => {
  for (const [side, list, column] of [['base', base, 1], ['new', fresh, 2]]) {
    const counts = {};
    for (const r of list) counts[r.status] = (counts[r.status] || 0) + 1;
    for (const [status, n] of Object.entries(counts)) {
      const shown = await page.textContent(`#status-counts tr[data-status="${status}"] td:nth-of-type(${column})`);
      equal(Number(shown), n, side + ' ' + status);
    }
  }
  for (const key of ['regressions', 'missing', 'improvements', 'only_new', 'in_both']) {
    equal(Number(await page.textContent(`#totals tr[data-total="${key}"] td`)), compare.summary[key], key);
  }
  const info = JSON.parse(readFileSync(at('new-run', 'run.json'), 'utf8'));
  equal(await page.textContent('tr[data-field="SHA-256"] td:nth-of-type(2)'), info.library.sha256, 'the new library\'s SHA-256');
  check((await page.textContent('#verdict')).includes('Regression'), 'the verdict is no regression');
  check((await page.textContent('#composition')).includes('1 could not be read'), 'the unreadable PDF is not counted');
});

const shownNames = () => page.$$eval('.tr', (rows) => rows.map((r) => r.querySelector('.td.name').textContent).sort());
// A name as the table shows it: on one line.
const asShown = (name) => name.replace(/\n/g, '\\n');

await test('a click on a point of the time chart opens its document', async () => {
  await page.locator('#chart-time canvas').scrollIntoViewIfNeeded();
  const box = await page.locator('#chart-time canvas').boundingBox();
  // slow.pdf: slower in both runs than the rest, it stands apart.
  const doc = compare.documents.findIndex((d) => d.document === 'slow.pdf');
  const point = await page.evaluate((n) => {
    const chart = window.FOLIVOX_CHARTS.time;
    const meta = chart.getDatasetMeta(0);
    const i = chart.data.datasets[0].data.findIndex((_, k) => chart.documentOf(k) === n);
    return { x: meta.data[i].x, y: meta.data[i].y, doc: n };
  }, doc);
  await page.mouse.move(box.x + point.x, box.y + point.y);
  await page.mouse.click(box.x + point.x, box.y + point.y);
  await page.waitForSelector('#pages');
  equal(await page.textContent('h1.doc-name'), 'slow.pdf', 'the document opened');
  equal(new URL(page.url()).hash, '#/doc/' + point.doc, 'the address');
});

await test('a bar of the agreement chart opens its documents', async () => {
  await page.goto(url);
  await page.locator('#chart-agreement canvas').scrollIntoViewIfNeeded();
  const box = await page.locator('#chart-agreement canvas').boundingBox();
  // changed.pdf agrees 0.7: the bar from 0.70 to 0.75.
  const bar = await page.evaluate(() => {
    const meta = window.FOLIVOX_CHARTS.agreement.getDatasetMeta(0);
    return { x: meta.data[14].x, y: (meta.data[14].y + meta.data[14].base) / 2 };
  });
  await page.mouse.click(box.x + bar.x, box.y + bar.y);
  await page.waitForSelector('.tr');
  equal(await shownNames(), ['changed.pdf'], 'the documents of the bar');
});

await test('a column sorts, and again the other way', async () => {
  await page.goto(url + '#/documents');
  await page.click('button[data-sort="nt"]');
  const byTime = fresh.filter((r) => r.seconds != null).sort((x, y) => x.seconds - y.seconds);
  // Documents that took the same microseconds tie, and the page breaks a
  // tie by its own row order: any of them may come first.
  const tied = (seconds) => byTime.filter((r) => r.seconds === seconds).map((r) => asShown(r.document));
  const first = async () => page.textContent('.tr[data-index="0"] .td.name');
  const fastest = tied(byTime[0].seconds);
  let shown = await first();
  check(fastest.includes(shown), `fastest first: got ${JSON.stringify(shown)}, expected one of ${JSON.stringify(fastest)}`);
  await page.click('button[data-sort="nt"]');
  const slowest = tied(byTime[byTime.length - 1].seconds);
  shown = await first();
  check(slowest.includes(shown), `slowest first: got ${JSON.stringify(shown)}, expected one of ${JSON.stringify(slowest)}`);
  check(new URL(page.url()).hash.includes('sort=nt') && new URL(page.url()).hash.includes('dir=desc'), 'the address keeps the order');
});

await test('a filter by status gives its rows, and the address keeps it', async () => {
  await page.goto(url + '#/documents');
  await page.selectOption('select[data-filter="status"]', 'fault');
  const expected = [...new Set([...base, ...fresh].filter((r) => r.status === 'fault').map((r) => r.document))].sort();
  equal(await shownNames(), expected, 'rows with a fault');
  check(new URL(page.url()).hash.includes('status=fault'), 'the address has the filter');
  await page.reload();
  await page.waitForSelector('.tr');
  equal(await shownNames(), expected, 'rows after a reload');
  equal(await page.inputValue('select[data-filter="status"]'), 'fault', 'the filter shown after a reload');
  await page.selectOption('select[data-filter="kind"]', 'REGRESSION');
  const regressed = compare.documents.filter((d) => d.kind === 'REGRESSION' && (d.base_status === 'fault' || d.new_status === 'fault')).map((d) => d.document).sort();
  equal(await shownNames(), regressed, 'regressions with a fault');
});

await test('a hostile name is shown as text, and a search finds it', async () => {
  await page.goto(url + '#/documents');
  await page.fill('input[type="search"]', 'onerror');
  await page.waitForFunction(() => document.querySelectorAll('.tr').length === 1);
  equal(await shownNames(), [hostile], 'the row');
  equal(await page.locator('#app img').count(), 0, 'images in the table');
  await page.click('.tr');
  await page.waitForSelector('#pages');
  equal(await page.textContent('h1.doc-name'), hostile, 'the heading');
  equal(await page.locator('img[src="x"]').count(), 0, 'the name made an image');
});

await test('a long name gives way in its middle, its end in view', async () => {
  await page.goto(url + '#/documents');
  await page.fill('input[type="search"]', 'issue12345');
  await page.waitForFunction(() => document.querySelectorAll('.tr').length === 1);
  const cell = await page.$eval('.tr .td.name', (td) => {
    const head = td.querySelector('.head');
    const tail = td.querySelector('.tail');
    const box = td.getBoundingClientRect();
    const end = tail.getBoundingClientRect();
    return { text: td.textContent, title: td.title, tail: tail.textContent, cut: head.scrollWidth > head.clientWidth, inView: end.left >= box.left && end.right <= box.right + 0.5 };
  });
  equal(cell.text, longName, 'the name, whole, as the cell\'s text');
  equal(cell.title, longName, 'the name, whole, as its title');
  check(cell.cut, 'the start of the name is not cut short');
  check(cell.inView && cell.tail.endsWith('issue12345-the-end.pdf'), 'the end of the name is not in view: ' + JSON.stringify(cell));
});

await test('the keyboard moves through the table and opens a document', async () => {
  await page.goto(url + '#/documents?sort=name');
  await page.waitForSelector('.tr');
  const names = await page.$$eval('.tr', (rows) => rows.map((r) => [Number(r.dataset.index), r.querySelector('.td.name').textContent]).sort((a, b) => a[0] - b[0]).map((x) => x[1]));
  await page.keyboard.press('j');
  await page.keyboard.press('j');
  await page.keyboard.press('k');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#pages');
  equal(await page.textContent('h1.doc-name'), names[1], 'the document opened');
  await page.keyboard.press('j');
  await page.waitForFunction((n) => document.querySelector('h1.doc-name')?.textContent === n && document.querySelector('#pages'), names[2]);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.tr.current');
  equal(await page.textContent('.tr.current .td.name'), names[2], 'the row selected on return');
});

await test('a row opens its document: the changed words marked, the page picture there', async () => {
  await page.goto(url + '#/documents?kind=REGRESSION&sort=agr');
  await page.click('.tr[data-index="0"]');
  await page.waitForSelector('#pages');
  equal(await page.textContent('h1.doc-name'), 'changed.pdf', 'the least agreeing document');
  const words = async (selector) => (await page.$$eval(selector, (marks) => marks.map((m) => m.textContent))).join(' ').split(/\s+/).filter(Boolean).sort();
  equal(await words('.page[data-page="2"] ins.change'), ['EPSILON', 'ETA', 'theta'], 'the words only in the new text');
  equal(await words('.page[data-page="2"] del.change'), ['epsilon', 'eta'], 'the words only in the base text');
  equal(await page.locator('details.agreeing').count(), 2, 'folds of the pages that agree (1 and 3)');
  equal(await page.locator('.page[data-page="1"]').count(), 0, 'an agreeing page open');
  const picture = page.locator('.page[data-page="2"] figure.picture img');
  await picture.scrollIntoViewIfNeeded();
  await page.waitForFunction(() => document.querySelector('.page[data-page="2"] img')?.complete);
  check(await picture.evaluate((img) => img.naturalWidth > 500), 'the page picture is not there');
  const link = await page.getAttribute('.page[data-page="2"] figure.picture a', 'href');
  check(link.startsWith('file:///') && link.endsWith('changed.pdf#page=2'), 'the link to the PDF\'s page: ' + link);
  check((await page.textContent('#commands')).includes('folivox-probe run --library'), 'the command to run it again');
  await page.screenshot({ path: path.join(work, 'document.png'), fullPage: true });
});

await test('a failed document shows its record, and a PDF no reader opens says so', async () => {
  await page.goto(url + '#/doc/' + compare.documents.findIndex((d) => d.document === 'crash.pdf'));
  await page.waitForSelector('#record');
  equal(await page.textContent('#record tr[data-field="Status"] td:nth-of-type(2)'), 'fault', 'the new status');
  check((await page.textContent('#record tr[data-field="Signal"] td:nth-of-type(2)')).includes('SIGSEGV'), 'the signal');
  await page.goto(url + '#/doc/' + compare.documents.findIndex((d) => d.document === 'no-pdf.pdf'));
  await page.waitForSelector('#pdf');
  check((await page.textContent('#pdf')).includes('could not be read'), 'the PDF\'s description');
});

await test('the overview at 200 % zoom and in print', async () => {
  await page.goto(url);
  await page.waitForSelector('#chart-time canvas');
  await page.screenshot({ path: path.join(work, 'overview.png'), fullPage: true });
  const zoomed = await watchedPage(b, { viewport: { width: 700, height: 900 }, deviceScaleFactor: 2 });
  await zoomed.goto(url);
  await zoomed.waitForSelector('#status-counts');
  const overflow = await zoomed.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  check(overflow <= 1, 'the overview at 700 css pixels scrolls sideways by ' + overflow + ' px');
  await zoomed.screenshot({ path: path.join(work, 'overview-narrow.png') });
  await zoomed.emulateMedia({ media: 'print' });
  check(await zoomed.locator('header.bar').isHidden(), 'the bar is printed');
  page.problems.push(...zoomed.problems);
});

await test('names with quotes and a line break are shown escaped, as the table shows them', async () => {
  await page.goto(url + '#/documents');
  await page.fill('input[type="search"]', 'quote');
  await page.waitForFunction(() => document.querySelectorAll('.tr').length === 1);
  equal(await shownNames(), ['quote\'s "and"\\nline.pdf'], 'the row');
});

await test('the report of a run cut short: one run, the state said, its documents', async () => {
  const one = await watchedPage(b);
  await one.goto(pathToFileURL(at('cut-report', 'index.html')).href);
  await one.waitForSelector('#status-counts');
  equal(await one.textContent('h1'), 'Report of one run', 'the heading');
  check((await one.textContent('main')).includes('The run is interrupted after 5 of'), 'the state of the run');
  await one.goto(pathToFileURL(at('cut-report', 'index.html')).href + '#/documents');
  await one.waitForSelector('.tr');
  equal(await one.locator('.tr').count(), 5, 'the documents recorded whole');
  equal(await one.locator('button[data-sort="kind"]').count(), 0, 'a column of the comparison');
  await one.click('.tr[data-index="0"]');
  await one.waitForSelector('#pages');
  // Its text files were not copied: the page says which one it lacks.
  check((await one.textContent('#pages')).includes('the stored file "text/' + hostile + '.txt" cannot be opened'), 'the missing text file');
  page.problems.push(...one.problems);
});

await test('no console error, failed load or dialog', async () => {
  equal(page.problems, [], 'problems');
});
await b.close();
console.log('screenshots: ' + path.join(work, 'overview.png') + ', ' + path.join(work, 'document.png'));
process.exit(failed ? 1 : 0);
