// A document's page: its texts page by page, base and new side by side with
// the changed words marked (by cause when causes are known), the page's
// picture, the records, the captured output and the commands to run it again.

import { diffArrays } from 'diff';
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
    el('tr', { 'data-field': 'findings' }, el('th', { scope: 'row' }, 'Why'), ...sides.map(([, s]) => el('td', null, (s.findings || []).map(shown).join('; ') || '–'))),
    el('tr', { 'data-field': 'causes' }, el('th', { scope: 'row' }, 'Causes'), ...sides.map(([, s]) => el('td', null, (s.causes || []).join(', ') || '–'))),
    ...names.map((m) => el('tr', { 'data-field': m }, el('th', { scope: 'row' }, m.replace(/_/g, ' ')),
      ...sides.map(([, s]) => { const v = (s.measures || {})[m]; return el('td', { class: 'num' }, v == null ? '–' : typeof v === 'number' ? String(Math.round(v * 10000) / 10000) : shown(v)); }))));
  table.append(body);
  return el('section', null, el('h2', null, 'Text quality'), table);
}

// The blanks between words, as the causes cut texts into words: a page's
// form feeds are gone already.
const WORD = /([^ \t\n\v\f\r]+)([ \t\n\v\f\r]*)/g;

// A text as its blanks before the first word, and each word with the
// blanks after it and where it starts.
function wordsOf(text) {
  const lead = /^[ \t\n\v\f\r]*/.exec(text)[0];
  const words = [];
  WORD.lastIndex = lead.length;
  for (let m; (m = WORD.exec(text));) words.push({ word: m[1], after: m[2], at: m.index });
  return { lead, words };
}

// Blanks as a mark's label shows them: a line break, a blank, a tab.
function visibleBlanks(blanks) {
  const v = blanks.replace(/\r\n|\n|\r/g, '⏎').replace(/ /g, '␣').replace(/\t/g, '⇥').replace(/[\v\f]/g, '␣');
  return v.length > 8 ? v.slice(0, 7) + '…' : v || '∅';
}

// The page's two texts as elements, each pane the bytes of its own text:
// words compared as the causes compare them, changed words marked (moved
// ones as moved, by cause where causes are known), and blanks that differ
// between words both texts hold marked as layout.
function markedTexts(page, causes) {
  const a = page.base ? page.base.text : '';
  const b = page.new ? page.new.text : '';
  const baseOut = el('pre', { class: 'text base' });
  const newOut = el('pre', { class: 'text new' });
  const plain = (note) => {
    baseOut.textContent = shown(a);
    newOut.textContent = shown(b);
    return [baseOut, newOut, note, []];
  };
  if (!page.base || !page.new || a === b) return plain(null);
  const x = wordsOf(a);
  const y = wordsOf(b);
  const parts = diffArrays(x.words.map((w) => w.word), y.words.map((w) => w.word), { timeout: DIFF_TIMEOUT_MS });
  if (!parts) return plain('The two texts of this page differ too much to mark their words in time; they are shown unmarked.');
  const spans = page.causes || [];
  const only = causes.length === 1 ? causes[0] : null;
  const causeOf = (side, from, to) => {
    const hit = spans.find((s) => (s.side == null || s.side === side) && s.from < to && s.to > from);
    return hit ? hit.cause : null;
  };
  const found = new Set();
  const layout = (out, blanks, other) => {
    found.add('layout');
    out.append(el('span', {
      class: 'blanks', 'data-cause': 'layout', 'data-label': visibleBlanks(blanks),
      title: 'blanks differ: ' + visibleBlanks(blanks) + ' here, ' + visibleBlanks(other) + ' in the other text',
      style: '--cause:' + causeColour('layout', report.causes),
    }, blanks));
  };
  const mark = (out, added, words, cause) => {
    if (cause) found.add(cause);
    out.append(el(added ? 'ins' : 'del', {
      class: 'change' + (cause ? ' caused' : ''), 'data-cause': cause || null, 'data-label': cause || null,
      title: (cause === 'order' ? (added ? 'moved here' : 'moved elsewhere') : cause === 'layout' ? 'the same characters, other blanks' : added ? 'only in the new text' : 'only in the base text') + (cause ? ', cause: ' + cause : ''),
      style: cause ? '--cause:' + causeColour(cause, report.causes) : null,
    }, words));
  };
  // Words one text lacks only here but holds elsewhere on the page moved.
  const removed = new Map();
  const added = new Map();
  for (const part of parts) {
    if (!part.added && !part.removed) continue;
    const bag = part.added ? added : removed;
    for (const w of part.value) bag.set(w, (bag.get(w) || 0) + 1);
  }
  const movable = new Map();
  for (const [w, n] of removed) if (added.has(w)) movable.set(w, Math.min(n, added.get(w)));
  const moves = { base: new Map(movable), new: new Map(movable) };
  const takeMove = (side, w) => {
    const left = moves[side].get(w) || 0;
    if (left > 0) moves[side].set(w, left - 1);
    return left > 0;
  };
  if (x.lead !== y.lead) {
    layout(baseOut, x.lead, y.lead);
    layout(newOut, y.lead, x.lead);
  } else {
    baseOut.append(x.lead);
    newOut.append(y.lead);
  }
  // A word of one side that is words of the other run together or split
  // apart differs in blanks alone.
  const joined = (from, count, list) => list.slice(from, from + count).map((w) => w.word).join('');
  const at = { base: 0, new: 0 };
  for (let p = 0; p < parts.length; ++p) {
    const part = parts[p];
    if (!part.added && !part.removed) {
      for (let k = 0; k < part.count; ++k) {
        const u = x.words[at.base++];
        const v = y.words[at.new++];
        baseOut.append(shown(u.word));
        newOut.append(shown(v.word));
        // Blanks count as layout between two words both texts hold, and
        // at the end of both: before a change they belong to it.
        const between = k + 1 < part.count || at.base === x.words.length && at.new === y.words.length;
        if (u.after === v.after || !between) {
          baseOut.append(u.after);
          newOut.append(v.after);
        } else {
          layout(baseOut, u.after, v.after);
          layout(newOut, v.after, u.after);
        }
      }
      continue;
    }
    const side = part.added ? 'new' : 'base';
    const list = part.added ? y.words : x.words;
    const out = part.added ? newOut : baseOut;
    const next = parts[p + 1];
    const prev = parts[p - 1];
    const partner = (q) => q && (q.added || q.removed) && q.added !== part.added ? q : null;
    const other = partner(next) || partner(prev);
    const otherFrom = other === next ? at[part.added ? 'base' : 'new'] : at[part.added ? 'base' : 'new'] - (other ? other.count : 0);
    const respaced = other && joined(at[side], part.count, list) === joined(otherFrom, other.count, part.added ? x.words : y.words);
    // Runs of words of one kind, each its own mark; the blanks after the
    // last stay outside it.
    let run = null;
    const flush = () => {
      if (!run) return;
      const last = list[run.last];
      let text = '';
      for (let k = run.first; k < run.last; ++k) text += list[k].word + list[k].after;
      text += last.word;
      mark(out, part.added, shown(text), run.cause);
      // Words split apart or run together end where the other side's do:
      // the blanks after them are layout too where they differ.
      const otherAfter = respaced ? (part.added ? x.words : y.words)[otherFrom + other.count - 1].after : null;
      if (respaced && run.last === at[side] + part.count - 1 && otherAfter !== last.after) layout(out, last.after, otherAfter);
      else out.append(last.after);
      run = null;
    };
    for (let k = at[side]; k < at[side] + part.count; ++k) {
      const w = list[k];
      const cause = respaced ? 'layout'
        : takeMove(side, w.word) ? 'order'
          : causeOf(side, w.at, w.at + w.word.length) || only;
      if (run && run.cause !== cause) flush();
      if (!run) run = { first: k, last: k, cause };
      else run.last = k;
    }
    flush();
    at[side] += part.count;
  }
  return [baseOut, newOut, null, [...found]];
}

