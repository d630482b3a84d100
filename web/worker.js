// The page's Web Worker, one for each image the page opens: the tools'
// library, compiled to WebAssembly, reads the image the page hands over by
// position (FileReaderSync on File.slice) and answers with the listing, as
// tavikls --json gives it, one file's bytes, as tavikcat gives them, each
// file of a save, as tavikcut writes them, a range of the image's bytes, or
// where the signature and the directory lie. It decodes nothing itself. It
// says when it is ready, or why it cannot start.
'use strict';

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

// Passes bytes to the library as a C string of its own memory.
function withBytes(bytes, call) {
  const at = Module._malloc(bytes.length + 1);
  HEAPU8.set(bytes, at);
  HEAPU8[at + bytes.length] = 0;
  try {
    return call(at);
  } finally {
    Module._free(at);
  }
}

function fromHex(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i)
    bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

// The bytes and lines the library gave last.
function given() {
  const at = Module.ccall('given_data', 'number', [], []);
  const length = Module.ccall('given_length', 'number', [], []);
  const lines = Module.UTF8ToString(Module.ccall('given_lines', 'number', [], [])).split('\n').filter((l) => l !== '');
  return { bytes: HEAPU8.slice(at, at + length), lines };
}

self.onmessage = async (event) => {
  await ready;
  const { id, kind, file, nameHex, index } = event.data;
  if (Module.image !== file) {
    Module.image = file;
    Module.bytesRead = 0;
  }
  if (kind === 'list') {
    const at = Module.ccall('list_image', 'number', ['string'], [file.name]);
    self.postMessage({ id, listing: JSON.parse(Module.UTF8ToString(at)), bytesRead: Module.bytesRead });
  } else if (kind === 'file') {
    const status = withBytes(fromHex(nameHex), (name) => Module.ccall('give_file', 'number', ['string', 'number'], [file.name, name]));
    const { bytes, lines } = given();
    self.postMessage({ id, status, bytes, lines, bytesRead: Module.bytesRead }, [bytes.buffer]);
  } else if (kind === 'begin-save') {
    const at = Module.ccall('begin_save', 'number', ['string'], [file.name]);
    self.postMessage({ id, plan: JSON.parse(Module.UTF8ToString(at)) });
  } else if (kind === 'save') {
    const saved = Module.ccall('save_file', 'number', ['number'], [index]) === 1;
    const { bytes, lines } = given();
    self.postMessage({ id, saved, bytes, lines, bytesRead: Module.bytesRead }, [bytes.buffer]);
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
