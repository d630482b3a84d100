// The page in a real browser: Debian's Chromium, headless, driven by
// playwright-core. Each check opens the page afresh, from a static server
// of this test's own on 127.0.0.1 (or from the folder itself), gives it an
// image as a user would, and reads what the page shows, downloads and
// writes, and what the browser saw on the network.
//
//   node page.test.mjs PAGE_FOLDER NODE_MODULES SOURCE_FOLDER OUTPUT_FOLDER
import { strict as assert } from 'node:assert';
import { closeSync, copyFileSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, rmSync, statSync, truncateSync,
  writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, directoryOffset, disk, finish, placedDisk, scratchFolder } from './common.mjs';

const [pageFolder, modules, source, output] = process.argv.slice(2);
const require = createRequire(join(modules, 'noop.js'));
const { chromium } = require('playwright-core');
const { unzipSync } = require('fflate');
mkdirSync(output, { recursive: true });
const scratch = scratchFolder('tavikcut-page-');
const { saved } = scratch;

const sampleFiles = ['DATA.BIN', 'EMPTY.DAT', 'HELLO.BAS', 'LONG.TXT', 'README.TXT'];
const sample = join(source, 'sample', 'sample.img');
const sampleBytes = (name) => readFileSync(join(source, 'sample', 'files', name));

