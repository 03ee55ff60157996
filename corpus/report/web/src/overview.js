// The overview: the runs, their counts and the charts, each chart's marks
// labelled, and a point of the time chart a way into its document.

import {
  BarController, BarElement, CategoryScale, Chart, Legend, LineElement, LinearScale,
  LogarithmicScale, PointElement, ScatterController, Tooltip,
} from 'chart.js';
import { report } from './data.js';
import { makeHash, NO_PRODUCER } from './state.js';
import { el, palette, shown, shownName, statusColour } from './util.js';

Chart.register(BarController, BarElement, CategoryScale, Legend, LineElement, LinearScale,
  LogarithmicScale, PointElement, ScatterController, Tooltip);
Chart.defaults.animation = false;
Chart.defaults.font.size = 13;
Chart.defaults.color = '#222';

// The charts drawn, by name, for whoever drives the page (the tests).
export const charts = {};

function link(text, filter, navigate) {
  const href = makeHash('documents', filter);
  return el('a', { href, onclick: (e) => { e.preventDefault(); navigate(href); } }, text);
}

function runTable(base, fresh) {
  const sides = base ? [['Base', base], ['New', fresh]] : [['Run', fresh]];
  const request = (r) => {
    const q = r.request;
    if (!q || typeof q !== 'object') return '–';
    const on = Object.entries(q).filter(([, v]) => v === true).map(([k]) => k);
    return 'option ' + q.option + (on.length ? ', ' + on.join(', ') : '') +
      (q.prefix !== 'page' ? ', prefix "' + shown(q.prefix) + '"' : '') + (q.page ? ', page ' + q.page : '') +
      (q.time_limit ? ', time limit ' + q.time_limit + ' s' : '');
  };
  const fields = [
    ['Library', (r) => shownName(r.library.path || '–')],
    ['SHA-256', (r) => r.library.sha256 || '–'],
    ['Build ID', (r) => r.library.build_id || 'not recorded'],
    ['Request', request],
    ['Host', (r) => shownName(r.host || '–')],
    ['Started', (r) => r.start || '–'],
    ['Ended', (r) => r.end || '–'],
    ['State', (r) => r.state_text + (r.complete ? '' : ' (not finished)')],
    ['Documents', (r) => String(r.documents)],
    ['Run folder', (r) => r.folders.map(shownName).join(', ')],
  ];
  const table = el('table', { class: 'runs' },
    el('thead', null, el('tr', null, el('th', null, ''), ...sides.map(([n]) => el('th', { scope: 'col' }, n)))));
  const body = el('tbody');
  for (const [label, value] of fields) {
    body.append(el('tr', { 'data-field': label }, el('th', { scope: 'row' }, label),
      ...sides.map(([, r]) => el('td', { class: label === 'SHA-256' ? 'hash' : null, 'data-state': label === 'State' ? r.state : null }, value(r)))));
  }
  table.append(body);
  return table;
}

function statusTable(base, fresh, navigate) {
  const names = new Set([...Object.keys(fresh.statuses), ...(base ? Object.keys(base.statuses) : [])]);
  const table = el('table', { class: 'statuses', id: 'status-counts' },
    el('thead', null, el('tr', null, el('th', { scope: 'col' }, 'Status'),
      base ? el('th', { scope: 'col' }, 'Base') : null, el('th', { scope: 'col' }, base ? 'New' : 'Documents'))));
  const body = el('tbody');
  for (const name of [...names].sort()) {
    body.append(el('tr', { 'data-status': name },
      el('th', { scope: 'row' }, el('span', { class: 'swatch', style: 'background:' + (statusColour[name] || palette.grey) }), ' ', link(name, { status: name }, navigate)),
      base ? el('td', { class: 'num' }, String(base.statuses[name] || 0)) : null,
      el('td', { class: 'num' }, String(fresh.statuses[name] || 0))));
  }
  table.append(body);
  return table;
}

