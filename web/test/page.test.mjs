// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core. Each check opens the page afresh, from a static server
// of this test's own on 127.0.0.1 (or from the folder itself), gives it an
// image as a user would, and reads what the page shows, downloads and
// writes, and what the browser saw on the network.
//
//   node page.test.mjs PAGE_FOLDER NODE_MODULES SOURCE_FOLDER OUTPUT_FOLDER
import { strict as assert } from 'node:assert';
import { closeSync, copyFileSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, statSync,
  ftruncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pageFolder, modules, source, output] = process.argv.slice(2);
const require = createRequire(join(modules, 'noop.js'));
const { chromium } = require('playwright-core');
const { unzipSync } = require('fflate');
mkdirSync(output, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'tavikcut-page-'));

// Images of the tests' own, built as the suite's image builder builds them:
// the signature at byte 7174, entries of 20 bytes from byte 7185, the data
// from the sector after the directory.
function disk(files) {
  const directoryEnd = 0x1C11 + 20 * (files.length + 1);
  let at = Math.ceil(directoryEnd / 512) * 512;
  const parts = [];
  const entries = files.map(({ name, ext, data }) => {
    const entry = Buffer.alloc(20, 0x20);
    Buffer.from(name, 'latin1').copy(entry, 0);
    Buffer.from(ext, 'latin1').copy(entry, 8);
    const length = data.length;
    entry.writeUInt16LE(Math.floor(at / 512), 11);
    entry.writeUInt16LE(Math.floor(length / 512) + 1, 13);
    entry.writeUInt16LE(at % 512, 15);
    entry.writeUInt16LE(length % 512, 17);
    entry[19] = 0;
    parts.push([at, data]);
    at += length;
    return entry;
  });
  const image = Buffer.alloc(Math.max(at, directoryEnd));
  image.write('Tavik', 0x1C06, 'latin1');
  entries.forEach((entry, k) => entry.copy(image, 0x1C11 + 20 * k));
  for (const [offset, data] of parts)
    Buffer.from(data).copy(image, offset);
  return image;
}

function saved(name, bytes) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
}

const sampleFiles = ['DATA.BIN', 'EMPTY.DAT', 'HELLO.BAS', 'LONG.TXT', 'README.TXT'];
const sample = join(source, 'sample', 'sample.img');
const sampleBytes = (name) => readFileSync(join(source, 'sample', 'files', name));

// The page's folder over HTTP.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((request, response) => {
  const file = join(pageFolder, request.url === '/' ? 'index.html' : request.url.slice(1));
  try {
    const body = readFileSync(file);
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const site = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
let failed = 0;

// A fresh page, with every request the browser makes after the page has
// loaded, its own and its worker's, kept in requests.
async function openPage({ url = site, folderPicker = 'private', width = 1000 } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width, height: 800 } });
  if (folderPicker === 'none')
    await context.addInitScript(() => { delete window.showDirectoryPicker; });
  else // the browser's own folder of the page (the origin's private file system) stands in for the picker's choice
    await context.addInitScript(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url, { waitUntil: 'load' });
  const requests = [];
  // A blob: URL (the worker's script, a file saved) is memory of the page,
  // not the network; the browser may report it as a request all the same.
  context.on('request', (request) => {
    if (!request.url().startsWith('blob:'))
      requests.push(request.url());
  });
  return { page, context, requests, errors };
}

async function list(page, path) {
  await page.setInputFiles('#pick', path);
  await page.waitForFunction(() => !document.getElementById('listing').hidden ||
                             document.getElementById('error').textContent !== '', null, { timeout: 60000 });
}

