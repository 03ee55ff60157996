// The document table: every document of either run, of which only the rows
// in view are in the page, so that 100 000 of them stay quick.

import { Virtualizer, elementScroll, observeElementOffset, observeElementRect } from '@tanstack/virtual-core';
import { report } from './data.js';
import { columns, makeHash, NO_PRODUCER, selectRows } from './state.js';
import { el, fraction, megabytes, seconds, shownName } from './util.js';

const ROW = 30;

function cell(row, key) {
  switch (key) {
    case 'name': return shownName(row.name);
    case 'bt': case 'nt': return seconds(row[key]);
    case 'bm': case 'nm': return megabytes(row[key]);
    case 'agr': return fraction(row.agr, row.approx);
    case 'causes': return row.causes.join(', ');
    case 'producer': return shownName(row.producer || '');
    case 'bp': case 'np': return row[key] == null || row[key] < 0 ? '–' : String(row[key]);
    default: return row[key] == null || row[key] === '' ? '–' : shownName(row[key]);
  }
}

// Where a name is too long for its cell, its middle gives way: the start
// is cut short with an ellipsis while the end (the file's own name, mostly)
// stays whole, since a corpus's names often share a long first part.
const TAIL = 24;
function nameCell(text) {
  const chars = [...text];
  const cut = Math.max(0, chars.length - TAIL);
  return el('span', { role: 'cell', class: 'td name', title: text },
    el('span', { class: 'head' }, chars.slice(0, cut).join('')),
    el('span', { class: 'tail' }, chars.slice(cut).join('')));
}

function select(label, key, values, filter, onChange, labels) {
  const s = el('select', { 'aria-label': label, 'data-filter': key, onchange: () => onChange(key, s.value) },
    el('option', { value: '' }, 'every ' + label.toLowerCase()));
  for (const v of values) {
    const o = el('option', { value: v }, labels ? labels(v) : shownName(v));
    if (filter[key] === v) o.selected = true;
    s.append(o);
  }
  return el('label', null, label + ' ', s);
}