const totalsShown = [
  ['regressions', 'Regressed documents', { kind: 'REGRESSION', sort: 'agr', dir: 'asc' }],
  ['status', 'Status regressions', { kind: 'REGRESSION', sort: 'ns' }],
  ['pages', 'Page count changes', { kind: 'REGRESSION', sort: 'np' }],
  ['text', 'Text regressions', { kind: 'REGRESSION', sort: 'agr', dir: 'asc' }],
  ['missing', 'Missing from the new run', { kind: 'missing' }],
  ['improvements', 'Improvements', { kind: 'improvement' }],
  ['changed_input', 'Changed inputs (not compared)', { kind: 'changed input' }],
  ['status_changes', 'Other status changes', { kind: 'changed' }],
  ['only_new', 'Only in the new run', { kind: 'only in new' }],
  ['in_both', 'In both runs', {}],
];

function counted(values) {
  const m = new Map();
  for (const v of values) if (v) m.set(v, (m.get(v) || 0) + 1);
  return [...m.entries()].sort((a, b) => b[1] - a[1]);
}

function countList(id, title, entries, filterKey, navigate) {
  return el('section', { id }, el('h2', null, title),
    el('ul', { class: 'counts' }, ...entries.map(([name, n]) => el('li', null, link(shownName(name), { [filterKey]: name }, navigate), ': ' + n))));
}

function figure(id, title, note) {
  const canvas = el('canvas', { role: 'img', 'aria-label': title });
  return [el('figure', { id, class: 'chart' }, el('figcaption', null, title), el('div', { class: 'canvas' }, canvas), note ? el('p', { class: 'note' }, note) : null), canvas];
}

// A log axis labelled at powers of ten only, which never crowd.
function decade(value) {
  const l = Math.log10(value);
  return Math.abs(l - Math.round(l)) < 1e-9 ? (value >= 1 ? String(value) : value.toPrecision(1)) : '';
}

function histogram(values, bins) {
  const counts = new Array(bins + 1).fill(0);
  for (const v of values) {
    if (v == null) continue;
    counts[v >= 1 ? bins : Math.max(0, Math.floor(v * bins))]++;
  }
  const labels = counts.map((_, i) => (i === bins ? '1 (same)' : (i / bins).toFixed(2) + '–' + ((i + 1) / bins).toFixed(2)));
  return { labels, counts };
}

function barChart(canvas, labels, datasets, options = {}) {
  return new Chart(canvas, {
    type: 'bar',
    data: { labels, datasets },
    options: {
      responsive: true, maintainAspectRatio: false, indexAxis: options.horizontal ? 'y' : 'x',
      scales: { x: { stacked: !!options.stacked, title: { display: !!options.x, text: options.x } }, y: { stacked: !!options.stacked, title: { display: !!options.y, text: options.y } } },
      plugins: { legend: { display: datasets.length > 1 } },
      onClick: options.onClick,
    },
  });
}

// Which runs count as a regression for not being finished.
function unfinished(totals) {
  const base = totals.incomplete_base ?? 0;
  const fresh = (totals.incomplete ?? 0) - base;
  if (!base && !fresh) return '';
  return ', and ' + (base && fresh ? 'neither run is' : base ? 'the base run is not' : 'the new run is not') + ' finished';
}

