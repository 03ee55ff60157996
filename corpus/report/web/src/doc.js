// A document's page: its texts page by page, base and new side by side with
// the changed words marked (by cause when causes are known), the page's
// picture, the records, the captured output and the commands to run it again.

import { diffWords } from 'diff';
import { loadDocument, report } from './data.js';
import { makeHash } from './state.js';
import { causeColour, el, fileUrl, fraction, megabytes, seconds, shown, shownName } from './util.js';

// A word difference that takes longer than this is given up, and the page
// shown unmarked: a browser tab that hangs shows nothing.
const DIFF_TIMEOUT_MS = 1500;

function sideTable(doc, compared) {
  const sides = compared ? [['Base', doc.base], ['New', doc.new]] : [['Run', doc.new]];
  const fields = [
    ['Status', (s) => s.status + (s.error_text ? ' (error text)' : '')],
    ['Pages', (s) => (s.pages == null ? '–' : String(s.pages))],
    ['Time', (s) => seconds(s.seconds)],
    ['Peak memory', (s) => megabytes(s.peak_kb)],
    ['Detail', (s) => shown(s.detail) || '–'],
    ['Call', (s) => s.call || '–'],
    ['Signal', (s) => (s.signal ? s.signal + ' (' + s.signal_number + ')' : '–')],
    ['Module', (s) => shown(s.module) || '–'],
    ['Sanitizer report', (s) => shown(s.kind) || '–'],
    ['Address', (s) => s.address || '–'],
    ['Exit code', (s) => (s.status === 'exited' ? String(s.exit_code) : '–')],
    ['Timeout', (s) => (s.status === 'timeout' ? s.timeout + ' s' : '–')],
    ['Message', (s) => shown(s.message) || '–'],
    ['Returned', (s) => shown(s.returned) || '–'],
    ['Text length', (s) => (s.status === 'ok' ? s.length + ' bytes' : '–')],
  ];
  const table = el('table', { class: 'record' },
    el('thead', null, el('tr', null, el('th'), ...sides.map(([n]) => el('th', { scope: 'col' }, n)))));
  const body = el('tbody');
  for (const [label, value] of fields) {
    body.append(el('tr', { 'data-field': label }, el('th', { scope: 'row' }, label),
      ...sides.map(([, s]) => el('td', { 'data-status': label === 'Status' && s ? s.status : null }, s ? value(s) : 'not in this run'))));
  }
  table.append(body);
  return table;
}

function quality(doc, compared) {
  const sides = (compared ? [['Base', doc.base], ['New', doc.new]] : [['Run', doc.new]]).filter(([, s]) => s && (s.measures || s.verdict || s.causes));
  if (!sides.length) return null;
  const names = [...new Set(sides.flatMap(([, s]) => Object.keys(s.measures || {})))].sort();
  const table = el('table', { class: 'record', id: 'quality' },
    el('thead', null, el('tr', null, el('th'), ...sides.map(([n]) => el('th', { scope: 'col' }, n)))));
  const body = el('tbody',
    null,
    el('tr', { 'data-field': 'verdict' }, el('th', { scope: 'row' }, 'Verdict'), ...sides.map(([, s]) => el('td', { 'data-verdict': s.verdict || null }, s.verdict || '–'))),
    el('tr', { 'data-field': 'causes' }, el('th', { scope: 'row' }, 'Causes'), ...sides.map(([, s]) => el('td', null, (s.causes || []).join(', ') || '–'))),
    ...names.map((m) => el('tr', { 'data-field': m }, el('th', { scope: 'row' }, m.replace(/_/g, ' ')),
      ...sides.map(([, s]) => { const v = (s.measures || {})[m]; return el('td', { class: 'num' }, v == null ? '–' : typeof v === 'number' ? String(Math.round(v * 10000) / 10000) : shown(v)); }))));
  table.append(body);
  return el('section', null, el('h2', null, 'Text quality'), table);
}

