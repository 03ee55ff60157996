// The document page's panes against the texts the runs wrote: each pane
// holds its own text's bytes, blanks and line breaks that differ are marked
// as layout and lines that moved as moved, over texts of a base and a new
// run that differ in blanks alone, in line breaks alone, in order, and in
// words.
//
// node texts.test.mjs PROBE MAKE_TEST_PDF STANDIN_DIR WORK_DIR

import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browser, check, equal, probeEnv, run, watchedPage } from './browser.mjs';

const [probe, makeTestPdf, standin, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node texts.test.mjs PROBE MAKE_TEST_PDF STANDIN_DIR WORK_DIR');
  process.exit(2);
}
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const at = (...p) => path.join(work, ...p);

// Each document: its pages, and the text the stand-in gives in each run
// (\n and \f as the stand-in's rules write them).
const corpus = {
  'spacing.pdf': [2,
    '  --manpath= path\\n\\n\\nSee the manual  for more.\\n\\fpage two ends here',
    '--manpath=path\\nSee the manual for\\nmore.\\fpage two  ends here\\n'],
  'moved.pdf': [1,
    'Title of the page\\nthe first column holds these words\\nthe second column holds others\\nlast line',
    'Title of the page\\nthe second column holds others\\nlast line\\nthe first column holds these words'],
  'words.pdf': [1, 'one two three four', 'one two  drei four five'],
};
const rules = { base: '', new: '' };
for (const side of ['base', 'new']) mkdirSync(at(side), { recursive: true });
for (const [name, [pages, base, fresh]] of Object.entries(corpus)) {
  run(makeTestPdf, [at('base', name), String(pages)], { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' });
  copyFileSync(at('base', name), at('new', name));
  rules.base += name + '\ttext\t' + base + '\n';
  rules.new += name + '\ttext\t' + fresh + '\n';
}
for (const side of ['base', 'new']) {
  writeFileSync(at(side + '.rules'), rules[side]);
  run(probe, ['run', '--library', standin, '--quiet', '-o', at(side + '-run'), at(side)],
    probeEnv({ FOLIVOX_STANDIN_BY_NAME: at(side + '.rules') }), [0, 1]);
}
// The pages of each document's text as the run wrote it.
const texts = (side) => {
  const out = {};
  for (const line of readFileSync(at(side + '-run', 'results.jsonl'), 'utf8').trim().split('\n')) {
    const r = JSON.parse(line);
    out[r.document] = readFileSync(at(side + '-run', r.text), 'utf8').split('\f');
  }
  return out;
};
const baseTexts = texts('base');
const newTexts = texts('new');
run(probe, ['report', at('new-run'), '--base', at('base-run'), '-o', at('report')]);
run(probe, ['compare', at('base-run'), at('new-run'), '--json', at('compare.json')], probeEnv(), [0, 1]);
const compare = JSON.parse(readFileSync(at('compare.json'), 'utf8'));
const url = pathToFileURL(at('report', 'index.html')).href;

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
const open = async (name) => {
  await page.goto(url + '#/doc/' + compare.documents.findIndex((d) => d.document === name));
  await page.waitForSelector('#pages');
  equal(await page.textContent('h1.doc-name'), name, 'the document opened');
  // Folded pages (the same words in both runs) opened, so that every pane is there.
  await page.$$eval('details.agreeing', (l) => l.forEach((d) => { d.open = true; }));
  await page.waitForFunction(() => [...document.querySelectorAll('details.agreeing')].every((d) => d.querySelector('.page')));
};
const panes = (side) => page.$$eval('.page pre.' + side, (l) => l.map((p) => p.textContent));

await test('each pane holds its own text byte for byte', async () => {
  for (const name of Object.keys(corpus)) {
    await open(name);
    const shownPages = baseTexts[name].length;
    check(newTexts[name].length === shownPages, name + ': the runs differ in pages');
    equal(await panes('base'), baseTexts[name], name + ': the base panes');
    equal(await panes('new'), newTexts[name], name + ': the new panes');
  }
});

await test('blanks and line breaks that differ are marked as layout, on both sides', async () => {
  await open('spacing.pdf');
  const marks = (side) => page.$$eval('.page pre.' + side + ' .blanks[data-cause="layout"]', (l) => l.map((m) => m.textContent));
  // "--manpath= path" against "--manpath=path" is a word split apart.
  const base = await marks('base');
  const fresh = await marks('new');
  check(base.includes('  ') && base.includes('\n\n\n'), 'the base\'s leading blanks and blank lines: ' + JSON.stringify(base));
  check(fresh.includes('\n') && fresh.includes('  '), 'the new text\'s line break and blanks: ' + JSON.stringify(fresh));
  equal(await page.$$eval('.page pre.base .change[data-cause="layout"]', (l) => l.map((m) => m.textContent)), ['--manpath= path'], 'the word split by a blank');
  equal(await page.$$eval('.page pre.new .change[data-cause="layout"]', (l) => l.map((m) => m.textContent)), ['--manpath=path'], 'the word run together');
  equal(await page.locator('.page .change:not([data-cause="layout"])').count(), 0, 'a word marked as more than layout');
  check(await page.locator('#causes-legend .legend-item[data-cause="layout"]').isVisible(), 'no layout in the legend');
});

await test('a line that moved is marked as moved, a word changed as changed', async () => {
  await open('moved.pdf');
  // Which "the" moved is the alignment's choice: the words are the line's.
  const words = (t) => t.join(' ').split(/\s+/).sort();
  for (const side of ['base', 'new']) {
    equal(words(await page.$$eval('.page pre.' + side + ' .change[data-cause="order"]', (l) => l.map((m) => m.textContent))), words(['the first column holds these words']), 'the moved line, ' + side);
  }
  equal(await page.locator('.page .change:not([data-cause="order"])').count(), 0, 'a moved word marked otherwise');
  await open('words.pdf');
  equal(await page.$$eval('.page del.change', (l) => l.map((m) => m.textContent)), ['three'], 'the word only in the base');
  equal(await page.$$eval('.page ins.change', (l) => l.map((m) => m.textContent)), ['drei', 'five'], 'the words only in the new text');
  equal(await page.locator('.change[data-cause="order"]').count(), 0, 'a changed word marked as moved');
  await page.screenshot({ path: path.join(work, 'texts.png'), fullPage: true });
});

await test('no console error, failed load or dialog', async () => {
  equal(page.problems, [], 'problems');
});
await b.close();
process.exit(failed ? 1 : 0);