export function showOverview(root, navigate) {
  const o = report.overview;
  const rows = report.rows;
  const base = o.base;
  const fresh = o.new;
  const c = o.comparison;
  const parts = [el('h1', null, base ? 'Comparison of two runs' : 'Report of one run')];
  if (c) {
    parts.push(el('p', { class: 'verdict ' + (c.regressed ? 'bad' : 'good'), id: 'verdict' },
      c.regressed ? '✗ Regression: ' + c.totals.regressions + (c.totals.regressions === 1 ? ' document regressed' : ' documents regressed') + unfinished(c.totals)
        : '✓ No regression'));
    for (const w of c.warnings) parts.push(el('p', { class: 'warning' }, '⚠ ' + shown(w)));
  } else if (!fresh.complete) {
    parts.push(el('p', { class: 'warning' }, '⚠ The run is ' + fresh.state_text));
  }
  parts.push(el('section', { id: 'runs' }, el('h2', null, base ? 'The runs' : 'The run'), runTable(base, fresh)));
  const counts = el('div', { class: 'columns' }, el('section', null, el('h2', null, 'Documents by status'), statusTable(base, fresh, navigate)));
  if (c) {
    counts.append(el('section', { id: 'totals' }, el('h2', null, 'What changed'),
      el('table', { class: 'statuses' }, el('tbody', null, ...totalsShown.map(([key, label, filter]) =>
        el('tr', { 'data-total': key }, el('th', { scope: 'row' }, link(label, filter, navigate)), el('td', { class: 'num' }, String(c.totals[key] ?? 0))))))));
  }
  parts.push(counts);
  const verdicts = counted(rows.map((r) => r.nv));
  const causes = counted(rows.flatMap((r) => r.causes));
  if (verdicts.length || causes.length) {
    parts.push(el('div', { class: 'columns' }, ...[
      verdicts.length ? countList('verdicts', 'Verdicts (new run)', verdicts, 'verdict', navigate) : null,
      causes.length ? countList('causes', 'Causes of differences', causes, 'cause', navigate) : null].filter(Boolean)));
  }
  const versions = counted(rows.map((r) => (r.version ? 'PDF ' + r.version : null)));
  const unread = rows.filter((r) => r.unread).length;
  parts.push(el('section', { id: 'composition' }, el('h2', null, 'Corpus composition'),
    el('p', null, versions.map(([v, n]) => v + ': ' + n).join(' · ') || 'no PDF could be read'),
    el('p', null, rows.filter((r) => r.encr).length + ' encrypted · ' + rows.filter((r) => r.tagged).length + ' tagged · ' + unread + ' could not be read by the PDF reader')));

  const grid = el('div', { class: 'charts' });
  parts.push(el('section', null, el('h2', null, 'Charts'), grid));
  root.replaceChildren(...parts);
  for (const chart of Object.values(charts)) chart.destroy();
  for (const key of Object.keys(charts)) delete charts[key];

  if (base) {
    const points = [];
    const index = [];
    for (const r of rows) {
      if (r.bt == null || r.nt == null) continue;
      points.push({ x: Math.max(r.bt, 1e-4), y: Math.max(r.nt, 1e-4) });
      index.push(r.i);
    }
    const [fig, canvas] = figure('chart-time', 'Time per document: base (x) against new (y), seconds, log scale', 'Above the diagonal: slower in the new run. Hover names a document; a click opens it.');
    grid.append(fig);
    let lo = 1e-3;
    let hi = 1;
    for (const p of points) {
      lo = Math.min(lo, p.x, p.y);
      hi = Math.max(hi, p.x, p.y);
    }
    charts.time = new Chart(canvas, {
      type: 'scatter',
      data: {
        datasets: [
          { label: 'documents', data: points, pointRadius: 3, pointHoverRadius: 6, backgroundColor: palette.blue, borderColor: palette.blue },
          { label: 'same time', data: [{ x: lo, y: lo }, { x: hi, y: hi }], showLine: true, pointRadius: 0, borderColor: palette.grey, borderDash: [4, 4] },
        ],
      },
      options: {
        responsive: true, maintainAspectRatio: false, parsing: false, normalized: true,
        scales: {
          x: { type: 'logarithmic', title: { display: true, text: 'base run, s' }, ticks: { callback: decade } },
          y: { type: 'logarithmic', title: { display: true, text: 'new run, s' }, ticks: { callback: decade } },
        },
        plugins: {
          tooltip: {
            filter: (item) => item.datasetIndex === 0,
            callbacks: {
              title: (items) => items.length ? shownName(rows[index[items[0].dataIndex]].name) : '',
              label: (item) => 'base ' + item.parsed.x.toFixed(3) + ' s, new ' + item.parsed.y.toFixed(3) + ' s',
            },
          },
        },
        onClick: (event, elements) => {
          const hit = elements.find((e) => e.datasetIndex === 0);
          if (hit) navigate('#/doc/' + index[hit.index]);
        },
      },
    });
    charts.time.documentOf = (i) => index[i];
  }
  const agreements = rows.map((r) => r.agr).filter((v) => v != null);
  if (agreements.length) {
    const [fig, canvas] = figure('chart-agreement', 'Text agreement of documents ok in both runs', 'Documents by the share of their words that match in order; a bar opens its documents.');
    grid.append(fig);
    const h = histogram(agreements, 20);
    charts.agreement = barChart(canvas, h.labels, [{ label: 'documents', data: h.counts, backgroundColor: palette.sky }], {
      x: 'agreement', y: 'documents',
      onClick: (event, elements) => {
        if (!elements.length) return;
        const k = elements[0].index;
        navigate(makeHash('documents', k === 20 ? { amin: 1, sort: 'name' } : { amin: k / 20, amax: (k + 1) / 20, sort: 'agr' }));
      },
    });
  }
  const rates = rows.map((r) => r.nkw).filter((v) => v != null);
  if (rates.length) {
    const [fig, canvas] = figure('chart-known-words', 'Known-word rate of the new texts');
    grid.append(fig);
    const h = histogram(rates, 20);
    const baseRates = histogram(rows.map((r) => r.bkw).filter((v) => v != null), 20);
    charts.knownWords = barChart(canvas, h.labels, [
      ...(base ? [{ label: 'base', data: baseRates.counts, backgroundColor: palette.orange }] : []),
      { label: 'new', data: h.counts, backgroundColor: palette.blue }], { x: 'known-word rate', y: 'documents' });
  }
  const top = report.producers.slice(0, 12);
  if (top.length) {
    const statuses = report.statuses.filter((s) => rows.some((r) => r.ns === s));
    const [fig, canvas] = figure('chart-producers', 'Documents per producer and status (new run)', 'The twelve commonest producers; a bar opens its documents.');
    grid.append(fig);
    const labels = top.map((p) => shownName(p || NO_PRODUCER).slice(0, 40));
    const byProducer = new Map(top.map((p, k) => [p, k]));
    const tally = (field, values) => {
      const at = new Map(values.map((v, k) => [v, k]));
      const table = values.map(() => new Array(top.length).fill(0));
      for (const r of rows) {
        const p = byProducer.get(r.producer || '');
        const v = at.get(r[field]);
        if (p !== undefined && v !== undefined) table[v][p]++;
      }
      return table;
    };
    const byStatus = tally('ns', statuses);
    const datasets = statuses.map((s, k) => ({ label: s, backgroundColor: statusColour[s] || palette.grey, data: byStatus[k] }));
    charts.producers = barChart(canvas, labels, datasets, {
      stacked: true, horizontal: true, x: 'documents',
      onClick: (event, elements) => {
        if (!elements.length) return;
        const e = elements[0];
        navigate(makeHash('documents', { producer: top[e.index] || NO_PRODUCER, status: statuses[e.datasetIndex] }));
      },
    });
    if (report.verdicts.length) {
      const [vfig, vcanvas] = figure('chart-verdicts', 'Documents per producer and verdict (new run)');
      grid.append(vfig);
      // By what a verdict means, not by its place in the list: a suspect
      // text must never take the colour of a clean one.
      const colours = { clean: palette.green, unjudged: palette.grey, suspect: palette.orange, garbled: palette.vermillion, error_text: palette.purple };
      const byVerdict = tally('nv', report.verdicts);
      charts.verdicts = barChart(vcanvas, labels, report.verdicts.map((v, i) => ({
        label: v, backgroundColor: colours[v] || palette.sky, data: byVerdict[i],
      })), { stacked: true, horizontal: true, x: 'documents' });
    }
  }
}