// The page's two texts as elements, changed words marked.
function markedTexts(page, causes) {
  const a = page.base ? page.base.text : '';
  const b = page.new ? page.new.text : '';
  const baseOut = el('pre', { class: 'text base' });
  const newOut = el('pre', { class: 'text new' });
  if (!page.base || !page.new || !page.differs) {
    baseOut.textContent = shown(a);
    newOut.textContent = shown(b);
    return [baseOut, newOut, null];
  }
  const parts = diffWords(a, b, { timeout: DIFF_TIMEOUT_MS });
  if (!parts) {
    baseOut.textContent = shown(a);
    newOut.textContent = shown(b);
    return [baseOut, newOut, 'The two texts of this page differ too much to mark their words in time; they are shown unmarked.'];
  }
  const spans = page.causes || [];
  const only = causes.length === 1 ? causes[0] : null;
  const causeOf = (side, from, to) => {
    const hit = spans.find((s) => (s.side == null || s.side === side) && s.from < to && s.to > from);
    return hit ? hit.cause : only;
  };
  const at = { base: 0, new: 0 };
  for (const part of parts) {
    const text = shown(part.value);
    if (!part.added && !part.removed) {
      baseOut.append(text);
      newOut.append(text);
      at.base += part.value.length;
      at.new += part.value.length;
      continue;
    }
    const side = part.added ? 'new' : 'base';
    const cause = causeOf(side, at[side], at[side] + part.value.length);
    at[side] += part.value.length;
    // White space around the changed words stays outside their mark.
    const [, before, words, after] = /^(\s*)([\s\S]*?)(\s*)$/.exec(text);
    const out = part.added ? newOut : baseOut;
    if (before) out.append(before);
    if (!words) {
      if (after) out.append(after);
      continue;
    }
    const mark = el(part.added ? 'ins' : 'del', {
      class: 'change' + (cause ? ' caused' : ''), 'data-cause': cause || null,
      title: (part.added ? 'only in the new text' : 'only in the base text') + (cause ? ', cause: ' + cause : ''),
      style: cause ? '--cause:' + causeColour(cause, report.causes) : null,
    }, words);
    if (cause) mark.append(el('sup', { class: 'cause-label' }, cause));
    out.append(mark);
    if (after) out.append(after);
  }
  return [baseOut, newOut, null];
}

function pageBlock(doc, page, n, causes, compared) {
  const cut = (t) => (t && t.cut ? el('p', { class: 'note' }, 'Shown: the first ' + Math.round(doc.page_shown_bytes / 1048576) + ' MB of this page\'s ' + (t.bytes / 1048576).toFixed(1) + ' MB.') : null);
  const [a, b, note] = markedTexts(page, causes);
  const columns = el('div', { class: compared ? 'texts two' : 'texts one' });
  if (compared) {
    columns.append(el('div', null, el('h4', null, 'Base'), page.base ? a : el('p', { class: 'note' }, shown(doc.base_text_missing) || 'no such page'), cut(page.base)));
  }
  columns.append(el('div', null, el('h4', null, compared ? 'New' : 'Text'), page.new ? b : el('p', { class: 'note' }, shown(doc.new_text_missing) || 'no such page'), cut(page.new)));
  const link = doc.pdf ? el('a', { href: fileUrl(doc.pdf) + '#page=' + n, target: '_blank', rel: 'noopener' }, 'open the PDF at page ' + n) : null;
  const picture = page.picture
    ? el('figure', { class: 'picture' }, el('img', { src: page.picture, alt: 'page ' + n + ' of the PDF', loading: 'lazy' }), el('figcaption', null, 'Page ' + n + ' as drawn by pdftoppm · ', link))
    : null;
  return el('section', { class: 'page' + (page.differs ? ' differs' : ''), 'data-page': n },
    el('h3', null, 'Page ' + n + (page.differs ? ' — differs' : compared ? ' — agrees' : ''), !page.picture && link ? ' · ' : '', !page.picture ? link : null),
    note ? el('p', { class: 'note' }, note) : null,
    el('div', { class: picture ? 'page-body with-picture' : 'page-body' }, columns, picture));
}

