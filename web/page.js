// The page: an image chosen or dropped gets a worker of its own, whose
// library lists it and gives each file's bytes; the page draws the listing
// as text and saves files, one by one, into a folder, or as one zip
// streamed as it is made. A save belongs to the image it began with: a
// second image cancels it and waits for it to stop before it is opened.
'use strict';

const $ = (id) => document.getElementById(id);
const megabyte = 1024 * 1024;

// A worker of the library for one image: ask() sends it a message and
// gives its answer; ready is settled once it has started, or could not.
function startLibrary() {
  const waiting = new Map();
  let nextId = 0;
  let worker = null;
  let url = null;
  let settle;
  const ready = new Promise((resolve, reject) => { settle = { resolve, reject }; });
  const done = () => {
    if (url !== null)
      URL.revokeObjectURL(url);
    url = null;
  };
  try {
    url = URL.createObjectURL(new Blob([self.tavikWorkerSource], { type: 'text/javascript' }));
    worker = new Worker(url);
  } catch (error) {
    done();
    settle.reject(error);
  }
  if (worker !== null) {
    worker.onerror = (event) => {
      event.preventDefault();
      done();
      settle.reject(new Error(event.message || 'the browser refused to start it'));
    };
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.kind === 'ready') {
        done();
        settle.resolve();
      } else if (message.kind === 'failed') {
        done();
        settle.reject(new Error(message.reason));
      } else {
        const answer = waiting.get(message.id);
        waiting.delete(message.id);
        answer(message);
      }
    };
  }
  return {
    ready,
    ask(message) {
      return new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, resolve);
        worker.postMessage({ ...message, id });
      });
    },
    stop() {
      done();
      if (worker !== null)
        worker.terminate();
    },
  };
}

let library = null; // the worker of the image open
let image = null;   // the File
let listing = null; // the image's object of the tavikls document
let saving = null;  // the save running: { image, cancelled, finished }

