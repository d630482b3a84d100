// The page: an image chosen or dropped is handed to the worker, whose
// library lists it and gives each file's bytes; the page draws the listing
// as text and saves files, one by one, into a folder, or as one zip.
'use strict';

const worker = new Worker(URL.createObjectURL(new Blob([self.tavikWorkerSource], { type: 'text/javascript' })));
const waiting = new Map();
let nextId = 0;
worker.onmessage = (event) => {
  const answer = waiting.get(event.data.id);
  waiting.delete(event.data.id);
  answer(event.data);
};

function ask(message) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    worker.postMessage({ ...message, id });
  });
}

const $ = (id) => document.getElementById(id);
let image = null;   // the File
let listing = null; // the image's object of the tavikls document

// What tavikls says of a problem, for a row.
function problemText(entry, problem) {
  switch (problem) {
    case 'past_end': return `data runs past the end of the image: it holds ${entry.held} of ${entry.length} bytes`;
    case 'negative_length': return `negative data length ${entry.length}`;
    case 'substitute': return `saved as ${entry.file}`;
    case 'replaced': return 'replaced by a later entry';
    default: return problem;
  }
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text; // names are data, never markup
  if (className)
    td.className = className;
  return td;
}

function show(message) {
  $('status').textContent = message;
}

function fail(message) {
  $('error').textContent = message;
}

async function open(file) {
  image = file;
  listing = null;
  fail('');
  show(`Reading ${file.name}…`);
  $('listing').hidden = true;
  $('actions').hidden = true;
  $('summary').textContent = '';
  $('problems').replaceChildren();
  viewsCleared();
  const answer = await ask({ kind: 'list', file });
  document.body.dataset.bytesRead = answer.bytesRead;
  const disk = answer.listing[0];
  show('');
  if (disk.error !== null && disk.entries.length === 0) {
    fail(disk.error);
    return;
  }
  if (disk.error !== null)
    fail(disk.error);
  listing = disk;
  const total = disk.entries.reduce((sum, e) => sum + e.held, 0);
  const count = disk.entries.length;
  $('summary').textContent = `${file.name}: ${file.size} bytes; ${count} file${count === 1 ? '' : 's'}, ${total} bytes`;
  const body = $('listing').tBodies[0];
  body.replaceChildren();
  disk.entries.forEach((entry, k) => {
    const row = body.insertRow();
    cell(row, entry.shown, 'name');
    cell(row, String(entry.held), 'number');
    cell(row, String(entry.start), 'number');
    cell(row, entry.problems.map((p) => problemText(entry, p)).join('; '));
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Save';
    button.setAttribute('aria-label', `Save ${entry.shown}`);
    button.addEventListener('click', () => saveOne(k));
    row.insertCell().append(button);
    viewsRow(row, entry, k);
  });
  $('listing').hidden = false;
  $('actions').hidden = false;
  viewsListed(disk, file);
  show(`${count} file${count === 1 ? '' : 's'} listed.`);
}

// One file's bytes as tavikcat gives them, and the lines saving it meets.
async function fileOf(entry) {
  const answer = await ask({ kind: 'file', file: image, nameHex: entry.name_hex });
  document.body.dataset.bytesRead = answer.bytesRead;
  const lines = [];
  if (entry.problems.includes('substitute'))
    lines.push(`${entry.shown}: written as ${entry.file}`);
  if (entry.problems.includes('negative_length'))
    lines.push(`${entry.shown}: negative data length ${entry.length}: created empty`);
  if (entry.problems.includes('past_end'))
    lines.push(`${entry.shown}: data runs past the end of the image: wrote ${answer.bytes.length} of ${entry.length} bytes`);
  if (answer.status !== 0 && lines.length === 0)
    lines.push(`${entry.shown}: can't read the image`);
  return { bytes: answer.bytes, lines };
}

function download(name, blob) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

async function saveOne(k) {
  const entry = listing.entries[k];
  const { bytes } = await fileOf(entry);
  download(entry.file, new Blob([bytes], { type: 'application/octet-stream' }));
}

function tell(lines) {
  for (const line of lines) {
    const li = document.createElement('li');
    li.textContent = line;
    $('problems').append(li);
  }
}

// Every file, in directory order, so that a later entry of a name replaces
// an earlier one, as tavikcut leaves them: into a folder the user picks
// where the browser can, else as one zip.
async function saveAll() {
  $('problems').replaceChildren();
  fail('');
  const entries = listing.entries;
  if (typeof window.showDirectoryPicker === 'function') {
    let folder;
    try {
      folder = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch {
      return; // the user chose none
    }
    for (const entry of entries) {
      const { bytes, lines } = await fileOf(entry);
      const handle = await folder.getFileHandle(entry.file, { create: true });
      const writable = await handle.createWritable();
      await writable.write(bytes);
      await writable.close();
      tell(lines);
    }
    show(`${entries.length} files saved into ${folder.name}.`);
    return;
  }
  const files = {};
  for (const entry of entries) {
    const { bytes, lines } = await fileOf(entry);
    delete files[entry.file]; // the later entry's, in its own place in the order
    files[entry.file] = [bytes, { mtime: new Date(1980, 0, 1) }];
    tell(lines);
  }
  download(`${image.name}.zip`, new Blob([fflate.zipSync(files)], { type: 'application/zip' }));
  show(`${entries.length} files saved as ${image.name}.zip.`);
}

$('pick').addEventListener('change', () => {
  if ($('pick').files.length > 0)
    open($('pick').files[0]);
});
$('save-all').addEventListener('click', saveAll);
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0)
    open(event.dataTransfer.files[0]);
});
