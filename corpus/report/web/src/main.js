// The report's page: its data arrive by FOLIVOX_OVERVIEW and FOLIVOX_DOC,
// called by the data scripts; the view follows the address's hash.

import { receiveDocument, receiveOverview, report } from './data.js';
import { charts, showOverview } from './overview.js';
import { makeHash, parseHash, selectRows } from './state.js';
import { showDocument } from './doc.js';
import { showTable } from './table.js';
import { el } from './util.js';

const root = () => document.getElementById('app');
let table = null;
let route = null;

function navigate(hash, replace) {
  if (replace) {
    history.replaceState(null, '', hash);
    show();
  } else {
    location.hash = hash;
  }
}

function show() {
  route = parseHash(location.hash);
  if (table) {
    table.dispose();
    table = null;
  }
  for (const a of document.querySelectorAll('nav a')) {
    a.setAttribute('aria-current', a.dataset.view === route.view ? 'page' : 'false');
  }
  const main = root();
  main.dataset.view = route.view;
  if (route.view === 'documents') {
    table = showTable(main, route.filter, route.sel, navigate);
    document.title = 'Documents · folivox-probe report';
  } else if (route.view === 'doc') {
    showDocument(main, route.doc, route.filter, navigate);
    document.title = (report.rows[route.doc] ? report.rows[route.doc].name : '?') + ' · folivox-probe report';
    window.scrollTo(0, 0);
  } else {
    showOverview(main, navigate);
    document.title = 'folivox-probe report';
  }
}

function neighbour(step) {
  const order = selectRows(report.rows, route.filter);
  const at = order.indexOf(route.doc);
  const next = order[at + step];
  if (at >= 0 && next !== undefined) navigate(makeHash('doc/' + next, route.filter));
}

document.addEventListener('keydown', (event) => {
  if (!route || event.ctrlKey || event.metaKey || event.altKey) return;
  const typing = event.target.tagName === 'INPUT' || event.target.tagName === 'SELECT';
  if (route.view === 'documents' && table && table.key(event)) {
    event.preventDefault();
    return;
  }
  if (typing) return;
  if (route.view === 'doc') {
    if (event.key === 'Escape') navigate(makeHash('documents', route.filter, { sel: route.doc }));
    else if (event.key === 'j' || event.key === 'ArrowRight') neighbour(1);
    else if (event.key === 'k' || event.key === 'ArrowLeft') neighbour(-1);
    else return;
    event.preventDefault();
  } else if (route.view === 'documents' && event.key === 'Escape') {
    navigate('#/');
  }
});

// Marks for whoever measures the page (the benchmark): the data parsed,
// read, and the first view drawn.
window.FOLIVOX_OVERVIEW = (data) => {
  performance.mark('folivox-data-parsed');
  try {
    receiveOverview(data);
    performance.mark('folivox-data-read');
  } catch (error) {
    root().replaceChildren(el('p', { class: 'warning' }, 'The report\'s data cannot be read: ' + error.message));
    return;
  }
  window.addEventListener('hashchange', show);
  show();
  performance.mark('folivox-first-view');
};
window.FOLIVOX_DOC = receiveDocument;
window.FOLIVOX_CHARTS = charts;

window.addEventListener('load', () => {
  if (!report.overview) {
    root().replaceChildren(el('p', { class: 'warning' }, 'data/overview.js is missing from the report folder, or cannot be read.'));
  }
});
