// The map of the disk: one strip from sector 0 to the image's end, and on
// past it where a file's data runs past it, with the signature, the
// directory, space no file uses and overlaps marked, and each file's range
// drawn where it lies, in lanes under the strip where ranges meet. A row
// and its range highlight each other, by mouse and by focus; a table gives
// the same regions in words. Where the signature and the directory lie
// comes from the library, each file's range from the listing.
//
// The scale: a gap (space no file uses) that would take more than a
// quarter of the strip in proportion (the unused gigabytes of a card dump)
// is shortened to a quarter and marked as such, and every stretch gets a
// least width, so that a few small files on a large disk still show.
'use strict';

const mapView = { layout: null, buttons: [], rows: [], order: [], current: -1, chosen: -1, drawn: 0 };
const brokenShare = 1 / 4;   // of the strip: the most one gap takes
const leastWidth = 0.8;      // percent of the strip: the least a stretch gets
const mostLanes = 4;         // lanes of ranges under the strip

const regionWords = {
  signature: 'signature',
  directory: 'directory',
  file: 'file',
  overlap: 'overlap',
  unused: 'unused',
  past: 'past the image\'s end',
};

function sizeWords(n) {
  const units = [['GiB', 2 ** 30], ['MiB', 2 ** 20], ['KiB', 2 ** 10]];
  const unit = units.find(([, size]) => n >= size);
  const plain = `${n} byte${n === 1 ? '' : 's'}`;
  return unit === undefined ? plain : `${plain} (${(n / unit[1]).toFixed(1)} ${unit[0]})`;
}

// The disk cut into stretches at every place where something starts or
// ends, each with what covers it: the signature, the directory, files.
function stretchesOf(disk, size, layout) {
  const parts = [];
  const signatureEnd = Math.min(size, layout.signature_offset + layout.signature_length);
  if (layout.signature_offset < signatureEnd)
    parts.push({ kind: 'signature', from: layout.signature_offset, to: signatureEnd });
  // The entries the listing gives and the end marker after them.
  const directoryEnd = Math.min(size, layout.directory_offset + layout.entry_size * (disk.entries.length + 1));
  if (layout.directory_offset < directoryEnd)
    parts.push({ kind: 'directory', from: layout.directory_offset, to: directoryEnd });
  disk.entries.forEach((entry, k) => parts.push({ kind: 'file', k, from: entry.start, to: entry.start + Math.max(entry.length, 0) }));
  const end = Math.max(size, ...parts.map((part) => part.to), ...parts.map((part) => part.from));
  const places = [...new Set([0, size, end, ...parts.flatMap((part) => [part.from, part.to])])].sort((a, b) => a - b);
  // A sweep over the places, with the parts that cover the stretch after each.
  const starting = [...parts].sort((a, b) => a.from - b.from);
  const covering = new Set();
  const stretches = [];
  let next = 0;
  for (let i = 0; i + 1 < places.length; ++i) {
    const [from, to] = [places[i], places[i + 1]];
    for (const part of covering)
      if (part.to <= from)
        covering.delete(part);
    while (next < starting.length && starting[next].from <= from) {
      if (starting[next].to > from)
        covering.add(starting[next]);
      next += 1;
    }
    const over = [...covering];
    const kind = from >= size ? 'past' : over.length === 0 ? 'unused' : over.length > 1 ? 'overlap' : over[0].kind;
    const last = stretches[stretches.length - 1];
    const same = last !== undefined && last.kind === kind && last.over.length === over.length && last.over.every((part, j) => part === over[j]);
    if (same)
      last.to = to;
    else
      stretches.push({ from, to, kind, over });
  }
  return { stretches, end };
}