// Builds the table into `root`; returns what the keyboard handler needs.
export function showTable(root, filter, selected, navigate) {
  const compared = !!report.overview.base;
  const shownColumns = columns.filter((c) => compared || !c.compared);
  const rows = report.rows;
  const order = selectRows(rows, filter);
  let current = selected != null ? Math.max(0, order.indexOf(selected)) : 0;

  const update = (key, value) => {
    const next = { ...filter, [key]: value || undefined };
    navigate(makeHash('documents', next), true);
  };
  const kinds = [...new Set(rows.map((r) => r.kind).filter((k) => k))].sort();
  const search = el('input', { type: 'search', placeholder: 'name contains…', 'aria-label': 'Search by name', value: filter.q || '' });
  let typing;
  search.addEventListener('input', () => {
    clearTimeout(typing);
    typing = setTimeout(() => update('q', search.value), 120);
  });
  const bar = el('div', { class: 'filters' },
    compared && kinds.length ? select('Kind', 'kind', kinds, filter, update) : null,
    select('Status', 'status', report.statuses, filter, update),
    report.causes.length ? select('Cause', 'cause', report.causes, filter, update) : null,
    report.verdicts.length ? select('Verdict', 'verdict', report.verdicts, filter, update) : null,
    select('Producer', 'producer', report.producers.map((p) => p || NO_PRODUCER), filter, update),
    el('label', null, 'Name ', search));
  const count = el('p', { class: 'count', 'aria-live': 'polite', id: 'row-count' });
  const range = filter.amin != null || filter.amax != null
    ? el('p', { class: 'note' }, 'Agreement ' + (filter.amin != null ? 'from ' + filter.amin : '') + (filter.amax != null ? ' below ' + filter.amax : '') + ' · ',
      el('a', { href: makeHash('documents', { ...filter, amin: undefined, amax: undefined }) }, 'any agreement'))
    : null;
  const template = shownColumns.map((c) => (c.key === 'name' ? 'minmax(16em, 3fr)' : c.key === 'producer' ? 'minmax(8em, 1.5fr)' : 'minmax(6em, 1fr)')).join(' ');
  const header = el('div', { class: 'thead', role: 'row', style: 'grid-template-columns:' + template });
  for (const c of shownColumns) {
    const active = filter.sort === c.key;
    const dir = active ? (filter.dir === 'desc' ? 'descending' : 'ascending') : 'none';
    header.append(el('button', {
      role: 'columnheader', 'aria-sort': dir, 'data-sort': c.key, class: active ? 'sorted' : null,
      onclick: () => navigate(makeHash('documents', { ...filter, sort: c.key, dir: active && filter.dir !== 'desc' ? 'desc' : 'asc' }), true),
    }, c.label, active ? (filter.dir === 'desc' ? ' ▼' : ' ▲') : ''));
  }
  const spacer = el('div', { class: 'spacer' });
  const body = el('div', { class: 'tbody', role: 'rowgroup', tabindex: '0', 'aria-label': 'Documents' }, spacer);
  root.replaceChildren(...[el('h1', null, 'Documents'), bar, range, count].filter(Boolean), el('div', { class: 'table', role: 'table' }, header, body));

  const open = (index) => navigate(makeHash('doc/' + order[index], filter));
  body.addEventListener('click', (event) => {
    const line = event.target.closest('.tr');
    if (line) open(Number(line.dataset.index));
  });

  const pool = new Map();
  const render = () => {
    const items = virtualizer.getVirtualItems();
    spacer.style.height = virtualizer.getTotalSize() + 'px';
    const keep = new Set();
    for (const item of items) {
      keep.add(item.index);
      let line = pool.get(item.index);
      if (!line) {
        const row = rows[order[item.index]];
        line = el('div', { class: 'tr', role: 'row', 'data-index': item.index, 'data-doc': row.i, style: 'grid-template-columns:' + template });
        for (const c of shownColumns) {
          const text = cell(row, c.key);
          const td = c.key === 'name' ? nameCell(text) : el('span', { role: 'cell', class: 'td ' + c.key }, text);
          if ((c.key === 'ns' || c.key === 'bs') && row[c.key]) td.dataset.status = row[c.key];
          if (c.key === 'kind' && row.kind) td.dataset.kind = row.kind;
          line.append(td);
        }
        pool.set(item.index, line);
        body.append(line);
      }
      line.style.transform = 'translateY(' + item.start + 'px)';
      line.classList.toggle('current', item.index === current);
      line.setAttribute('aria-selected', item.index === current ? 'true' : 'false');
    }
    for (const [index, line] of pool) {
      if (!keep.has(index)) {
        line.remove();
        pool.delete(index);
      }
    }
    count.textContent = order.length + ' of ' + rows.length + ' documents';
  };
  const virtualizer = new Virtualizer({
    count: order.length,
    getScrollElement: () => body,
    estimateSize: () => ROW,
    scrollToFn: elementScroll,
    observeElementRect,
    observeElementOffset,
    overscan: 12,
    onChange: render,
  });
  const unmount = virtualizer._didMount();
  virtualizer._willUpdate();
  render();
  if (current > 0) virtualizer.scrollToIndex(current, { align: 'center' });
  body.focus({ preventScroll: true });

  const move = (to) => {
    if (!order.length) return;
    current = Math.max(0, Math.min(order.length - 1, to));
    virtualizer.scrollToIndex(current, { align: 'auto' });
    render();
    history.replaceState(null, '', makeHash('documents', filter, { sel: order[current] }));
  };
  return {
    order: () => order,
    key(event) {
      if (event.target === search || event.target.tagName === 'SELECT') return false;
      if (event.key === 'j' || event.key === 'ArrowDown') move(current + 1);
      else if (event.key === 'k' || event.key === 'ArrowUp') move(current - 1);
      else if (event.key === 'PageDown') move(current + 20);
      else if (event.key === 'PageUp') move(current - 20);
      else if (event.key === 'Enter' && order.length) open(current);
      else return false;
      return true;
    },
    dispose() {
      unmount();
    },
  };
}