const rows = (page) => page.$$eval('#listing tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 4).map((td) => td.textContent)));

async function check(name, body) {
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED: ${name}\n${error.stack}`);
  }
}

await check('the sample: its five files listed, saved one by one, into a folder and as a zip, as tavikcut writes them', async () => {
  const { page, context, requests, errors } = await openPage();
  await list(page, sample);
  assert.deepEqual((await rows(page)).map(([name, length]) => [name, length]),
    sampleFiles.map((name) => [name, String(sampleBytes(name).length)]));
  const total = sampleFiles.reduce((sum, name) => sum + sampleBytes(name).length, 0);
  assert.equal(await page.textContent('#summary'), `sample.img: ${statSync(sample).size} bytes; 5 files, ${total} bytes`);
  await page.screenshot({ path: join(output, 'page.png') });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('button[aria-label="Save README.TXT"]')]);
  assert.equal(download.suggestedFilename(), 'README.TXT');
  assert.deepEqual(readFileSync(await download.path()), sampleBytes('README.TXT'));

  await page.click('#save-all');
  await page.waitForFunction(() => /saved into/.test(document.getElementById('status').textContent));
  const written = await page.evaluate(async () => {
    const folder = await navigator.storage.getDirectory();
    const files = {};
    for await (const [name, handle] of folder.entries())
      files[name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
    return files;
  });
  assert.deepEqual(Object.keys(written).sort(), sampleFiles);
  for (const name of sampleFiles)
    assert.deepEqual(Buffer.from(written[name]), sampleBytes(name), name);
  assert.deepEqual(errors, []);
  assert.deepEqual(requests, [], 'requests after the page loaded');
  await context.close();

  const zipped = await openPage({ folderPicker: 'none' });
  await list(zipped.page, sample);
  const [zip] = await Promise.all([zipped.page.waitForEvent('download'), zipped.page.click('#save-all')]);
  assert.equal(zip.suggestedFilename(), 'sample.img.zip');
  const files = unzipSync(readFileSync(await zip.path()));
  assert.deepEqual(Object.keys(files).sort(), sampleFiles);
  for (const name of sampleFiles)
    assert.deepEqual(Buffer.from(files[name]), sampleBytes(name), name);
  assert.deepEqual(zipped.requests, []);
  await zipped.context.close();
});

await check('a damaged image shows each problem, and saving tells each', async () => {
  const image = disk([{ name: 'GOOD', ext: 'TXT', data: 'good' }, { name: 'A/B', ext: 'TXT', data: 'ab' },
    { name: 'SAME', ext: 'TXT', data: 'first' }, { name: 'SAME', ext: 'TXT', data: 'second' },
    { name: 'PART', ext: 'BIN', data: 'x'.repeat(600) }]);
  image.writeUInt16LE(0, 0x1C11 + 20 * 0 + 13); // GOOD: size 0, ofs2 4 — a negative length
  const path = saved('damaged.img', image.subarray(0, image.length - 100)); // PART cut short by 100 bytes
  const { page, context } = await openPage();
  await list(page, path);
  assert.deepEqual(await rows(page), [
    ['GOOD.TXT', '0', String(image.readUInt16LE(0x1C11 + 11) * 512 + image.readUInt16LE(0x1C11 + 15)), 'negative data length -508'],
    ['A/B.TXT', '2', (await rows(page))[1][2], 'saved as A_B.TXT'],
    ['SAME.TXT', '5', (await rows(page))[2][2], 'replaced by a later entry'],
    ['SAME.TXT', '6', (await rows(page))[3][2], ''],
    ['PART.BIN', '500', (await rows(page))[4][2], 'data runs past the end of the image: it holds 500 of 600 bytes'],
  ]);
  await page.click('#save-all');
  await page.waitForFunction(() => /saved into/.test(document.getElementById('status').textContent));
  assert.deepEqual(await page.$$eval('#problems li', (lis) => lis.map((li) => li.textContent)), [
    'GOOD.TXT: negative data length -508: created empty',
    'A/B.TXT: written as A_B.TXT',
    'PART.BIN: data runs past the end of the image: wrote 500 of 600 bytes',
  ]);
  const names = await page.evaluate(async () => {
    const folder = await navigator.storage.getDirectory();
    const found = {};
    for await (const [name, handle] of folder.entries())
      found[name] = await (await handle.getFile()).text();
    return found;
  });
  assert.deepEqual(names, { 'A_B.TXT': 'ab', 'GOOD.TXT': '', 'PART.BIN': 'x'.repeat(500), 'SAME.TXT': 'second' });
  await context.close();
});

await check('names are text: markup shows as its characters and runs nothing; controls and bytes that are not UTF-8 show as a terminal shows them', async () => {
  const path = saved('hostile.img', disk([{ name: '<i>X</i>', ext: '<b>', data: 'markup' },
    { name: '<script', ext: '>x(', data: 'script' }, { name: '\x1b[2J\xe9', ext: 'TXT', data: 'escape' }]));
  const { page, context, errors } = await openPage();
  await page.exposeFunction('x', () => { throw new Error('a name ran'); });
  await list(page, path);
  assert.deepEqual((await rows(page)).map((row) => row[0]), ['<i>X</i>.<b>', '<script.>x(', '?[2J?.TXT']);
  assert.equal(await page.$$eval('#listing tbody i, #listing tbody b, #listing tbody script', (found) => found.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

await check('a file without the signature shows "illegal disk" and what it lacks, announced', async () => {
  const { page, context } = await openPage();
  await list(page, join(source, 'README.md'));
  assert.equal(await page.textContent('#error'), 'illegal disk: no signature "Tavik" at byte 7174');
  assert.equal(await page.getAttribute('#error', 'role'), 'alert');
  assert.equal(await page.isHidden('#listing'), true);
  await context.close();
});

await check('a 3 GiB card dump lists, reading under 1 MiB of it; the bench-sized image and a 1 GiB one list in time', async () => {
  const card = join(scratch, 'card.img');
  copyFileSync(sample, card);
  const fd = openSync(card, 'r+');
  ftruncateSync(fd, 3 * 2 ** 30);
  closeSync(fd);
  const { page, context } = await openPage();
  await list(page, card);
  assert.equal((await rows(page)).length, 5);
  const read = Number(await page.getAttribute('body', 'data-bytes-read'));
  assert.ok(read > 0 && read < 2 ** 20, `read ${read} bytes`);

  // As the benchmark's image: 1500 files; and the same grown to 1 GiB.
  const files = [];
  for (let i = 0; i < 1500; ++i)
    files.push({ name: `F${String(i).padStart(5, '0')}`, ext: 'DAT', data: Buffer.alloc(i % 97 * 37, i % 251) });
  const bench = saved('bench.img', disk(files));
  const grown = join(scratch, 'grown.img');
  copyFileSync(bench, grown);
  const gfd = openSync(grown, 'r+');
  ftruncateSync(gfd, 2 ** 30);
  closeSync(gfd);
  const times = {};
  for (const [label, path] of [['1500 files', bench], ['1500 files in 1 GiB', grown]]) {
    const started = Date.now();
    await list(page, path);
    await page.waitForFunction(() => document.querySelectorAll('#listing tbody tr').length === 1500);
    times[label] = Date.now() - started;
  }
  console.log(`listing in the page: ${JSON.stringify(times)} ms`);
  writeFileSync(join(output, 'timings.json'), JSON.stringify(times));
  await context.close();
});

await check('no request after loading, and a policy that forbids any', async () => {
  const { page, context, requests } = await openPage();
  const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  assert.match(policy, /connect-src 'none'/);
  assert.match(policy, /default-src 'none'/);
  const refused = await page.evaluate(async (url) => {
    try {
      await fetch(url);
      return false;
    } catch {
      return true;
    }
  }, `${site}index.html`);
  assert.equal(refused, true, 'a fetch was let through');
  await list(page, sample);
  assert.deepEqual(requests, []);
  await context.close();
});

await check('opened from a local folder, at a phone\'s width, and used from the keyboard', async () => {
  const { page, context, errors } = await openPage({ url: pathToFileURL(join(pageFolder, 'index.html')).href, width: 360 });
  await list(page, sample);
  assert.equal((await rows(page)).length, 5);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360), 'wider than the phone');
  await page.focus('#save-all');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Save DATA.BIN');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.deepEqual(readFileSync(await download.path()), sampleBytes('DATA.BIN'));
  assert.deepEqual(errors, []);
  await context.close();
});

await browser.close();
server.close();
rmSync(scratch, { recursive: true, force: true });
if (failed > 0) {
  console.log(`${failed} failed`);
  process.exit(1);
}