// What tavikls says of a problem, for a row.
function problemText(entry, problem) {
  switch (problem) {
    case 'past_end': return `data runs past the end of the image: it holds ${entry.held} of ${entry.length} bytes`;
    case 'negative_length': return `negative data length ${entry.length}`;
    case 'substitute': return `saved as ${entry.saved}`;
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

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// What a failed read of a File means in a browser.
const unreadable = (file) => `${file.name} could not be read: it may have been changed, moved or removed since it was chosen. Choose it again.`;

async function open(file) {
  if (saving !== null) {
    saving.cancelled = true;
    await saving.finished;
  }
  if (library !== null)
    library.stop();
  image = file;
  listing = null;
  fail('');
  show(`Reading ${file.name}…`);
  $('listing').hidden = true;
  $('actions').hidden = true;
  $('summary').textContent = '';
  $('problems').replaceChildren();
  viewsCleared();
  const opened = startLibrary();
  library = opened;
  try {
    await opened.ready;
  } catch (error) {
    if (library !== opened)
      return;
    show('');
    fail(`The page's worker could not start, so no image can be read: ${error.message}`);
    return;
  }
  const answer = await opened.ask({ kind: 'list', file });
  if (library !== opened)
    return; // another image was chosen meanwhile
  document.body.dataset.bytesRead = answer.bytesRead;
  const disk = answer.listing[0];
  show('');
  if (disk.error !== null && disk.entries.length === 0) {
    fail(`${file.name}: ${disk.error}`);
    return;
  }
  if (disk.error !== null)
    fail(`${file.name}: ${disk.error}`);
  listing = disk;
  const total = disk.entries.reduce((sum, e) => sum + e.held, 0);
  const count = disk.entries.length;
  $('summary').textContent = `${file.name}: ${file.size} bytes; ${plural(count, 'file')}, ${total} bytes`;
  const body = $('listing').tBodies[0];
  body.replaceChildren();
  disk.entries.forEach((entry, k) => {
    const row = body.insertRow();
    cell(row, entry.escaped, 'name');
    cell(row, String(entry.held), 'number');
    cell(row, String(entry.start), 'number');
    cell(row, entry.problems.map((p) => problemText(entry, p)).join('; '));
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Save';
    button.setAttribute('aria-label', `Save ${entry.escaped}`);
    button.addEventListener('click', () => saveOne(k));
    row.insertCell().append(button);
    viewsRow(row, entry, k);
  });
  $('listing').hidden = false;
  $('actions').hidden = false;
  viewsListed(disk, file);
  show(`${plural(count, 'file')} listed.`);
}

function tell(lines) {
  for (const line of lines) {
    const li = document.createElement('li');
    li.textContent = line;
    $('problems').append(li);
  }
}

function download(name, blob) {
  const link = document.createElement('a');
  const url = URL.createObjectURL(blob);
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser reads a large blob for its download long after the click,
  // and a URL revoked before then cancels the download; no event says when
  // it is done, so the URL is kept a minute.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// One file, as tavikcat gives it, downloaded under the name the browser
// keeps; nothing where its bytes cannot be read, and its line says why.
async function saveOne(k) {
  const entry = listing.entries[k];
  const file = image;
  const answer = await library.ask({ kind: 'file', file, nameHex: entry.name_hex });
  document.body.dataset.bytesRead = answer.bytesRead;
  $('problems').replaceChildren();
  tell(answer.lines);
  // 254: the image itself could not be read; else a file's range.
  if (answer.status === 254 || answer.lines.some((l) => l.includes("can't read the image"))) {
    fail(unreadable(file));
    return;
  }
  if (answer.status !== 0 && answer.status !== 252)
    return; // its line says why
  download(entry.saved, new Blob([answer.bytes], { type: 'application/octet-stream' }));
}

// Where a save puts its files: a folder's files, or a zip written as it is
// made into a file the user picks or, where the browser has no such
// picker, into a Blob of parts that is downloaded at the end.
async function folderTarget() {
  const folder = await window.showDirectoryPicker({ mode: 'readwrite' });
  return {
    where: folder.name === '' ? 'into the folder' : `into ${folder.name}`,
    async put(name, bytes) {
      const handle = await folder.getFileHandle(name, { create: true });
      const writable = await handle.createWritable();
      await writable.write(bytes);
      await writable.close();
    },
    async finish() {},
    async abandon() {},
  };
}

// The zip's bytes go out as fflate makes them; a save waits for each
// file's bytes to be written before it asks for the next file.
async function zipTarget(zipName) {
  let writable = null;
  if (typeof window.showSaveFilePicker === 'function') {
    const handle = await window.showSaveFilePicker({ suggestedName: zipName,
      types: [{ description: 'Zip archive', accept: { 'application/zip': ['.zip'] } }] });
    writable = await handle.createWritable();
  }
  const blobs = [];  // of the Blob way: the zip so far, in parts the browser holds
  let held = [];     // chunks not yet handed on
  let heldBytes = 0;
  let failure = null;
  const zip = new fflate.Zip((error, chunk) => {
    if (error)
      failure = error;
    else {
      held.push(chunk);
      heldBytes += chunk.length;
    }
  });
  const handOn = async () => {
    if (failure)
      throw failure;
    const chunks = held;
    held = [];
    heldBytes = 0;
    if (chunks.length === 0)
      return;
    if (writable !== null)
      await writable.write(new Blob(chunks)); // one write: each costs the browser a round trip
    else
      blobs.push(new Blob(chunks));
  };
  return {
    where: `as ${zipName}`,
    async put(name, bytes) {
      // Small files, as an old disk holds, deflated; one of a megabyte or
      // more stored as it is, which costs no more than reading it.
      const entry = bytes.length > 0 && bytes.length < megabyte ? new fflate.ZipDeflate(name, { level: 6 })
        : new fflate.ZipPassThrough(name);
      entry.mtime = new Date(1980, 0, 1);
      zip.add(entry);
      // In slices: fflate's deflater keeps a buffer the size of the largest
      // piece it was given, for as long as the zip keeps the entry.
      const slice = 64 * 1024;
      for (let at = 0; at < bytes.length || at === 0; at += slice)
        entry.push(bytes.subarray(at, at + slice), at + slice >= bytes.length);
      if (heldBytes >= 16 * megabyte)
        await handOn();
    },
    async finish() {
      zip.end();
      await handOn();
      if (writable !== null)
        await writable.close();
      else
        download(zipName, new Blob(blobs, { type: 'application/zip' }));
    },
    async abandon() {
      if (writable !== null)
        await writable.abort();
    },
  };
}

function showProgress(files, total, count, bytes) {
  const progress = $('progress');
  progress.max = Math.max(total, 1);
  progress.value = bytes;
  $('progress-text').textContent = `${count} of ${plural(files, 'file')}, ${bytes} of ${total} bytes`;
}

// Every file, in directory order, so that a later entry of a name replaces
// an earlier one, as tavikcut leaves them: the file of each name's last
// entry, or of the last before it whose bytes can be read.
async function saveAll(how) {
  if (saving !== null || listing === null)
    return;
  const save = { image, cancelled: false, finished: null };
  let finished;
  save.finished = new Promise((resolve) => { finished = resolve; });
  saving = save;
  const lib = library;
  const disk = listing;
  const file = image;
  for (const button of document.querySelectorAll('#actions button.save'))
    button.disabled = true;
  $('problems').replaceChildren();
  $('save-status').textContent = '';
  fail('');
  let target;
  try {
    target = how === 'folder' ? await folderTarget() : await zipTarget(`${file.name}.zip`);
  } catch {
    target = null; // the user chose none
  }
  let outcome = null;
  if (target !== null) {
    $('cancel').hidden = false;
    $('progress-box').hidden = false;
    try {
      outcome = await saveFiles(save, lib, disk, file, target, how);
    } catch (error) {
      outcome = { text: `${file.name}: the save stopped: ${error.message}` };
      await target.abandon().catch(() => {});
    }
    $('cancel').hidden = true;
    $('progress-box').hidden = true;
    $('save-status').textContent = outcome.text;
    if (outcome.unreadable)
      fail(unreadable(file));
  }
  for (const button of document.querySelectorAll('#actions button.save'))
    button.disabled = false;
  saving = null;
  finished();
}

async function saveFiles(save, lib, disk, file, target, how) {
  const { plan } = await lib.ask({ kind: 'begin-save', file });
  tell(plan.lines);
  if (plan.status !== 0)
    return { text: `${file.name}: nothing saved.`, unreadable: true };
  const files = plan.files;
  const total = files.reduce((sum, f) => sum + disk.entries[f.entries[f.entries.length - 1]].held, 0);
  if (how === 'zip' && (total + files.length * 1024 >= 2 ** 32 || files.length > 0xFFFF))
    return { text: `${file.name}: not saved: a zip of ${plural(files.length, 'file')} and ${total} bytes would need the zip's 64-bit form, which this page cannot write; save into a folder instead.` };
  let saved = 0;
  let bytes = 0;
  let failedReads = 0;
  showProgress(files.length, total, 0, 0);
  // Files are written while the next are read, a few at a time: a folder's
  // file costs the browser several round trips. A zip takes them in order.
  const inFlight = how === 'zip' ? 1 : 8;
  const writing = new Set();
  for (const planned of files) {
    if (save.cancelled)
      break;
    // The last entry of the name, or else the last before it that reads.
    let answer = null;
    for (let at = planned.entries.length - 1; at >= 0 && answer === null; --at) {
      const given = await lib.ask({ kind: 'save', file, index: planned.entries[at] });
      document.body.dataset.bytesRead = given.bytesRead;
      tell(given.lines);
      if (given.saved)
        answer = given;
      else
        failedReads += 1;
    }
    if (answer === null)
      continue;
    while (writing.size >= inFlight)
      await Promise.race(writing);
    const length = answer.bytes.length;
    const put = target.put(planned.saved, answer.bytes).then(() => {
      saved += 1;
      bytes += length;
      showProgress(files.length, total, saved, bytes);
    }, (error) => {
      if (how === 'zip')
        throw error;
      tell([`${planned.saved}: can't save it ${target.where}: ${error.message}`]);
    }).finally(() => writing.delete(put));
    writing.add(put);
  }
  await Promise.all(writing);
  const replaced = disk.entries.length - files.length;
  const notSaved = files.length - saved;
  const said = [];
  if (notSaved > 0)
    said.push(`${notSaved} not saved`);
  if (replaced > 0)
    said.push(`${replaced} ${replaced === 1 ? 'entry' : 'entries'} replaced by a later entry of the same name`);
  const rest = said.length > 0 ? `; ${said.join('; ')}` : '';
  if (save.cancelled) {
    if (how === 'zip') {
      await target.abandon();
      return { text: `${file.name}: the save was cancelled; no zip was saved.` };
    }
    return { text: `${file.name}: the save was cancelled after ${plural(saved, 'file')} of ${files.length} saved ${target.where}.` };
  }
  await target.finish();
  return { text: `${file.name}: ${plural(saved, 'file')} saved ${target.where}${rest}.`, unreadable: failedReads > 0 };
}

$('pick').addEventListener('change', () => {
  if ($('pick').files.length > 0)
    open($('pick').files[0]);
});
// The second click of a double click starts nothing.
$('save-all').addEventListener('click', (event) => {
  if (event.detail < 2)
    saveAll(typeof window.showDirectoryPicker === 'function' ? 'folder' : 'zip');
});
$('save-zip').addEventListener('click', (event) => {
  if (event.detail < 2)
    saveAll('zip');
});
$('cancel').addEventListener('click', () => {
  if (saving !== null)
    saving.cancelled = true;
});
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