// Each stretch's width in percent of the strip: in proportion, but none
// more than brokenShare of it (such a stretch is marked broken) and none
// less than leastWidth (or an equal share, where there are many).
function widthsOf(stretches) {
  const lengths = stretches.map((s) => s.to - s.from);
  const total = lengths.reduce((a, b) => a + b, 0);
  // Only gaps (unused space, and past the end what a range does not cover)
  // are shortened: cap is the length at which the longest of them, cut to
  // it, take brokenShare of the strip each.
  const gap = (s) => s.kind === 'unused' || (s.kind === 'past' && s.over.length === 0);
  const gaps = stretches.filter(gap).map((s) => s.to - s.from).sort((a, b) => b - a);
  let cap = Infinity;
  let rest = total;
  for (let k = 1; k <= gaps.length && brokenShare * k < 1; ++k) {
    rest -= gaps[k - 1];
    const candidate = brokenShare * rest / (1 - brokenShare * k);
    if (candidate > gaps[k - 1])
      break; // the longest gaps fit as they are
    if (candidate >= (gaps[k] ?? 0)) {
      cap = candidate;
      break;
    }
  }
  const shortened = stretches.map((s, i) => gap(s) && lengths[i] > cap);
  const weights = lengths.map((n, i) => (shortened[i] ? cap : n));
  const least = Math.min(leastWidth, 50 / stretches.length);
  const fixed = new Set();
  let widths;
  for (;;) {
    const free = weights.reduce((sum, w, i) => (fixed.has(i) ? sum : sum + w), 0);
    const room = 100 - least * fixed.size;
    widths = weights.map((w, i) => (fixed.has(i) ? least : room * w / free));
    const small = widths.findIndex((w, i) => !fixed.has(i) && w < least);
    if (small < 0)
      break;
    widths.forEach((w, i) => { if (w < least) fixed.add(i); });
  }
  return { widths, broken: shortened };
}

function mapPart(className, left, width, element = 'div') {
  const part = document.createElement(element);
  part.className = className;
  part.style.left = `${left}%`;
  part.style.width = `${width}%`;
  return part;
}

function linkRange(k, on) {
  mapView.rows[k]?.classList.toggle('linked', on);
  mapView.buttons[k]?.classList.toggle('linked', on);
}

function mapChosen(k) {
  if (mapView.chosen >= 0)
    mapView.buttons[mapView.chosen]?.removeAttribute('aria-current');
  mapView.chosen = k;
  if (k >= 0)
    mapView.buttons[k]?.setAttribute('aria-current', 'true');
}

// One tab stop for the ranges: the arrow keys, Home and End move along the
// disk, Enter or a click previews the file.
function moveTo(position) {
  const order = mapView.order;
  if (order.length === 0)
    return;
  const at = Math.max(0, Math.min(order.length - 1, position));
  for (const button of mapView.buttons)
    if (button !== undefined)
      button.tabIndex = -1;
  mapView.current = at;
  const button = mapView.buttons[order[at]];
  button.tabIndex = 0;
  button.focus();
}

function mapKey(event) {
  const steps = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 };
  if (event.key in steps)
    moveTo(mapView.current + steps[event.key]);
  else if (event.key === 'Home')
    moveTo(0);
  else if (event.key === 'End')
    moveTo(mapView.order.length - 1);
  else
    return;
  event.preventDefault();
}

function mapCleared() {
  mapView.drawn += 1;
  mapView.buttons = [];
  mapView.rows = [];
  mapView.order = [];
  mapView.current = -1;
  mapView.chosen = -1;
  document.getElementById('map-view')?.remove();
}

function mapRow(row, entry, k) {
  mapView.rows[k] = row;
  row.addEventListener('mouseenter', () => linkRange(k, true));
  row.addEventListener('mouseleave', () => linkRange(k, false));
  row.addEventListener('focusin', () => linkRange(k, true));
  row.addEventListener('focusout', () => linkRange(k, false));
}

function rangeWords(entry, from, to, size) {
  const words = [to > from ? `${entry.escaped}: bytes ${from} to ${to - 1}, ${sizeWords(to - from)}` : `${entry.escaped}: no data, at byte ${from}`];
  if (to > size)
    words.push(`${sizeWords(to - Math.max(from, size))} of it past the image's end`);
  if (entry.length < 0)
    words.push(`negative data length ${entry.length}`);
  return words.join('; ');
}

