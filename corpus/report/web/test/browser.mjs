// What the report's browser tests share: headless Chromium (Debian's, driven
// by playwright-core), a page that fails on any console error, and
// folivox-probe run as the other tests run it.

import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

export function fail(message) {
  console.error('FAIL: ' + message);
  process.exit(1);
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function equal(actual, expected, message) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(message + ': got ' + a + ', expected ' + e);
}

// A browser, or the test fails: a missing Chromium is no reason to pass.
export async function browser() {
  if (!existsSync(chromiumPath)) fail(chromiumPath + ' is missing (./dev installs Debian\'s chromium)');
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox', '--allow-file-access-from-files'] });
}

// A page whose console errors, failed loads and dialogs (an alert() from a
// name that was interpreted) are collected in `problems`.
export async function watchedPage(b, options = {}) {
  const context = await b.newContext({ viewport: { width: 1400, height: 1000 }, ...options });
  const page = await context.newPage();
  page.problems = [];
  page.on('console', (m) => { if (m.type() === 'error') page.problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => page.problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => page.problems.push('failed to load ' + r.url()));
  page.on('dialog', async (d) => { page.problems.push('dialog: ' + d.message()); await d.dismiss(); });
  return page;
}

export function probeEnv(extra = {}) {
  const asan = process.env.ASAN_OPTIONS;
  return { ...process.env, ASAN_OPTIONS: (asan ? asan + ':' : '') + 'verify_asan_link_order=0', ...extra };
}

export function run(program, args, env = probeEnv(), allowed = [0]) {
  const r = spawnSync(program, args, { env, encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.error || !allowed.includes(r.status)) {
    throw new Error(program + ' ' + args.join(' ') + ' ended with ' + (r.error || r.status) + '\n' + r.stderr);
  }
  return r;
}

export { execFileSync };