// A page's verdict on one side and why, beside its text.
function pageVerdict(side, n, which) {
  const v = side && side.page_verdicts ? side.page_verdicts[n - 1] : null;
  if (!v) return null;
  const why = (v.reasons || []).map(shown).join('; ');
  return el('span', { class: 'page-verdict ' + which, 'data-verdict': v.verdict }, ' · ' + v.verdict + (why ? ': ' + why : ''));
}

function pageBlock(doc, page, n, causes, compared, legend) {
  const cut = (t) => (t && t.cut ? el('p', { class: 'note' }, 'Shown: the first ' + Math.round(doc.page_shown_bytes / 1048576) + ' MB of this page\'s ' + (t.bytes / 1048576).toFixed(1) + ' MB.') : null);
  const [a, b, note, marked] = markedTexts(page, causes);
  marked.forEach(legend);
  const columns = el('div', { class: compared ? 'texts two' : 'texts one' });
  if (compared) {
    columns.append(el('div', null, el('h4', null, 'Base', pageVerdict(doc.base, n, 'base')), page.base ? a : el('p', { class: 'note' }, shown(doc.base_text_missing) || 'no such page'), cut(page.base)));
  }
  columns.append(el('div', null, el('h4', null, compared ? 'New' : 'Text', pageVerdict(doc.new, n, 'new')), page.new ? b : el('p', { class: 'note' }, shown(doc.new_text_missing) || 'no such page'), cut(page.new)));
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
    // The document's causes, and any a page marks that they do not name
    // (blanks that differ, words moved within a page), as pages are shown.
    const legendLine = el('p', { class: 'legend', id: 'causes-legend', hidden: true }, 'Causes: ');
    const inLegend = new Set();
    const legend = (c) => {
      if (inLegend.has(c)) return;
      inLegend.add(c);
      legendLine.hidden = false;
      legendLine.append(el('span', { class: 'legend-item', 'data-cause': c, style: '--cause:' + causeColour(c, report.causes) }, el('span', { class: 'swatch' }), ' ' + c));
      if (c === 'order') legendLine.lastChild.title = 'words moved: the other text holds them elsewhere';
      if (c === 'layout') legendLine.lastChild.title = 'blanks and line breaks that differ, marked where they stand';
    };
    causes.forEach(legend);
    pages.append(legendLine);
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
        if (fold.open && fold.children.length === 1) for (const [p, k] of items) fold.append(pageBlock(doc, p, k, causes, compared, legend));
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
      pages.append(pageBlock(doc, page, i + 1, causes, compared, legend));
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