export function showDocument(root, n, filter, navigate) {
  const row = report.rows[n];
  if (!row) {
    root.replaceChildren(el('p', { class: 'warning' }, 'There is no document ' + n + ' in this report.'));
    return;
  }
  const compared = !!report.overview.base;
  const back = makeHash('documents', filter, { sel: n });
  root.replaceChildren(el('p', null, el('a', { href: back }, '← Documents')), el('h1', { class: 'doc-name' }, shownName(row.name)), el('p', { id: 'doc-loading' }, 'Loading…'));
  loadDocument(n).then((doc) => {
    if (location.hash.indexOf('#/doc/' + n) !== 0) return;
    const causes = row.causes || [];
    const head = [
      el('p', null, el('a', { href: back }, '← Documents'), ' · ', el('span', { class: 'keys' }, 'j/k: next or previous document · Esc: back')),
      el('h1', { class: 'doc-name' }, shownName(doc.name)),
      el('p', { class: 'summary' },
        compared && row.kind ? el('span', { class: 'kind', 'data-kind': row.kind }, row.kind) : null,
        compared ? ' base ' + (row.bs || '–') + ' → new ' + (row.ns || '–') : ' ' + (row.ns || ''),
        row.agr != null ? ' · agreement ' + fraction(row.agr, row.approx) : ''),
      doc.details.length ? el('ul', { class: 'details' }, ...doc.details.map((d) => el('li', null, shown(d)))) : null,
    ];
    const pdf = el('section', { id: 'pdf' }, el('h2', null, 'The PDF'),
      doc.pdf_error
        ? el('p', { class: 'warning' }, 'The PDF could not be read: ' + shown(doc.pdf_error))
        : el('p', null, [row.version ? 'PDF ' + row.version : null, row.producer ? 'producer ' + shown(row.producer) : 'no producer', row.creator ? 'creator ' + shown(row.creator) : null, row.encr ? 'encrypted' : 'not encrypted', row.tagged ? 'tagged' : 'not tagged'].filter(Boolean).join(' · ')),
      doc.pdf ? el('p', null, el('a', { href: fileUrl(doc.pdf), target: '_blank', rel: 'noopener' }, shownName(doc.pdf))) : null,
      ...[['base', doc.base], ['new', doc.new]].filter(([, side]) => side && side.reduced).map(([label, side]) => {
        const r = side.reduced;
        return el('p', { class: 'reduced' }, 'Reduced by reduce --run (' + label + ' run, ' + r.state + '): ',
          el('a', { href: fileUrl(r.file), target: '_blank', rel: 'noopener' }, shownName(r.file)),
          ' · pages ' + r.pages_kept.join(', ') + ' of ' + r.pages_before + ' · ' + r.size_after + ' of ' + r.size_before + ' bytes');
      }));

    const pages = el('section', { id: 'pages' }, el('h2', null, 'Texts, page by page'));
    if (causes.length) {
      pages.append(el('p', { class: 'legend' }, 'Causes: ', ...causes.map((c) => el('span', { class: 'legend-item', style: '--cause:' + causeColour(c, report.causes) }, el('span', { class: 'swatch' }), ' ' + c))));
    }
    pages.append(el('p', { class: 'legend' }, el('del', { class: 'change' }, 'struck'), ': only in the base text · ', el('ins', { class: 'change' }, 'underlined'), ': only in the new text'));
    if (!doc.pages.length) pages.append(el('p', { class: 'note' }, shown(doc.new_text_missing || doc.base_text_missing) || 'No text.'));
    let agreeing = [];
    const flush = () => {
      if (!agreeing.length) return;
      const first = agreeing[0][1];
      const last = agreeing[agreeing.length - 1][1];
      const fold = el('details', { class: 'agreeing' }, el('summary', null, (first === last ? 'Page ' + first : 'Pages ' + first + '–' + last) + ': the same words in both runs'));
      const items = agreeing;
      fold.addEventListener('toggle', () => {
        if (fold.open && fold.children.length === 1) for (const [p, k] of items) fold.append(pageBlock(doc, p, k, causes, compared));
      }, { once: false });
      pages.append(fold);
      agreeing = [];
    };
    doc.pages.forEach((page, i) => {
      if (compared && !page.differs) {
        agreeing.push([page, i + 1]);
        return;
      }
      flush();
      pages.append(pageBlock(doc, page, i + 1, causes, compared));
    });
    flush();
    if (doc.pages_left_out) pages.append(el('p', { class: 'note' }, doc.pages_left_out + ' more page(s) are not in the report: it keeps the first 16 MB of a text.'));

    const outputs = el('section', { id: 'output' }, el('h2', null, 'What the library printed'));
    for (const [label, side] of compared ? [['Base', doc.base], ['New', doc.new]] : [['Run', doc.new]]) {
      if (!side) continue;
      outputs.append(...[el('h3', null, label + ' (' + side.output_bytes + ' bytes' + (side.output_cut_at_run ? ', cut at the run\'s --output-limit' : '') + ')'),
        side.output == null ? el('p', { class: 'note' }, 'nothing printed') : el('pre', { class: 'output' }, shown(side.output)),
        side.output_shown_cut ? el('p', { class: 'note' }, 'Shown: the first 256 kB.') : null].filter(Boolean));
    }
    const commands = el('section', { id: 'commands' }, el('h2', null, 'Run this document again'));
    for (const [label, side] of compared ? [['Base build', doc.base], ['New build', doc.new]] : [['The build', doc.new]]) {
      if (side) commands.append(el('h3', null, label), el('pre', { class: 'command' }, shown(side.command)));
    }
    // What differs first: the texts and the page, then why (the records,
    // the quality measures), then the PDF, the output, the commands.
    root.replaceChildren(...[...head, pages, quality(doc, compared), el('section', { id: 'record' }, el('h2', null, 'The record'), sideTable(doc, compared)), pdf, outputs, commands].filter(Boolean));
  }, (error) => {
    root.replaceChildren(el('p', { class: 'warning' }, error.message));
  });
}
