// The page over a hand-written report that has what text quality adds:
// measures, verdicts and causes, a text cut at its page's first megabyte, a
// name and a text with bytes that are no UTF-8.
//
// node quality.test.mjs ASSETS_DIR WORK_DIR

import { cpSync, mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { browser, check, equal, watchedPage } from './browser.mjs';

const [assets, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node quality.test.mjs ASSETS_DIR WORK_DIR');
  process.exit(2);
}
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
cpSync(assets, work, { recursive: true });
cpSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixture'), work, { recursive: true });
const url = pathToFileURL(path.join(work, 'index.html')).href;

const b = await browser();
const page = await watchedPage(b);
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

await test('the overview counts verdicts and causes and charts the known-word rate', async () => {
  await page.goto(url);
  await page.waitForSelector('#verdicts');
  equal((await page.$$eval('#verdicts li', (l) => l.map((x) => x.textContent))).sort(), ['clean: 1', 'garbled: 1', 'suspect: 1'], 'verdicts');
  equal((await page.$$eval('#causes li', (l) => l.map((x) => x.textContent))).sort(), ['dropped: 1', 'garbled: 1', 'order: 1'], 'causes');
  check(await page.locator('#chart-known-words canvas').isVisible(), 'no known-word chart');
  check(await page.locator('#chart-verdicts canvas').isVisible(), 'no verdict chart');
  check((await page.textContent('main')).includes('the runs differ in request: fast: false -> true'), 'the warning');
  check((await page.textContent('tr[data-field="State"] td:nth-of-type(2)')).includes('not finished'), 'the unfinished run');
});

await test('filters by cause and verdict', async () => {
  await page.goto(url + '#/documents?cause=order');
  await page.waitForSelector('.tr');
  equal(await page.$$eval('.tr .td.name', (l) => l.map((x) => x.textContent)), ['reordered.pdf'], 'cause order');
  await page.selectOption('select[data-filter="cause"]', '');
  await page.selectOption('select[data-filter="verdict"]', 'garbled');
  equal(await page.$$eval('.tr .td.name', (l) => l.map((x) => x.textContent)), ['garbled-\\xff.pdf'], 'verdict garbled, its byte shown escaped');
  await page.selectOption('select[data-filter="verdict"]', 'clean');
  equal((await page.$$eval('.tr .td.name', (l) => l.map((x) => x.textContent))).length, 3, 'a verdict of either run');
});

await test('changes are marked by cause, with a label and a legend', async () => {
  await page.goto(url + '#/doc/0');
  await page.waitForSelector('#pages');
  equal(await page.$$eval('#pages .legend-item', (l) => l.map((x) => x.textContent.trim())), ['order', 'dropped'], 'the legend');
  const dropped = await page.$$eval('del.change[data-cause="dropped"]', (l) => l.map((x) => x.firstChild.textContent).join(' '));
  check(dropped.includes('six') && dropped.includes('seven'), 'the dropped words: ' + dropped);
  check(await page.locator('ins.change[data-cause="order"][data-label="order"]').count() > 0, 'no label on a change of order');
  equal(await page.textContent('#quality tr[data-field="verdict"] td:nth-of-type(2)'), 'suspect', 'the new verdict');
  equal(await page.textContent('#quality tr[data-field="findings"] td:nth-of-type(2)'), 'letter-spaced words 40.0 %', 'why');
  equal(await page.textContent('.page[data-page="1"] .page-verdict.new'), ' · suspect: letter-spaced words 40.0 %', 'the page\'s new verdict beside its text');
  equal(await page.textContent('.page[data-page="1"] .page-verdict.base'), ' · clean', 'the page\'s base verdict');
  equal(await page.textContent('#quality tr[data-field="known_word_rate"] td:nth-of-type(1)'), '0.98', 'the base known-word rate');
  check((await page.textContent('.page[data-page="1"]')).includes('the first 1 MB of this page\'s 3.0 MB'), 'the cut page says so');
  equal(await page.textContent('#output pre'), 'warning: font <b>F1</b> has no ToUnicode\n', 'the output as text');
  await page.screenshot({ path: path.join(work, 'causes.png'), fullPage: true });
});

await test('bytes that are no UTF-8 are shown escaped', async () => {
  await page.goto(url + '#/doc/1');
  await page.waitForSelector('#pages');
  equal(await page.textContent('h1.doc-name'), 'garbled-\\xff.pdf', 'the name');
  check((await page.textContent('.page pre.new')).includes('pl\\xfein'), 'the text');
  check((await page.getAttribute('#pdf a', 'href')).endsWith('garbled-%FF.pdf'), 'the link to the PDF');
  // Without causes of its own page, the document's one cause marks every change.
  check(await page.locator('ins.change[data-cause="garbled"]').count() > 0, 'the changes carry the one cause');
});

await test('no console error, failed load or dialog', async () => {
  equal(page.problems, [], 'problems');
});
await b.close();
process.exit(failed ? 1 : 0);
