// The page's Web Worker, one for each image the page opens: the tools'
// library, compiled to WebAssembly, reads the image the page hands over by
// position (FileReaderSync on File.slice) and answers with the listing, as
// tavikls --json gives it, one entry's file, as a save writes it, the
// files of a save, a batch at a time, as tavikcut writes them (written by
// the worker itself into a folder the page hands over), a range of the
// image's bytes, or where the signature and the directory lie. It decodes
// nothing itself. It says when it is ready, or why it cannot start.
'use strict';

// Held while the worker lives: the page is given it once the worker ends.
if (self.name !== '')
  self.navigator.locks?.request(self.name, () => new Promise(() => {}));

let libraryReady;
const ready = new Promise((resolve) => { libraryReady = resolve; });

var Module = {
  image: null,     // the File being read
  bytesRead: 0,    // of it, since it was handed over
  print: () => {},
  printErr: () => {},
  onRuntimeInitialized: () => {
    libraryReady();
    self.postMessage({ kind: 'ready' });
  },
  onAbort: (what) => self.postMessage({ kind: 'failed', reason: String(what) }),
};

if (typeof WebAssembly !== 'object')
  self.postMessage({ kind: 'failed', reason: 'this browser runs no WebAssembly' });

/* the library */

// The bytes and lines the library gave last.
function given() {
  const at = Module.ccall('given_data', 'number', [], []);
  const length = Module.ccall('given_length', 'number', [], []);
  const lines = Module.UTF8ToString(Module.ccall('given_lines', 'number', [], [])).split('\n').filter((l) => l !== '');
  return { bytes: HEAPU8.slice(at, at + length), lines };
}

self.onmessage = async (event) => {
  await ready;
  const { id, kind, file } = event.data;
  if (Module.image !== file) {
    Module.image = file;
    Module.bytesRead = 0;
  }
  if (kind === 'list') {
    const at = Module.ccall('list_image', 'number', ['string'], [file.name]);
    self.postMessage({ id, listing: JSON.parse(Module.UTF8ToString(at)), bytesRead: Module.bytesRead });
  } else if (kind === 'entry') { // a row's file
    const status = Module.ccall('give_entry', 'number', ['string', 'number'], [file.name, event.data.index]);
    const { bytes, lines } = given();
    self.postMessage({ id, status, bytes, lines, bytesRead: Module.bytesRead }, [bytes.buffer]);
  } else if (kind === 'begin-save') {
    const at = Module.ccall('begin_save', 'number', ['string'], [file.name]);
    self.postMessage({ id, plan: JSON.parse(Module.UTF8ToString(at)) });
  } else if (kind === 'save') {
    // A batch of a save's files, each the file of the last of its entries
    // whose bytes can be read: every entry of the place read in turn, with
    // its lines, as tavikcut writes one after the other; written here
    // into the folder where the page gives one, all at once, as each file
    // costs the browser several round trips, and given to the page if not.
    const answers = [];
    for (const entries of event.data.files) {
      const answer = { bytes: null, lines: [], failedReads: 0, written: null, error: null };
      for (const index of entries) {
        const saved = Module.ccall('save_file', 'number', ['number'], [index]) === 1;
        const { bytes, lines } = given();
        answer.lines.push(...lines);
        if (saved)
          answer.bytes = bytes;
        else
          answer.failedReads += 1;
      }
      answers.push(answer);
    }
    const { folder, names } = event.data;
    if (folder !== null) {
      await Promise.all(answers.map(async (answer, k) => {
        if (answer.bytes === null)
          return;
        try {
          const writable = await (await folder.getFileHandle(names[k], { create: true })).createWritable();
          await writable.write(answer.bytes);
          await writable.close();
          answer.written = answer.bytes.length;
        } catch (error) {
          answer.error = error.message;
        }
        answer.bytes = null;
      }));
    }
    const transfer = answers.filter((answer) => answer.bytes !== null).map((answer) => answer.bytes.buffer);
    self.postMessage({ id, files: answers, bytesRead: Module.bytesRead }, transfer);
  } else if (kind === 'range') { // the preview: bytes of the image by position
    const before = Module.bytesRead;
    const n = Module.ccall('read_range', 'number', ['string', 'number', 'number'], [file.name, event.data.offset, event.data.length]);
    const at = Module.ccall('given_data', 'number', [], []);
    const read = Module.bytesRead - before; // of the image, for this range
    if (n < 0) {
      self.postMessage({ id, error: Module.UTF8ToString(at), read });
    } else {
      const bytes = HEAPU8.slice(at, at + n);
      self.postMessage({ id, bytes, read }, [bytes.buffer]);
    }
  } else if (kind === 'layout') { // the map: where the signature and the directory lie
    self.postMessage({ id, layout: JSON.parse(Module.UTF8ToString(Module.ccall('disk_layout', 'number', [], []))) });
  }
};