async function mapListed(disk, file) {
  const drawn = ++mapView.drawn;
  if (mapView.layout === null) {
    try {
      mapView.layout = (await library.ask({ kind: 'layout', file })).layout;
    } catch (error) {
      if (drawn === mapView.drawn)
        fail(`No map of the disk: ${error.message}`);
      return;
    }
  }
  if (drawn !== mapView.drawn)
    return; // another image came meanwhile
  const size = file.size;
  const { stretches, end } = stretchesOf(disk, size, mapView.layout);
  const { widths, broken } = widthsOf(stretches);
  const x = new Map([[stretches[0].from, 0]]);
  let at = 0;
  stretches.forEach((s, i) => { at += widths[i]; x.set(s.to, at); });
  // An offset inside a stretch (a file with no data starts there) lies in
  // proportion along the stretch's drawn width.
  const xOf = (offset) => {
    if (x.has(offset))
      return x.get(offset);
    const i = stretches.findIndex((s) => s.from < offset && offset < s.to);
    if (i === -1)
      return offset <= 0 ? 0 : 100;
    const s = stretches[i];
    return x.get(s.from) + widths[i] * (offset - s.from) / (s.to - s.from);
  };

  const section = document.createElement('section');
  section.id = 'map-view';
  section.setAttribute('aria-labelledby', 'map-heading');
  const heading = document.createElement('h2');
  heading.id = 'map-heading';
  heading.textContent = 'Where the files lie';
  const hint = document.createElement('p');
  hint.className = 'map-hint';
  hint.id = 'map-hint';
  hint.textContent = 'The disk from sector 0 to its end, left to right; a stretch marked ≈ is drawn shorter than it is. ' +
    'Arrow keys move between the files, Enter previews one.';

  const map = document.createElement('div');
  map.className = 'map';
  map.setAttribute('role', 'group');
  map.setAttribute('aria-label', 'The files\' ranges on the disk');
  map.setAttribute('aria-describedby', 'map-hint');
  map.addEventListener('keydown', mapKey);

  const strip = document.createElement('div');
  strip.className = 'strip';
  strip.setAttribute('aria-hidden', 'true');
  stretches.forEach((s, i) => {
    const part = mapPart(`stretch ${s.kind}${broken[i] ? ' broken' : ''}`, xOf(s.from), widths[i]);
    part.title = `${regionWords[s.kind]}: bytes ${s.from} to ${s.to - 1}, ${sizeWords(s.to - s.from)}`;
    strip.append(part);
  });
  if (end > size)
    strip.append(mapPart('image-end', xOf(size), 0));

  // The ranges in disk order, each in the first lane where it meets none.
  const order = disk.entries.map((_, k) => k).sort((a, b) => disk.entries[a].start - disk.entries[b].start || a - b);
  const laneEnds = [];
  const lanes = document.createElement('div');
  lanes.className = 'lanes';
  for (const k of order) {
    const entry = disk.entries[k];
    const from = entry.start;
    const to = entry.start + Math.max(entry.length, 0);
    const left = xOf(from);
    const width = xOf(to) - left;
    const reach = left + Math.max(width, leastWidth);
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= left);
    if (lane < 0)
      lane = laneEnds.length < mostLanes ? laneEnds.length : laneEnds.indexOf(Math.min(...laneEnds));
    laneEnds[lane] = Math.max(laneEnds[lane] ?? 0, reach);
    const range = mapPart(`range${to > size ? ' runs-past' : ''}${to === from ? ' no-data' : ''}`, left, width, 'button');
    range.type = 'button';
    range.style.top = `calc(${lane} * var(--lane))`;
    range.tabIndex = -1;
    range.setAttribute('aria-label', rangeWords(entry, from, to, size));
    range.title = range.getAttribute('aria-label');
    if (to > size && from < size) { // the part the image holds, solid
      const held = document.createElement('span');
      held.className = 'held';
      held.style.width = `${100 * (xOf(size) - left) / width}%`;
      range.append(held);
    }
    range.addEventListener('mouseenter', () => linkRange(k, true));
    range.addEventListener('mouseleave', () => linkRange(k, false));
    range.addEventListener('focus', () => {
      linkRange(k, true);
      mapView.current = order.indexOf(k);
    });
    range.addEventListener('blur', () => linkRange(k, false));
    range.addEventListener('click', () => {
      if (previewView.open !== k)
        choose(k);
      mapView.rows[k]?.scrollIntoView({ block: 'nearest' });
    });
    mapView.buttons[k] = range;
    lanes.append(range);
  }
  lanes.style.height = `calc(${Math.max(1, laneEnds.length)} * var(--lane))`;
  mapView.order = order;
  if (order.length > 0) {
    mapView.current = 0;
    mapView.buttons[order[0]].tabIndex = 0;
  }

  const scale = document.createElement('div');
  scale.className = 'scale';
  scale.setAttribute('aria-hidden', 'true');
  const start = document.createElement('span');
  start.textContent = '0';
  const last = document.createElement('span');
  last.className = 'scale-end';
  last.textContent = end > size ? `image ends at ${size}; ranges run on to ${end}` : `${size}`;
  scale.append(start, last);

  const legend = document.createElement('ul');
  legend.className = 'legend';
  legend.setAttribute('aria-label', 'Key');
  for (const kind of ['signature', 'directory', 'file', 'overlap', 'unused', 'past']) {
    const item = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = `swatch stretch ${kind}`;
    item.append(swatch, regionWords[kind]);
    legend.append(item);
  }

  map.append(strip, lanes, scale);
  section.append(heading, hint, map, legend, mapWords(disk, stretches, broken, size));
  if (drawn !== mapView.drawn)
    return;
  document.getElementById('map-view')?.remove();
  document.getElementById('actions').before(section);
  mapChosen(previewView.open);
}

