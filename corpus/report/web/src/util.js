// Text from the report's data as the page shows it. The C++ writer spells a
// byte that is no UTF-8 as a lone low surrogate U+DC80..U+DCFF; it is shown
// as \xNN, never as a replacement character that hides what was there.
const lone = /(?<![\uD800-\uDBFF])[\uDC80-\uDCFF]/g;

export function shown(text) {
  if (text == null) return '';
  return String(text).replace(lone, (c) => '\\x' + (c.charCodeAt(0) - 0xdc00).toString(16).padStart(2, '0'));
}

// A name on one line: line breaks and tabs as \n, \r and \t.
export function shownName(text) {
  return shown(text).replace(/[\n\r\t]/g, (c) => (c === '\n' ? '\\n' : c === '\r' ? '\\r' : '\\t'));
}

// An element with text set as text, never as markup.
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const [key, value] of Object.entries(attrs)) {
      if (value == null || value === false) continue;
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
      else node.setAttribute(key, value === true ? '' : value);
    }
  }
  for (const child of children) {
    if (child == null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function seconds(s) {
  if (s == null) return '–';
  return s < 10 ? s.toFixed(3) + ' s' : s.toFixed(1) + ' s';
}

export function megabytes(kb) {
  if (kb == null) return '–';
  return (kb / 1024).toFixed(1) + ' MB';
}

export function fraction(v, approximate) {
  if (v == null) return '–';
  return (approximate && v > 0 ? '≤ ' : '') + v.toFixed(4);
}

// A file: URL of a path as the runs recorded it, bytes that are no UTF-8
// percent-encoded as themselves.
export function fileUrl(path) {
  let out = '';
  for (const part of String(path).split('/')) {
    if (out !== '' || part !== '') out += '/';
    let piece = '';
    for (const ch of part) {
      const code = ch.charCodeAt(0);
      piece += ch.length === 1 && code >= 0xdc80 && code <= 0xdcff
        ? '%' + (code - 0xdc00).toString(16).toUpperCase().padStart(2, '0')
        : encodeURIComponent(ch);
    }
    out += piece;
  }
  return 'file://' + (out.startsWith('/') ? out : '/' + out);
}

// Okabe and Ito's palette, told apart by readers of every kind of colour
// vision; every mark made with it carries a label too.
export const palette = {
  orange: '#E69F00', sky: '#56B4E9', green: '#009E73', yellow: '#F0E442',
  blue: '#0072B2', vermillion: '#D55E00', purple: '#CC79A7', black: '#000000', grey: '#999999',
};

export const statusColour = {
  ok: palette.green, null: palette.grey, fault: palette.vermillion, exception: palette.orange,
  killed: palette.purple, exited: palette.purple, timeout: palette.blue, 'out-of-memory': palette.sky,
  broken: palette.black, unstored: palette.yellow, undelivered: palette.yellow,
  sanitizer: palette.vermillion,
};

const causeColours = [palette.orange, palette.sky, palette.vermillion, palette.purple, palette.blue,
  palette.yellow, palette.green];

// Each cause keeps its colour whichever document names it.
export function causeColour(cause, causes) {
  const i = causes.indexOf(cause);
  return causeColours[(i < 0 ? 0 : i) % causeColours.length];
}
