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
// Should the worker end or fail after it started (out of memory, say),
// every question waiting and every later one fails, so that nothing waits
// for it forever: it holds a lock of its name while it lives, which the
// page is given once it ends.
function startLibrary() {
  const waiting = new Map();
  let nextId = 0;
  let worker = null;
  let url = null;
  let failure = null;
  let stopped = false;
  let settle;
  const ready = new Promise((resolve, reject) => { settle = { resolve, reject }; });
  const done = () => {
    if (url !== null)
      URL.revokeObjectURL(url);
    url = null;
  };
  const broken = (reason) => {
    done();
    settle.reject(new Error(reason));
    if (failure !== null || stopped)
      return;
    failure = new Error(`the page's worker stopped: ${reason}`);
    for (const { reject } of waiting.values())
      reject(failure);
    waiting.clear();
  };
  const life = `worker/${crypto.randomUUID()}`;
  try {
    url = URL.createObjectURL(new Blob([self.tavikWorkerSource], { type: 'text/javascript' }));
    worker = new Worker(url, { name: life });
  } catch (error) {
    done();
    settle.reject(error);
  }
  if (worker !== null) {
    worker.onerror = (event) => {
      event.preventDefault();
      broken(event.message || 'the browser refused to start it');
    };
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.kind === 'ready') {
        done();
        settle.resolve();
        navigator.locks?.request(life, () => broken('it ended'));
      } else if (message.kind === 'failed') {
        broken(message.reason);
      } else {
        const answer = waiting.get(message.id);
        waiting.delete(message.id);
        answer?.resolve(message);
      }
    };
  }
  return {
    ready,
    ask(message) {
      if (failure !== null)
        return Promise.reject(failure);
      return new Promise((resolve, reject) => {
        const id = nextId++;
        waiting.set(id, { resolve, reject });
        worker.postMessage({ ...message, id });
      });
    },
    stop() {
      stopped = true;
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

// A name as the page's text shows it: each control, format character or
// other character drawn as nothing as the octal of its UTF-8 bytes, and a
// backslash doubled, as the lines of a save show a name, so that none
// reorders or hides the text around it.
const encoder = new TextEncoder();
const shownName = (name) => name.replace(/[\p{Cc}\p{Cf}\p{Default_Ignorable_Code_Point}\\]/gu, (c) => (c === '\\' ? '\\\\'
  : [...encoder.encode(c)].map((byte) => `\\${byte.toString(8).padStart(3, '0')}`).join('')));

// What a failed read of a File means in a browser.
const unreadable = (file) => `${shownName(file.name)} could not be read: it may have been changed, moved or removed since it was chosen. Choose it again.`;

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
  show(`Reading ${shownName(file.name)}…`);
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
  let answer;
  try {
    answer = await opened.ask({ kind: 'list', file });
  } catch (error) {
    if (library === opened) {
      show('');
      fail(`${shownName(file.name)}: ${error.message}`);
    }
    return;
  }
  if (library !== opened)
    return; // another image was chosen meanwhile
  document.body.dataset.bytesRead = answer.bytesRead;
  const disk = answer.listing[0];
  show('');
  if (disk.error !== null && disk.entries.length === 0) {
    fail(`${shownName(file.name)}: ${disk.error}`);
    return;
  }
  if (disk.error !== null)
    fail(`${shownName(file.name)}: ${disk.error}`);
  listing = disk;
  const total = disk.entries.reduce((sum, e) => sum + e.held, 0);
  const count = disk.entries.length;
  $('summary').textContent = `${shownName(file.name)}: ${file.size} bytes; ${plural(count, 'file')}, ${total} bytes`;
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
    button.addEventListener('click', (event) => {
      if (event.detail < 2) // the second click of a double click saves nothing more
        saveOne(k);
    });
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

// The file of the row's entry, as a save writes it, downloaded under the
// name the browser keeps: that entry's own bytes, also where a later entry
// of its name replaces it in a save of every file; nothing where its bytes
// cannot be read, and its line says why.
async function saveOne(k) {
  const entry = listing.entries[k];
  const file = image;
  let answer;
  try {
    answer = await library.ask({ kind: 'entry', file, index: k });
  } catch (error) {
    fail(`${shownName(file.name)}: ${error.message}`);
    return;
  }
  document.body.dataset.bytesRead = answer.bytesRead;
  $('problems').replaceChildren();
  tell(answer.lines);
  // 1: the file's range could not be read; 254: the image itself.
  if (answer.status === 1 || answer.status === 254)
    fail(unreadable(file));
  if (answer.status !== 0)
    return; // its line says why
  download(entry.saved, new Blob([answer.bytes], { type: 'application/octet-stream' }));
}

// Where a save puts its files: a folder's files, which the worker writes
// as it reads them, or a zip (zipTarget).
async function folderTarget() {
  const folder = await window.showDirectoryPicker({ mode: 'readwrite' });
  return {
    where: folder.name === '' ? 'into the folder' : `into ${shownName(folder.name)}`,
    done: folder.name === '' ? 'saved into the folder' : `saved into ${shownName(folder.name)}`,
    folder,
    async finish() {},
    async abandon() {},
  };
}

// A file to write a zip into before it is downloaded, so that the browser
// holds the zip on disk rather than in memory: a file of the origin's
// private file system, named at random, kept while a lock of that name is
// held. The page keeps its last such file, and holds its lock, until its
// next is whole, since no event says when a download has been read, and
// removing its file cancels a download still being read; the files whose
// lock no page holds are left from pages since closed, and removed. None
// where the browser has no such files or locks, where they cannot be
// written, or where they lack the room the browser says they have.
const scratchFolder = 'downloads';
let scratchKept = null; // the removal of the page's last such file
async function scratchFile(size) {
  if (typeof navigator.storage?.getDirectory !== 'function' || typeof navigator.locks?.request !== 'function' ||
      typeof self.FileSystemFileHandle?.prototype.createWritable !== 'function')
    return null;
  try {
    const { quota, usage } = await navigator.storage.estimate();
    if (quota - usage < size)
      return null;
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(scratchFolder, { create: true });
    // The names before the locks: a page takes its lock before it makes its file.
    const names = [];
    for await (const name of folder.keys())
      names.push(name);
    const held = new Set((await navigator.locks.query()).held.map((lock) => lock.name));
    for (const name of names)
      if (!held.has(`${scratchFolder}/${name}`))
        await folder.removeEntry(name).catch(() => {});
    const name = `${crypto.randomUUID()}.zip`;
    let release;
    await new Promise((locked) => {
      navigator.locks.request(`${scratchFolder}/${name}`, () => {
        locked();
        return new Promise((resolve) => { release = resolve; });
      });
    });
    const remove = async () => {
      await folder.removeEntry(name).catch(() => {});
      release();
    };
    try {
      const handle = await folder.getFileHandle(name, { create: true });
      const writable = await handle.createWritable();
      return {
        handle,
        writable,
        remove,
        // Once this file is whole, it is kept in place of the page's last.
        async whole() {
          const last = scratchKept;
          scratchKept = remove;
          if (last !== null)
            await last();
        },
      };
    } catch {
      await remove();
      return null;
    }
  } catch {
    return null;
  }
}

// The zip's bytes go out as fflate makes them, into the file the user
// picks, or where the browser has no such picker, into a file of its own
// (scratchFile) or else a Blob of parts, downloaded when whole; a save
// waits for each file's bytes to be written before it asks for the next.
async function zipTarget(zipName, size) {
  let writable = null;
  let scratch = null;
  if (typeof window.showSaveFilePicker === 'function') {
    const handle = await window.showSaveFilePicker({ suggestedName: zipName,
      types: [{ description: 'Zip archive', accept: { 'application/zip': ['.zip'] } }] });
    writable = await handle.createWritable();
  } else {
    scratch = await scratchFile(size);
    if (scratch !== null)
      writable = scratch.writable;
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
    if (heldBytes === 0)
      return;
    // One write, as each costs the browser a round trip; of the bytes, not
    // of a Blob, which the browser would keep until it is collected.
    const bytes = new Uint8Array(heldBytes);
    let at = 0;
    for (const chunk of held) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    held = [];
    heldBytes = 0;
    if (writable !== null)
      await inStorage(writable.write(bytes));
    else
      blobs.push(new Blob([bytes]));
  };
  // A write into the browser's own file fails for its reasons, which name
  // no place; the lines say where.
  const inStorage = async (writing) => {
    try {
      await writing;
    } catch (error) {
      throw scratch === null ? error : new Error(`the browser's storage for the page could not hold the zip: ${error.message || error.name}`);
    }
  };
  const target = {
    // What the page can say of it once whole: a download may still fail.
    done: writable === null || scratch !== null ? `zipped as ${zipName}, which the browser downloads` : `saved as ${zipName}`,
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
        await inStorage(writable.close());
      if (scratch !== null) {
        await scratch.whole();
        download(zipName, await scratch.handle.getFile());
      } else if (writable === null) {
        const zipped = new Blob(blobs, { type: 'application/zip' });
        // Chromium refused to download a Blob of 512 MiB (one of 128 MiB it took).
        if (zipped.size >= 128 * megabyte)
          target.done = `zipped as ${zipName}, held in memory for the browser to download, which it may refuse for its size`;
        download(zipName, zipped);
      }
    },
    async abandon() {
      try {
        if (writable !== null)
          await writable.abort();
      } finally {
        if (scratch !== null)
          await scratch.remove();
      }
    },
  };
  return target;
}

// Drawn at most ten times a second, and at the start and the end: each
// change costs the browser a frame, which for a long listing takes longer
// than writing a small file.
let progressDrawn = 0;
function showProgress(files, total, count, bytes) {
  const now = performance.now();
  if (count > 0 && count < files && now - progressDrawn < 100)
    return;
  progressDrawn = now;
  const progress = $('progress');
  progress.max = Math.max(total, 1);
  progress.value = bytes;
  $('progress-text').textContent = `${count} of ${plural(files, 'file')}, ${bytes} of ${total} bytes`;
}

// The files of a save, from the worker in batches of at most 64 files or
// 4 MiB, each file's bytes or, where the worker writes them into a folder,
// what it wrote. Batches are asked for ahead, up to four or 8 MiB, so that
// the worker reads and writes while the page takes what it gave; none is
// asked for once the save is cancelled, and every one asked for is given.
async function* filesRead(save, lib, file, disk, files, folder) {
  let at = 0;
  let ahead = 0; // bytes asked for and not yet given
  const nextBatch = () => {
    const batch = [];
    let bytes = 0;
    while (at < files.length && batch.length < 64 && (batch.length === 0 || bytes < 4 * megabyte)) {
      const planned = files[at++];
      bytes += disk.entries[planned.entries[planned.entries.length - 1]].held;
      batch.push(planned);
    }
    ahead += bytes;
    const asked = lib.ask({ kind: 'save', file, folder, files: batch.map((planned) => planned.entries),
      names: batch.map((planned) => planned.saved) }).then((answer) => ({ batch, bytes, answer }));
    asked.catch(() => {}); // a failure is met where it is awaited, or not at all once the save has stopped
    return asked;
  };
  const coming = [];
  const askAhead = () => {
    while (at < files.length && !save.cancelled && (coming.length === 0 || (coming.length < 4 && ahead < 8 * megabyte)))
      coming.push(nextBatch());
  };
  askAhead();
  while (coming.length > 0) {
    const { batch, bytes, answer } = await coming.shift();
    ahead -= bytes;
    askAhead();
    document.body.dataset.bytesRead = answer.bytesRead;
    for (let k = 0; k < batch.length; ++k)
      yield { planned: batch[k], ...answer.files[k] };
  }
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
  let target = null;
  let outcome = null;
  try {
    target = how === 'folder' ? await folderTarget()
      : await zipTarget(disk.zip_name, disk.entries.reduce((sum, e) => sum + e.held + 1024, 0));
  } catch (error) {
    // The user chose none, or what was chosen cannot be written.
    if (error.name !== 'AbortError')
      outcome = { text: `${shownName(file.name)}: nothing saved: ${error.message || error.name}` };
  }
  if (target !== null) {
    $('cancel').hidden = false;
    $('progress-box').hidden = false;
    try {
      outcome = await saveFiles(save, lib, disk, file, target, how);
    } catch (error) {
      outcome = { text: `${shownName(file.name)}: the save stopped: ${error.message || error.name}` };
      await target.abandon().catch(() => {});
    }
    $('cancel').hidden = true;
    $('progress-box').hidden = true;
  }
  if (outcome !== null) {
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
  if (plan.status !== 0) {
    await target.abandon();
    return { text: `${shownName(file.name)}: nothing saved.`, unreadable: true };
  }
  const files = plan.files;
  const total = files.reduce((sum, f) => sum + disk.entries[f.entries[f.entries.length - 1]].held, 0);
  if (how === 'zip' && (total + files.length * 1024 >= 2 ** 32 || files.length > 0xFFFF)) {
    await target.abandon();
    return { text: `${shownName(file.name)}: not saved: a zip of ${plural(files.length, 'file')} and ${total} bytes would need the zip's 64-bit form, which this page cannot write; save into a folder instead.` };
  }
  let saved = 0;
  let bytes = 0;
  let failedReads = 0;
  showProgress(files.length, total, 0, 0);
  for await (const got of filesRead(save, lib, file, disk, files, target.folder ?? null)) {
    tell(got.lines);
    failedReads += got.failedReads;
    if (got.error !== null) {
      tell([`tavikcut: ${got.planned.saved}: can't save it ${target.where}: ${got.error}`]);
    } else if (got.written !== null) {
      saved += 1;
      bytes += got.written;
    } else if (got.bytes !== null && !save.cancelled) {
      await target.put(got.planned.saved, got.bytes);
      saved += 1;
      bytes += got.bytes.length;
    }
    showProgress(files.length, total, saved, bytes);
  }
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
      return { text: `${shownName(file.name)}: the save was cancelled; no zip was saved.` };
    }
    return { text: `${shownName(file.name)}: the save was cancelled after ${plural(saved, 'file')} of ${files.length} saved ${target.where}.` };
  }
  await target.finish();
  return { text: `${shownName(file.name)}: ${plural(saved, 'file')} ${target.done}${rest}.`, unreadable: failedReads > 0 };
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