// The regions in words, in disk order: a table inside a details element.
function mapWords(disk, stretches, broken, size) {
  const details = document.createElement('details');
  details.className = 'map-words';
  const summary = document.createElement('summary');
  summary.textContent = 'The map in words';
  const table = document.createElement('table');
  table.createCaption().textContent = `The disk's regions, from sector 0 to the image's end at byte ${size}`;
  const head = table.createTHead().insertRow();
  for (const [title, number] of [['From byte', true], ['To byte', true], ['Length', true], ['What', false]]) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = title;
    if (number)
      th.className = 'number';
    head.append(th);
  }
  const body = table.createTBody();
  const line = (from, to, length, what) => {
    const row = body.insertRow();
    for (const [text, number] of [[from, true], [to, true], [length, true], [what, false]]) {
      const td = row.insertCell();
      td.textContent = text;
      if (number)
        td.className = 'number';
    }
  };
  const names = (over) => over.filter((part) => part.kind === 'file').map((part) => disk.entries[part.k].escaped);
  const empty = disk.entries.map((entry, k) => [entry, k]).filter(([entry]) => entry.length <= 0)
    .sort(([a], [b]) => a.start - b.start);
  let e = 0;
  stretches.forEach((s, i) => {
    for (; e < empty.length && empty[e][0].start <= s.from; ++e)
      line(String(empty[e][0].start), '', '0 bytes', `${empty[e][0].escaped}: no data${empty[e][0].length < 0 ? `, negative data length ${empty[e][0].length}` : ''}`);
    const what = {
      signature: () => 'signature',
      directory: () => `directory: ${disk.entries.length} entr${disk.entries.length === 1 ? 'y' : 'ies'} and the end marker`,
      file: () => names(s.over)[0],
      overlap: () => `overlap: ${s.over.map((part) => (part.kind === 'file' ? disk.entries[part.k].escaped : part.kind)).join(', ')}`,
      unused: () => 'unused',
      past: () => `past the image's end: ${names(s.over).join(', ') || 'nothing'}`,
    }[s.kind]();
    line(String(s.from), String(s.to - 1), sizeWords(s.to - s.from), `${what}${broken[i] ? ' (drawn shortened)' : ''}`);
  });
  for (; e < empty.length; ++e)
    line(String(empty[e][0].start), '', '0 bytes', `${empty[e][0].escaped}: no data`);
  details.append(summary, table);
  return details;
}

// The page's hooks: an image is being opened, a row was made, the listing
// is drawn.
let columnNames = [];

function viewsCleared() {
  previewCleared();
  mapCleared();
}

function viewsRow(row, entry, k) {
  previewRow(row, entry, k);
  mapRow(row, entry, k);
  // Each cell's column name, which a row shows as a card at a phone's width.
  if (k === 0)
    columnNames = [...document.querySelectorAll('#listing thead th')].map((th) => th.textContent);
  [...row.cells].forEach((td, i) => {
    if (columnNames[i] !== undefined)
      td.dataset.label = columnNames[i];
  });
}

function viewsListed(disk, file) {
  previewListed(file);
  mapListed(disk, file);
}