// The page's folder over HTTP.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
// /?policy=P serves index.html under the policy P instead of its own.
const server = createServer((request, response) => {
  const url = new URL(request.url, 'http://localhost');
  const file = join(pageFolder, url.pathname === '/' ? 'index.html' : url.pathname.slice(1));
  try {
    let body = readFileSync(file);
    if (url.searchParams.has('policy'))
      body = Buffer.from(body.toString().replace(/content="default-src[^"]*"/, `content="${url.searchParams.get('policy')}"`));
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

// A fresh page, with every request the browser makes after the page has
// loaded, its own and its worker's, kept in requests.
// The pickers are counted in window.pickerCalls; the object URLs the page
// holds are kept in window.liveURLs.
async function openPage({ url = site, folderPicker = 'private', zipPicker = 'none', privateFileSystem = true, width = 1000,
  context: given } = {}) {
  const context = given ?? await browser.newContext({ acceptDownloads: true, viewport: { width, height: 800 } });
  await context.addInitScript(() => {
    window.pickerCalls = 0;
    window.liveURLs = new Set();
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = (blob) => {
      const made = create(blob);
      window.liveURLs.add(made);
      return made;
    };
    URL.revokeObjectURL = (made) => {
      window.liveURLs.delete(made);
      revoke(made);
    };
  });
  if (folderPicker === 'none')
    await context.addInitScript(() => { delete window.showDirectoryPicker; });
  else // the browser's own folder of the page (the origin's private file system) stands in for the picker's choice
    await context.addInitScript(() => {
      window.showDirectoryPicker = () => {
        window.pickerCalls += 1;
        return navigator.storage.getDirectory();
      };
    });
  if (!privateFileSystem) // as in a browser that has none
    await context.addInitScript(() => { delete StorageManager.prototype.getDirectory; });
  if (zipPicker === 'none')
    await context.addInitScript(() => { delete window.showSaveFilePicker; });
  else // a file of the private file system stands in for the file the user picks
    await context.addInitScript(() => {
      window.showSaveFilePicker = async ({ suggestedName }) => {
        window.pickerCalls += 1;
        return (await navigator.storage.getDirectory()).getFileHandle(suggestedName, { create: true });
      };
    });
  const page = given?.pages()[0] ?? await context.newPage();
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

// The files of the page's private file system, by name.
const privateFiles = (page) => page.evaluate(async () => {
  const folder = await navigator.storage.getDirectory();
  const files = {};
  for await (const [name, handle] of folder.entries())
    if (handle.kind === 'file')
      files[name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
  return files;
});

// The names of the files the page writes a zip into before it is
// downloaded, in the private file system's folder "downloads".
const heldZips = (page) => page.evaluate(async () => {
  const names = [];
  try {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('downloads');
    for await (const name of folder.keys())
      names.push(name);
  } catch {
    // no such folder: none
  }
  return names;
});

const saveStatus = (page, pattern) => page.waitForFunction((source) =>
  new RegExp(source).test(document.getElementById('save-status').textContent), pattern.source, { timeout: 120000 });

const lines = (page) => page.$$eval('#problems li', (lis) => lis.map((li) => li.textContent));

const rows = (page) => page.$$eval('#listing tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 4).map((td) => td.textContent)));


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
  await saveStatus(page, /saved into/);
  assert.equal(await page.textContent('#save-status'), 'sample.img: 5 files saved into the folder.');
  const written = await privateFiles(page);
  assert.deepEqual(Object.keys(written).sort(), sampleFiles);
  for (const name of sampleFiles)
    assert.deepEqual(Buffer.from(written[name]), sampleBytes(name), name);
  assert.deepEqual(errors, []);
  assert.deepEqual(requests, [], 'requests after the page loaded');
  await context.close();

  // Downloaded from a file of the browser's private file system, or from
  // a Blob where it has none.
  for (const privateFileSystem of [true, false]) {
    const zipped = await openPage({ folderPicker: 'none', privateFileSystem });
    await list(zipped.page, sample);
    const [zip] = await Promise.all([zipped.page.waitForEvent('download'), zipped.page.click('#save-all')]);
    assert.equal(zip.suggestedFilename(), 'sample.img.zip');
    const files = unzipSync(readFileSync(await zip.path()));
    assert.deepEqual(Object.keys(files).sort(), sampleFiles);
    for (const name of sampleFiles)
      assert.deepEqual(Buffer.from(files[name]), sampleBytes(name), name);
    await saveStatus(zipped.page, /zipped as/);
    assert.equal(await zipped.page.textContent('#save-status'), 'sample.img: 5 files zipped as sample.img.zip, which the browser downloads.');
    assert.equal((await heldZips(zipped.page)).length, privateFileSystem ? 1 : 0);
    assert.deepEqual(zipped.requests, []);
    await zipped.context.close();
  }
});

await check('a damaged image shows each problem, and saving tells each', async () => {
  const image = disk([{ name: 'GOOD', ext: 'TXT', data: 'good' }, { name: 'A/B', ext: 'TXT', data: 'ab' },
    { name: 'SAME', ext: 'TXT', data: 'first' }, { name: 'SAME', ext: 'TXT', data: 'second' },
    { name: 'PART', ext: 'BIN', data: 'x'.repeat(600) }]);
  image.writeUInt16LE(0, directoryOffset + 20 * 0 + 13); // GOOD: size 0, ofs2 4 — a negative length
  const path = saved('damaged.img', image.subarray(0, image.length - 100)); // PART cut short by 100 bytes
  const { page, context } = await openPage();
  await list(page, path);
  assert.deepEqual(await rows(page), [
    ['GOOD.TXT', '0', String(image.readUInt16LE(directoryOffset + 11) * 512 + image.readUInt16LE(directoryOffset + 15)), 'negative data length -508'],
    ['A/B.TXT', '2', (await rows(page))[1][2], 'saved as A_B.TXT'],
    ['SAME.TXT', '5', (await rows(page))[2][2], 'replaced by a later entry'],
    ['SAME.TXT', '6', (await rows(page))[3][2], ''],
    ['PART.BIN', '500', (await rows(page))[4][2], 'data runs past the end of the image: it holds 500 of 600 bytes'],
  ]);
  await page.click('#save-all');
  await saveStatus(page, /saved into/);
  assert.deepEqual(await lines(page), [
    'tavikcut: GOOD.TXT: negative data length -508: created empty',
    'tavikcut: A/B.TXT: written as A_B.TXT',
    'tavikcut: SAME.TXT: replaced SAME.TXT, an earlier entry\'s file that this name reaches too',
    'tavikcut: PART.BIN: data runs past the end of the image: wrote 500 of 600 bytes',
  ]);
  assert.equal(await page.textContent('#save-status'), 'damaged.img: 4 files saved into the folder; 1 entry replaced by a later entry of the same name.');
  const names = await page.evaluate(async () => {
    const folder = await navigator.storage.getDirectory();
    const found = {};
    for await (const [name, handle] of folder.entries())
      found[name] = await (await handle.getFile()).text();
    return found;
  });
  assert.deepEqual(names, { 'A_B.TXT': 'ab', 'GOOD.TXT': '', 'PART.BIN': 'x'.repeat(500), 'SAME.TXT': 'second' });

  // Each row's Save gives that entry's own file, the replaced one's too,
  // with its lines; the second click of a double click saves nothing more.
  // A second download of the double click would come before the next row's.
  const saveRow = (k) => page.locator('#listing tbody tr').nth(k).getByRole('button', { name: /^Save / });
  const got = [];
  for (let k = 0; k < 5; ++k) {
    const [download] = await Promise.all([page.waitForEvent('download'), k === 0 ? saveRow(k).dblclick() : saveRow(k).click()]);
    got.push([download.suggestedFilename(), readFileSync(await download.path()).toString()]);
  }
  assert.deepEqual(got, [['GOOD.TXT', ''], ['A_B.TXT', 'ab'], ['SAME.TXT', 'first'], ['SAME.TXT', 'second'], ['PART.BIN', 'x'.repeat(500)]]);
  assert.deepEqual(await lines(page), ['tavikcut: PART.BIN: data runs past the end of the image: wrote 500 of 600 bytes']);
  await context.close();
});

await check('names are text: markup shows as its characters and runs nothing; controls and format characters show as escapes, the other characters as Windows gives them', async () => {
  const path = saved('hostile.img', disk([{ name: '<i>X</i>', ext: '<b>', data: 'markup' },
    { name: '<script', ext: '>x(', data: 'script' }, { name: '\x1b[2J\xe9', ext: 'TXT', data: 'escape' }]));
  const { page, context, errors } = await openPage();
  await page.exposeFunction('x', () => { throw new Error('a name ran'); });
  await list(page, path);
  assert.deepEqual((await rows(page)).map((row) => row[0]), ['<i>X</i>.<b>', '<script.>x(', '\\033[2Jé.TXT']);
  assert.equal(await page.$$eval('#listing tbody i, #listing tbody b, #listing tbody script', (found) => found.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

await check('a file without the signature, an empty one and a short one are named, with what each lacks, announced', async () => {
  const { page, context } = await openPage();
  for (const [path, said] of [
    [join(source, 'README.md'), 'README.md: illegal disk: no signature "Tavik" at byte 7174'],
    [saved('empty.img', Buffer.alloc(0)), 'empty.img: illegal disk: the image is empty'],
    [saved('short.img', Buffer.alloc(100)), 'short.img: illegal disk: 100 bytes, too short to hold the signature "Tavik" at byte 7174'],
  ]) {
    await list(page, path);
    assert.equal(await page.textContent('#error'), said);
    assert.equal(await page.getAttribute('#error', 'role'), 'alert');
    assert.equal(await page.isHidden('#listing'), true);
  }
  await context.close();
});

await check('a 3 GiB card dump lists, reading under 1 MiB of it; the bench-sized image and a 1 GiB one list in time', async () => {
  const card = join(scratch.folder, 'card.img');
  copyFileSync(sample, card);
  truncateSync(card, 3 * 2 ** 30); // grown sparse
  const { page, context } = await openPage();
  await list(page, card);
  assert.equal((await rows(page)).length, 5);
  const read = Number(await page.getAttribute('body', 'data-bytes-read'));
  assert.ok(read > 0 && read < 2 ** 20, `read ${read} bytes`);

  // As many files as the benchmark's image (1500), smaller: 0 to 3.5 KiB; and the same grown to 1 GiB.
  const files = [];
  for (let i = 0; i < 1500; ++i)
    files.push({ name: `F${String(i).padStart(5, '0')}`, ext: 'DAT', data: Buffer.alloc(i % 97 * 37, i % 251) });
  const bench = saved('bench.img', disk(files));
  const grown = join(scratch.folder, 'grown.img');
  copyFileSync(bench, grown);
  truncateSync(grown, 2 ** 30); // grown sparse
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
  await page.focus('#save-zip');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Save DATA.BIN');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.deepEqual(readFileSync(await download.path()), sampleBytes('DATA.BIN'));
  assert.deepEqual(errors, []);
  await context.close();
});

// Names as bytes of an entry's fields: a NUL ends a name.
const utf8 = (text) => Buffer.from(text, 'utf8').toString('latin1');

await check('each file is saved under its Windows name as the browser keeps it: the table shows it, each download and the zip carry it', async () => {
  // [name field, extension field, the name shown, the name saved]
  const cases = [
    ['KOORT', '\xe9\xe9\0', 'KOORT.éé', 'KOORT.éé'],
    [utf8('диск'), 'TXT', 'диск.TXT', 'диск.TXT'],
    ['../ETC', 'PWD', '../ETC.PWD', '___ETC.PWD'],
    ['_\0', '', '_', '_.download'],
    ['..__\0', '', '..__', '____.download'],
    ['A~1', 'TXT', 'A~1.TXT', 'A_1.TXT'],
    ['A', ' B ', 'A. B ', 'A. B'],
    ['X', '\xa0\xa0\xa0', 'X.\u00a0\u00a0\u00a0', 'X.\u00a0\u00a0_'],
    ['DESKTOP', 'INI', 'DESKTOP.INI', '_DESKTOP.INI'],
    ['LINK', 'LNK', 'LINK.LNK', 'LINK.LNK.download'],
    ['CLASS', '{A}', 'CLASS.{A}', 'CLASS.{A}.download'],
    [utf8('\u202eTXT'), 'EXE', '\\342\\200\\256TXT.EXE', '_TXT.EXE'],
    [utf8('\u200b\u200b'), 'TXT', '\\342\\200\\213\\342\\200\\213.TXT', '__.TXT'],
    ['CON', 'TXT', 'CON.TXT', '_CON.TXT'],
    ['NOEXT', '   ', 'NOEXT.   ', 'NOEXT'],
    ['DEL\x7f', 'TXT', 'DEL\\177.TXT', 'DEL_.TXT'],
    ['-', '-\0', '-.-', '-.-'],
    ['-\0', '', '-', '-.download'],
  ];
  const files = cases.map(([name, ext], k) => ({ name, ext, data: Buffer.from(`file ${k}`) }));
  const path = saved('names.img', disk(files));
  // Chromium lets a page make ten downloads in a row, then drops one
  // (it would ask the user first): a fresh page for each nine.
  for (let from = 0; from < cases.length; from += 9) {
    const { page, context, errors } = await openPage();
    await list(page, path);
    if (from === 0)
      assert.deepEqual((await rows(page)).map(([name, , , problems]) => [name, problems]),
        cases.map(([, , name, file]) => [name, file === name ? '' : `saved as ${file}`]));
    for (const [k, [, , name, file]] of cases.entries()) {
      if (k < from || k >= from + 9)
        continue;
      const [download] = await Promise.all([page.waitForEvent('download'),
        page.locator('#listing tbody tr').nth(k).getByRole('button', { name: /^Save / }).click()]);
      assert.equal(download.suggestedFilename(), file, name);
      assert.deepEqual(readFileSync(await download.path()), files[k].data, name);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
  const { page, context, errors } = await openPage();
  await list(page, path);
  await page.click('#save-all');
  await saveStatus(page, /saved into/);
  const written = await privateFiles(page);
  assert.deepEqual(Object.keys(written).sort(), cases.map(([, , , file]) => file).sort());
  for (const [k, [, , , file]] of cases.entries())
    assert.deepEqual(Buffer.from(written[file]), files[k].data, file);
  assert.deepEqual(errors, []);
  await context.close();

  const zipped = await openPage({ folderPicker: 'none' });
  await list(zipped.page, path);
  const [zip] = await Promise.all([zipped.page.waitForEvent('download'), zipped.page.click('#save-all')]);
  const entries = unzipSync(readFileSync(await zip.path()));
  assert.deepEqual(Object.keys(entries), cases.map(([, , , file]) => file));
  for (const [k, [, , , file]] of cases.entries())
    assert.deepEqual(Buffer.from(entries[file]), files[k].data, file);
  await zipped.context.close();
});

await check('names that meet leave the later entry\'s file, and the lines and the count say so', async () => {
  const path = saved('meet.img', disk([
    { name: '..\0', ext: '', data: 'dots' }, { name: 'README', ext: 'TXT', data: 'upper' },
    { name: '...\0', ext: '', data: 'more dots' }, { name: 'readme', ext: 'txt', data: 'lower' },
    { name: 'A~B', ext: 'TXT', data: 'tilde' }, { name: 'A_B', ext: 'TXT', data: 'underscore' },
  ]));
  const { page, context } = await openPage();
  await list(page, path);
  assert.deepEqual((await rows(page)).map((row) => row[3]), ['saved as _.download; replaced by a later entry',
    'replaced by a later entry', 'saved as _.download', '', 'saved as A_B.TXT; replaced by a later entry', '']);
  await page.click('#save-all');
  await saveStatus(page, /saved into/);
  assert.deepEqual(await lines(page), [
    'tavikcut: ..: written as _.download',
    'tavikcut: ...: written as _.download',
    'tavikcut: ...: replaced _.download, an earlier entry\'s file that this name reaches too',
    'tavikcut: readme.txt: replaced README.TXT, an earlier entry\'s file that this name reaches too',
    'tavikcut: A~B.TXT: written as A_B.TXT',
    'tavikcut: A_B.TXT: replaced A_B.TXT, an earlier entry\'s file that this name reaches too',
  ]);
  assert.equal(await page.textContent('#save-status'), 'meet.img: 3 files saved into the folder; 3 entries replaced by a later entry of the same name.');
  const written = await privateFiles(page);
  assert.deepEqual(Object.fromEntries(Object.entries(written).map(([name, bytes]) => [name, Buffer.from(bytes).toString()])),
    { '_.download': 'more dots', 'readme.txt': 'lower', 'A_B.TXT': 'underscore' });
  await context.close();
});

await check('an image\'s name shows format characters escaped; each entry a later one replaces is told once', async () => {
  const path = saved('\u202eevil.img', disk([{ name: 'A', ext: 'TXT', data: 'one' }, { name: 'A', ext: 'TXT', data: 'two' },
    { name: 'A', ext: 'TXT', data: 'three' }]));
  const { page, context } = await openPage();
  await list(page, path);
  assert.match(await page.textContent('#summary'), /^\\342\\200\\256evil\.img: /);
  await page.click('#save-all');
  await saveStatus(page, /saved into/);
  assert.equal(await page.textContent('#save-status'), '\\342\\200\\256evil.img: 1 file saved into the folder; 2 entries replaced by a later entry of the same name.');
  assert.deepEqual(await lines(page), Array(2).fill('tavikcut: A.TXT: replaced A.TXT, an earlier entry\'s file that this name reaches too'));
  assert.equal(Buffer.from((await privateFiles(page))['A.TXT']).toString(), 'three');
  await context.close();
});

// As many files as the benchmark's image (1500), smaller: 0 to 3.5 KiB.
const benchFiles = [];
for (let i = 0; i < 1500; ++i)
  benchFiles.push({ name: `F${String(i).padStart(5, '0')}`, ext: 'DAT', data: Buffer.alloc(i % 97 * 37, i % 251) });
const benchImage = saved('bench-saves.img', disk(benchFiles));
const progressing = (page) => page.waitForFunction(() => {
  const progress = document.getElementById('progress');
  return !document.getElementById('progress-box').hidden && progress.value > 0 && progress.value < progress.max;
}, null, { timeout: 60000 });

await check('a save shows its progress in files and bytes, and saves 1500 files as a zip', async () => {
  const { page, context } = await openPage({ folderPicker: 'none' });
  await list(page, benchImage);
  const total = benchFiles.reduce((sum, f) => sum + f.data.length, 0);
  const started = Date.now();
  const downloaded = page.waitForEvent('download', { timeout: 120000 });
  await page.click('#save-zip');
  await progressing(page);
  const text = await page.textContent('#progress-text');
  const [, count, bytes, of] = text.match(/^(\d+) of 1500 files, (\d+) of (\d+) bytes$/);
  assert.ok(Number(count) > 0 && Number(count) < 1500, text);
  assert.ok(Number(bytes) > 0 && Number(of) === total, text);
  assert.equal(await page.getAttribute('#progress', 'max'), String(total));
  const zip = await downloaded;
  const took = Date.now() - started;
  const entries = unzipSync(readFileSync(await zip.path()));
  assert.equal(Object.keys(entries).length, 1500);
  for (const k of [0, 1, 749, 1499])
    assert.deepEqual(Buffer.from(entries[`F${String(k).padStart(5, '0')}.DAT`]), benchFiles[k].data);
  await saveStatus(page, /zipped as/);
  assert.equal(await page.textContent('#save-status'), 'bench-saves.img: 1500 files zipped as bench-saves.img.zip, which the browser downloads.');
  assert.equal(await page.isHidden('#progress-box'), true);
  console.log(`1500 files saved as a zip in ${took} ms`);
  writeFileSync(join(output, 'save-timings.json'), JSON.stringify({ '1500 files as a zip': took }));
  await context.close();
});

await check('Cancel stops a save: the files saved before it are whole, and the count says how many', async () => {
  const { page, context } = await openPage();
  await list(page, benchImage);
  await page.click('#save-all');
  await progressing(page);
  await page.click('#cancel');
  await saveStatus(page, /cancelled/);
  const [, count] = (await page.textContent('#save-status')).match(/^bench-saves\.img: the save was cancelled after (\d+) files? of 1500 saved into the folder\.$/);
  const written = await privateFiles(page);
  assert.ok(Number(count) < 1500);
  assert.equal(Object.keys(written).length, Number(count));
  for (const [name, bytes] of Object.entries(written))
    assert.deepEqual(Buffer.from(bytes), benchFiles[Number(name.slice(1, 6))].data, name);
  assert.equal(await page.isHidden('#cancel'), true);
  await context.close();
});

await check('a second image during a save cancels it: nothing of the two meets', async () => {
  const { page, context } = await openPage();
  await list(page, benchImage);
  await page.click('#save-all');
  await progressing(page);
  const other = saved('other.img', disk([{ name: 'OTHER', ext: 'TXT', data: 'other' }, { name: 'F00000', ext: 'DAT', data: 'not the first image' }]));
  await page.setInputFiles('#pick', other);
  await page.waitForFunction(() => document.querySelectorAll('#listing tbody tr').length === 2, null, { timeout: 60000 });
  assert.match(await page.textContent('#save-status'), /^bench-saves\.img: the save was cancelled after \d+ files? of 1500 saved into the folder\.$/);
  const first = await privateFiles(page);
  for (const [name, bytes] of Object.entries(first))
    assert.deepEqual(Buffer.from(bytes), benchFiles[Number(name.slice(1, 6))].data, name);
  await page.click('#save-all');
  await saveStatus(page, /other\.img: 2 files saved/);
  const both = await privateFiles(page);
  assert.equal(Buffer.from(both['OTHER.TXT']).toString(), 'other');
  assert.equal(Buffer.from(both['F00000.DAT']).toString(), 'not the first image');
  await context.close();
});

await check('a double click on "Save all" starts one save', async () => {
  const { page, context } = await openPage();
  await list(page, sample);
  await page.dblclick('#save-all');
  await saveStatus(page, /saved into/);
  assert.equal(await page.evaluate(() => window.pickerCalls), 1);
  assert.equal(await page.textContent('#save-status'), 'sample.img: 5 files saved into the folder.');
  await context.close();
});

await check('an image changed or removed after it was chosen: nothing saved short, each failed read told', async () => {
  for (const change of ['truncated', 'removed']) {
    const path = saved(`${change}.img`, readFileSync(sample));
    const { page, context } = await openPage();
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    await list(page, path);
    if (change === 'truncated')
      writeFileSync(path, readFileSync(sample).subarray(0, 8000));
    else
      rmSync(path);
    await page.click('button[aria-label="Save README.TXT"]');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(await page.textContent('#error'), `${change}.img could not be read: it may have been changed, moved or removed since it was chosen. Choose it again.`);
    assert.match((await lines(page)).join('\n'), /^tavikcut: .*I\/O error$/);
    await page.evaluate(() => { document.getElementById('error').textContent = ''; });
    await page.click('#save-all');
    await saveStatus(page, /nothing saved/);
    assert.deepEqual(await lines(page), [`tavikcut: ${change}.img: I/O error`]);
    assert.equal(await page.textContent('#error'), `${change}.img could not be read: it may have been changed, moved or removed since it was chosen. Choose it again.`);
    assert.deepEqual(await privateFiles(page), {});
    assert.deepEqual(downloads, []);
    await context.close();
  }
});

await check('a worker that cannot start is told, whether the policy forbids it or its WebAssembly', async () => {
  const policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src blob:; style-src 'self'; img-src 'self'; connect-src 'none'; base-uri 'none'; form-action 'none'";
  for (const [label, changed] of [['no blob: worker', policy.replace('worker-src blob:', "worker-src 'none'")],
    ['no WebAssembly', policy.replace(" 'wasm-unsafe-eval'", '')]]) {
    const { page, context } = await openPage({ url: `${site}?policy=${encodeURIComponent(changed)}` });
    await page.setInputFiles('#pick', sample);
    await page.waitForFunction(() => document.getElementById('error').textContent !== '', null, { timeout: 60000 });
    assert.match(await page.textContent('#error'), /^The page's worker could not start, so no image can be read: ./, label);
    assert.equal(await page.textContent('#status'), '', label);
    await context.close();
  }
});

await check('a worker that ends during a save stops it, and says so; another image opens', async () => {
  const { page, context } = await openPage();
  await list(page, benchImage);
  await page.click('#save-all');
  await progressing(page);
  await page.workers()[0].evaluate(() => self.close());
  await saveStatus(page, /stopped/);
  assert.equal(await page.textContent('#save-status'), "bench-saves.img: the save stopped: the page's worker stopped: it ended");
  assert.equal(await page.isHidden('#cancel'), true);
  await page.locator('#listing tbody button.preview').nth(1).click();
  await page.waitForSelector('#preview .preview[data-shows="error"]');
  assert.equal(await page.textContent('#preview .preview-said'), "F00001.DAT: can't read the image: the page's worker stopped: it ended");
  await list(page, sample);
  assert.equal((await rows(page)).length, 5);
  await context.close();
});

await check('a zip whose file cannot be written says so; a zip is named as the browser keeps it', async () => {
  const { page, context } = await openPage({ zipPicker: 'private' });
  await context.addInitScript(() => {
    FileSystemFileHandle.prototype.createWritable = () => Promise.reject(new DOMException('refused here', 'NotAllowedError'));
  });
  await page.reload();
  await list(page, sample);
  await page.click('#save-zip');
  await saveStatus(page, /nothing saved/);
  assert.equal(await page.textContent('#save-status'), 'sample.img: nothing saved: refused here');
  await context.close();

  const zipped = await openPage({ folderPicker: 'none' });
  await list(zipped.page, saved('~disk.img', readFileSync(sample)));
  const [zip] = await Promise.all([zipped.page.waitForEvent('download'), zipped.page.click('#save-zip')]);
  assert.equal(zip.suggestedFilename(), '_disk.img.zip');
  await saveStatus(zipped.page, /zipped as/);
  assert.equal(await zipped.page.textContent('#save-status'), '~disk.img: 5 files zipped as _disk.img.zip, which the browser downloads.');
  await zipped.context.close();
});

await check('object URLs are revoked once done with: the worker\'s and each download\'s', async () => {
  const { page, context } = await openPage({ folderPicker: 'none' });
  await list(page, sample);
  await page.clock.install(); // the page's minute, run at once below
  await Promise.all([page.waitForEvent('download'), page.click('button[aria-label="Save README.TXT"]')]);
  await Promise.all([page.waitForEvent('download'), page.click('#save-zip')]);
  await page.clock.runFor(60000);
  await page.waitForFunction(() => window.liveURLs.size === 0);
  await context.close();
});

await check('a zip is downloaded from a file of the browser\'s own, kept while its page lives, one for each page', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const zipOnce = async (page) => {
    await Promise.all([page.waitForEvent('download'), page.click('#save-zip')]);
    await saveStatus(page, /zipped as/);
    return (await heldZips(page)).sort();
  };
  const { page: first } = await openPage({ folderPicker: 'none', context });
  await list(first, sample);
  const [a1] = await zipOnce(first);
  const second = await context.newPage();
  await second.goto(site);
  await list(second, sample);
  const twoPages = await zipOnce(second);
  assert.equal(twoPages.length, 2);
  assert.ok(twoPages.includes(a1));
  const b1 = twoPages.find((name) => name !== a1);
  const again = await zipOnce(first); // the first page's new file in place of its last
  assert.equal(again.length, 2);
  assert.ok(again.includes(b1) && !again.includes(a1));
  await first.close(); // its file left behind, removed by the next save of any page
  const [b2, ...others] = await zipOnce(second);
  assert.deepEqual(others, []);
  assert.ok(!again.includes(b2));
  await context.close();
});

await check('a zip of 64 files of 32 MiB each (2 GiB) grows the browser by 512 MiB at most', async () => {
  // 64 entries of one range of 32 MiB less 1 KiB, in a sparse image.
  const start = 20 * 512;
  const length = 65534 * 512;
  const entries = Array.from({ length: 64 }, (_, k) => ({ name: `BIG${String(k).padStart(2, '0')}`, ext: 'BIN', start, length }));
  const path = saved('big.img', placedDisk(start, entries));
  truncateSync(path, start + length); // grown sparse
  // A profile on disk, as a user's is: an incognito one holds its files in
  // memory. The zip is written into a file the user picks, or downloaded.
  for (const [way, zipPicker] of [['into a file picked', 'private'], ['as a download', 'none']]) {
    const profile = mkdtempSync(join(tmpdir(), 'tavikcut-profile-'));
    const persistent = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox'], acceptDownloads: true });
    try {
      const { page } = await openPage({ context: persistent, zipPicker });
      const devtools = await persistent.browser().newBrowserCDPSession();
      // The whole browser: the proportional set size of each of its processes.
      const memory = async () => {
        const { processInfo } = await devtools.send('SystemInfo.getProcessInfo');
        let total = 0;
        for (const { id } of processInfo) {
          const found = readFileSync(`/proc/${id}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB$/m);
          total += Number(found[1]) * 1024;
        }
        return total;
      };
      await list(page, path);
      assert.equal((await rows(page)).length, 64);
      const before = await memory();
      let most = before;
      let sampling = true;
      const sampler = (async () => {
        while (sampling) {
          most = Math.max(most, await memory());
          await new Promise((resolve) => setTimeout(resolve, 100)); // a sample's interval, not a wait for an event
        }
      })();
      const downloaded = zipPicker === 'none' ? page.waitForEvent('download', { timeout: 300000 }) : null;
      await page.click('#save-zip');
      await saveStatus(page, /saved as|zipped as|stopped/);
      const downloadPath = downloaded === null ? null : await (await downloaded).path(); // once the browser has it all
      sampling = false;
      await sampler;
      const grown = (most - before) / 2 ** 20;
      console.log(`a 2 GiB zip ${way} grew the browser by ${grown.toFixed(0)} MiB, from ${(before / 2 ** 20).toFixed(0)} MiB`);
      assert.ok(grown <= 512, `${way}: grew by ${grown.toFixed(0)} MiB`);
      // The zip's size, and the count of entries its end record gives.
      let end;
      let size;
      if (downloadPath === null) {
        assert.equal(await page.textContent('#save-status'), 'big.img: 64 files saved as big.img.zip.');
        [size, end] = await page.evaluate(async () => {
          const zip = await (await (await navigator.storage.getDirectory()).getFileHandle('big.img.zip')).getFile();
          return [zip.size, [...new Uint8Array(await zip.slice(zip.size - 22).arrayBuffer())]];
        });
        end = Buffer.from(end);
      } else {
        assert.equal(await page.textContent('#save-status'), 'big.img: 64 files zipped as big.img.zip, which the browser downloads.');
        size = statSync(downloadPath).size;
        end = Buffer.alloc(22);
        const fd = openSync(downloadPath, 'r');
        readSync(fd, end, 0, 22, size - 22);
        closeSync(fd);
      }
      assert.ok(size > 64 * length, `${way}: the zip holds ${size} bytes`);
      assert.equal(end.readUInt32LE(0), 0x06054b50, way);
      assert.equal(end.readUInt16LE(10), 64, way);
    } finally {
      await persistent.close();
      rmSync(profile, { recursive: true, force: true });
    }
  }
  rmSync(path);
});

await browser.close();
server.close();
scratch.remove();
finish();
