// The preview: choosing a row shows the first 64 KiB of its entry's data,
// read from the image by position through the library (the entry's start
// and the bytes the image holds of it, as the listing gives them), as text
// where the bytes are text, else as a hex dump laid out as hexdump -C lays
// it out. One preview is open at a time, in a row under the chosen one.
'use strict';

const previewLength = 64 * 1024;
const previewView = { file: null, entries: [], rows: [], open: -1, reads: 0 };

// Text where the bytes are UTF-8 with no control character but tab, line
// feed, form feed and carriage return; a character cut at the 64 KiB limit
// still counts as text. Null where they are not text.
function previewText(bytes, cut) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes, { stream: cut });
  } catch {
    return null;
  }
  return /[\u0000-\u0008\u000B\u000E-\u001F\u007F-\u009F]/u.test(text) ? null : text;
}

// hexdump -C's layout: the offset, sixteen bytes in two groups of eight,
// the printable ASCII characters (others as '.'), a '*' for lines that
// repeat the one before, and the length at the end.
function hexDump(bytes) {
  const offset = (n) => n.toString(16).padStart(8, '0');
  const lines = [];
  let previous = null;
  let squeezed = false;
  for (let at = 0; at < bytes.length; at += 16) {
    const line = bytes.subarray(at, at + 16);
    if (previous !== null && line.length === 16 && line.every((b, i) => b === previous[i])) {
      if (!squeezed)
        lines.push('*');
      squeezed = true;
      continue;
    }
    squeezed = false;
    previous = line;
    let hex = '';
    let chars = '';
    for (let i = 0; i < 16; ++i) {
      if (i === 8)
        hex += ' ';
      hex += i < line.length ? ` ${line[i].toString(16).padStart(2, '0')}` : '   ';
      if (i < line.length)
        chars += line[i] >= 0x20 && line[i] < 0x7F ? String.fromCharCode(line[i]) : '.';
    }
    lines.push(`${offset(at)} ${hex}  |${chars}|`);
  }
  lines.push(offset(bytes.length));
  return `${lines.join('\n')}\n`;
}

// Text into a pre, each format character (a direction override, a
// zero-width space) and each other character drawn as nothing (a Hangul
// filler) shown as its code, so that none reorders or hides the text
// around it.
function fillText(pre, text) {
  let from = 0;
  for (const match of text.matchAll(/[\p{Cf}\p{Default_Ignorable_Code_Point}]/gu)) {
    pre.append(text.slice(from, match.index));
    const code = document.createElement('span');
    code.className = 'format-character';
    code.textContent = `<U+${match[0].codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}>`;
    pre.append(code);
    from = match.index + match[0].length;
  }
  pre.append(text.slice(from));
}

function bytesWord(n) {
  return `${n} byte${n === 1 ? '' : 's'}`;
}

function closePreview() {
  const k = previewView.open;
  if (k < 0)
    return;
  previewView.open = -1;
  previewView.reads += 1; // a read still on its way is moot
  document.getElementById('preview')?.remove();
  previewView.rows[k]?.querySelector('button.preview')?.setAttribute('aria-expanded', 'false');
  previewView.rows[k]?.classList.remove('chosen');
  mapChosen(-1);
}

// Opens row k's preview, or closes it where it is open.
async function choose(k) {
  const wasOpen = previewView.open === k;
  closePreview();
  if (wasOpen)
    return;
  const entry = previewView.entries[k];
  const row = previewView.rows[k];
  previewView.open = k;
  const read = ++previewView.reads;
  row.querySelector('button.preview').setAttribute('aria-expanded', 'true');
  row.classList.add('chosen');
  mapChosen(k);

  const holder = document.createElement('tr');
  holder.id = 'preview';
  holder.className = 'preview-row';
  const cell = holder.insertCell();
  cell.colSpan = row.cells.length;
  const box = document.createElement('section');
  box.className = 'preview';
  box.setAttribute('aria-label', `Preview of ${entry.escaped}`);
  const said = document.createElement('p');
  said.className = 'preview-said';
  said.textContent = `Reading ${entry.escaped}…`;
  box.append(said);
  cell.append(box);
  row.after(holder);

  const wanted = Math.min(entry.held, previewLength);
  const answer = wanted > 0 ? await library.ask({ kind: 'range', file: previewView.file, offset: entry.start, length: wanted })
    .catch((error) => ({ error: error.message })) : { bytes: new Uint8Array(0) };
  if (read !== previewView.reads)
    return; // another row, or another image, was chosen meanwhile
  if (answer.error !== undefined) {
    said.textContent = `${entry.escaped}: can't read the image: ${answer.error}`;
    box.dataset.shows = 'error';
    return;
  }
  const { bytes } = answer;
  box.dataset.bytesRead = answer.read ?? 0; // of the image, for this preview
  if (entry.held === 0) {
    said.textContent = entry.length < 0 ? `${entry.escaped} has no data: negative data length ${entry.length}.`
      : entry.length > 0 ? `${entry.escaped} has no data in the image: its ${entry.length} bytes lie past the end of the image.`
      : `${entry.escaped} is empty.`;
    box.dataset.shows = 'nothing';
    return;
  }
  const cut = bytes.length < entry.held;
  const text = previewText(bytes, cut);
  const part = cut ? `the first ${bytesWord(bytes.length)} of ${entry.held}` : `all ${bytesWord(bytes.length)}`;
  const past = entry.held < entry.length ? ` Its data runs past the end of the image, which holds ${entry.held} of its ${entry.length} bytes.` : '';
  said.textContent = `${entry.escaped}: ${part}, ${text === null ? 'as a hex dump' : 'as text'}.${past}`;
  const pre = document.createElement('pre');
  pre.tabIndex = 0; // it may scroll: the keyboard reaches it
  pre.setAttribute('aria-label', `${entry.escaped}, ${text === null ? 'hex dump' : 'text'}`);
  if (text === null)
    pre.textContent = hexDump(bytes);
  else
    fillText(pre, text);
  pre.className = text === null ? 'hex' : 'text';
  box.dataset.shows = text === null ? 'hex' : 'text';
  box.append(pre);
}

function previewCleared() {
  closePreview();
  previewView.entries = [];
  previewView.rows = [];
}

// A row's Preview button, beside its Save button; a click on its name
// chooses it too.
function previewRow(row, entry, k) {
  previewView.entries[k] = entry;
  previewView.rows[k] = row;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'preview';
  button.textContent = 'Preview';
  button.setAttribute('aria-label', `Preview ${entry.escaped}`);
  button.setAttribute('aria-expanded', 'false');
  button.addEventListener('click', () => choose(k));
  row.cells[row.cells.length - 1].append(button);
  row.cells[0].addEventListener('click', () => choose(k));
}

function previewListed(file) {
  previewView.file = file;
}
