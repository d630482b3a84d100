// What the page's browser tests share: the tests' own disk images, built
// as the suite's image builder builds them, a folder of scratch files, and
// checks that report each failure and let the others run.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// One directory entry: the name and extension, space-padded, and where
// the data lies, in sectors of 512 bytes and the offset within the last.
function entry(name, ext, start, length) {
  const bytes = Buffer.alloc(20, 0x20);
  Buffer.from(name, 'latin1').copy(bytes, 0, 0, 8);
  Buffer.from(ext, 'latin1').copy(bytes, 8, 0, 3);
  bytes.writeUInt16LE(Math.floor(start / 512), 11);
  bytes.writeUInt16LE(Math.floor(length / 512) + 1, 13);
  bytes.writeUInt16LE(start % 512, 15);
  bytes.writeUInt16LE(length % 512, 17);
  bytes[19] = 0;
  return bytes;
}

const signatureOffset = 0x1C06;
export const directoryOffset = 0x1C11;

// An image with entries placed where they are given: the signature at byte
// 7174, entries of 20 bytes from byte 7185 and an end marker; each entry's
// data from its start, the image cut at size.
export function placedDisk(size, files) {
  const image = Buffer.alloc(Math.max(size, directoryOffset + 20 * (files.length + 1)));
  image.write('Tavik', signatureOffset, 'latin1');
  files.forEach(({ name, ext, start, length, data }, k) => {
    entry(name, ext, start, length).copy(image, directoryOffset + 20 * k);
    if (data !== undefined)
      Buffer.from(data).copy(image, start);
  });
  return image.subarray(0, size);
}

// An image of the files one after the other, from the sector after the
// directory.
export function disk(files) {
  const directoryEnd = directoryOffset + 20 * (files.length + 1);
  let at = Math.ceil(directoryEnd / 512) * 512;
  const placed = files.map(({ name, ext, data }) => {
    const file = { name, ext, start: at, length: data.length, data };
    at += data.length;
    return file;
  });
  return placedDisk(Math.max(at, directoryEnd), placed);
}

// A folder of the test's own files, removed at the end.
export function scratchFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  return {
    folder,
    saved(name, bytes) {
      const path = join(folder, name);
      writeFileSync(path, bytes);
      return path;
    },
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

let failed = 0;

export async function check(name, body) {
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED: ${name}\n${error.stack}`);
  }
}

// Ends the test: with status 1 where a check failed.
export function finish() {
  if (failed > 0) {
    console.log(`${failed} failed`);
    process.exit(1);
  }
}
