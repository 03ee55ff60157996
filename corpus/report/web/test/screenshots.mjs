// The README's screenshots of a report: its overview, and the document page
// of its worst regression, reached as a reader reaches it: the count of
// regressed documents, then the table's first row (least agreement first).
//
// node screenshots.mjs REPORT_DIR OUT_DIR

import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browser, watchedPage } from './browser.mjs';

const [report, out] = process.argv.slice(2);
const b = await browser();
const page = await watchedPage(b, { viewport: { width: 1280, height: 900 } });
await page.goto(pathToFileURL(path.join(report, 'index.html')).href);
await page.waitForSelector('#status-counts');
await page.screenshot({ path: path.join(out, 'report-overview.png'), fullPage: true });
await page.click('#totals tr[data-total="regressions"] a');
await page.waitForSelector('.tr');
await page.click('.tr[data-index="0"]');
await page.waitForSelector('#pages');
const height = await page.evaluate(() => document.documentElement.scrollHeight);
await page.screenshot({ path: path.join(out, 'report-document.png'), fullPage: true, clip: { x: 0, y: 0, width: 1280, height: Math.min(height, 1400) } });
console.log('the worst regression: ' + (await page.textContent('h1.doc-name')));
await b.close();
if (page.problems.length) {
  console.error(page.problems.join('\n'));
  process.exit(1);
}
