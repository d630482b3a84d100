// The page's views in a real browser, Debian's Chromium, headless, driven
// by playwright-core: the preview of a row, the map of the disk, the page
// at a phone's width, axe-core's audit, and the screenshots README shows.
// Each check opens the page afresh from its folder, gives it an image as a
// user would, and reads what the page shows.
//
//   node views.test.mjs PAGE_FOLDER NODE_MODULES SOURCE_FOLDER OUTPUT_FOLDER
import { strict as assert } from 'node:assert';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, directoryOffset, finish, placedDisk, scratchFolder } from './common.mjs';

const [pageFolder, modules, source, output] = process.argv.slice(2);
const require = createRequire(join(modules, 'noop.js'));
const { chromium } = require('playwright-core');
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
mkdirSync(output, { recursive: true });
const scratch = scratchFolder('tavikcut-views-');
const { saved } = scratch;

const sample = join(source, 'sample', 'sample.img');
const sampleBytes = (name) => readFileSync(join(source, 'sample', 'files', name));
const hexdump = (bytes) => execFileSync('hexdump', ['-C'], { input: bytes, encoding: 'latin1' });

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

async function openPage(width = 1280) {
  const context = await browser.newContext({ viewport: { width, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pathToFileURL(join(pageFolder, 'index.html')).href, { waitUntil: 'load' });
  return { page, context, errors };
}

// The image chosen, and the page done with it: the map drawn, or an error.
async function list(page, path) {
  await page.setInputFiles('#pick', path);
  await page.waitForFunction(() => document.getElementById('map-view') !== null ||
                             document.getElementById('error').textContent !== '', null, { timeout: 60000 });
}

// Row k's preview opened with its button; what the preview says and shows.
async function preview(page, k) {
  await page.locator('#listing tbody button.preview').nth(k).click();
  await page.waitForSelector('#preview .preview[data-shows]');
  return page.$eval('#preview .preview', (box) => ({
    shows: box.dataset.shows,
    said: box.querySelector('.preview-said').textContent,
    text: box.querySelector('pre')?.textContent ?? null,
    read: Number(box.dataset.bytesRead),
  }));
}

async function closePreview(page, k) {
  await page.locator('#listing tbody button.preview').nth(k).click();
  await page.waitForFunction(() => document.getElementById('preview') === null);
}

const mapWords = (page) => page.$$eval('#map-view .map-words tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));


await check('a row\'s preview: text where the bytes are text, else hexdump -C\'s dump, of the first 64 KiB alone', async () => {
  const big = Buffer.alloc(30 * 2 ** 20); // 30 MiB: zeros, then a line of its own at every 4 KiB
  for (let at = 0; at < big.length; at += 4096)
    big.write(`block ${at}\n`, at, 'latin1');
  const cutText = Buffer.concat([Buffer.alloc(65535, 'a'), Buffer.from('é and more', 'utf8')]); // é cut at 64 KiB
  const texts = [
    ['UTF8', 'Grüße, tab\there\r\nform\ffeed\n'],
    ['LATIN1', Buffer.from('Gr\xfc\xdfe\n', 'latin1')],
    ['NUL', 'text\0more'],
    ['ESC', 'a \x1b[2J clear'],
    ['DEL', 'a \x7f b'],
    ['C1', 'a \u0085 b'],
    ['FORMAT', 'abc\u202eTXT.EXE \u200b\u200b.TXT \u3164'],
  ];
  let at = 8192;
  const files = [];
  for (const [name, data] of [...texts, ['CUT', cutText], ['BIG', big]]) {
    const bytes = Buffer.from(data);
    files.push({ name, ext: 'DAT', start: at, length: bytes.length, data: bytes });
    at += Math.ceil((bytes.length + 1) / 512) * 512;
  }
  const image = placedDisk(at, files);
  const path = saved('preview.img', image);
  const { page, context, errors } = await openPage();
  await list(page, path);

  // Text: exactly the characters, format characters as their codes.
  const expected = {
    UTF8: 'Grüße, tab\there\r\nform\ffeed\n',
    FORMAT: 'abc<U+202E>TXT.EXE <U+200B><U+200B>.TXT <U+3164>',
  };
  for (const [k, name] of [[0, 'UTF8'], [6, 'FORMAT']]) {
    const seen = await preview(page, k);
    assert.equal(seen.shows, 'text', name);
    assert.equal(seen.text, expected[name], name);
    assert.equal(seen.said, `${name}.DAT: all ${files[k].length} bytes, as text.`);
  }
  // Not UTF-8, or a control character other than tab, CR, LF and form feed: hexdump -C's lines.
  for (const k of [1, 2, 3, 4, 5]) {
    const seen = await preview(page, k);
    assert.equal(seen.shows, 'hex', texts[k][0]);
    assert.equal(seen.text, hexdump(Buffer.from(texts[k][1])), texts[k][0]);
  }
  // A character cut by the 64 KiB limit is still text; the rest is not read.
  const cut = await preview(page, 7);
  assert.equal(cut.shows, 'text');
  assert.equal(cut.text, 'a'.repeat(65535));
  assert.equal(cut.said, `CUT.DAT: the first 65536 bytes of ${cutText.length}, as text.`);
  // 30 MiB: the first 64 KiB, by position, dumped as hexdump -C dumps them, repeats squeezed.
  const head = await preview(page, 8);
  assert.equal(head.shows, 'hex');
  assert.equal(head.text, hexdump(big.subarray(0, 65536)));
  assert.equal(head.said, `BIG.DAT: the first 65536 bytes of ${big.length}, as a hex dump.`);
  // Reads go through the library's window of the image, 256 KiB, never the
  // whole file.
  assert.ok(head.read >= 65536 && head.read <= 256 * 1024, `bytes of the image read for the preview: ${head.read}`);

  // Chosen again, the preview closes; one is open at a time.
  await closePreview(page, 8);
  assert.equal(await page.locator('#listing tbody button.preview').nth(8).getAttribute('aria-expanded'), 'false');
  assert.deepEqual(errors, []);
  await context.close();
});

await check('a preview of an empty file, a negative length, data past the end, and an image changed since it was chosen', async () => {
  const image = placedDisk(9000, [
    { name: 'EMPTY', ext: 'TXT', start: 8192, length: 0 },
    { name: 'NEG', ext: 'BIN', start: 8192, length: 0 },
    { name: 'PART', ext: 'TXT', start: 8192, length: 1000, data: 'p'.repeat(1000) },
    { name: 'PAST', ext: 'TXT', start: 10000, length: 1000 },
  ]);
  image.writeUInt16LE(0, directoryOffset + 20 + 13); // NEG: size 0, ofs2 0, a length of -512
  const path = saved('edges.img', image);
  const { page, context, errors } = await openPage();
  await list(page, path);
  assert.deepEqual(await preview(page, 0), { shows: 'nothing', said: 'EMPTY.TXT is empty.', text: null, read: 0 });
  assert.deepEqual(await preview(page, 1), { shows: 'nothing', said: 'NEG.BIN has no data: negative data length -512.', text: null, read: 0 });
  const part = await preview(page, 2);
  assert.equal(part.text, 'p'.repeat(808));
  assert.equal(part.said, 'PART.TXT: all 808 bytes, as text. Its data runs past the end of the image, which holds 808 of its 1000 bytes.');
  assert.deepEqual(await preview(page, 3), { shows: 'nothing', text: null, read: 0,
    said: 'PAST.TXT has no data in the image: its 1000 bytes lie past the end of the image.' });

  writeFileSync(path, Buffer.alloc(9000)); // the file the page was handed is gone
  await closePreview(page, 3);
  const gone = await preview(page, 2);
  assert.equal(gone.shows, 'error');
  assert.match(gone.said, /^PART\.TXT: can't read the image: \S/);
  assert.deepEqual(errors, []);
  await context.close();
});

await check('the map of the sample: its regions in words, the signature and the directory where they lie, each file\'s range', async () => {
  const { page, context, errors } = await openPage();
  await list(page, sample);
  assert.deepEqual(await mapWords(page), [
    ['0', '7173', '7174 bytes (7.0 KiB)', 'unused (drawn shortened)'],
    ['7174', '7178', '5 bytes', 'signature'],
    ['7179', '7184', '6 bytes', 'unused'],
    ['7185', '7304', '120 bytes', 'directory: 5 entries and the end marker'],
    ['7305', '8078', '774 bytes', 'DATA.BIN'],
    ['8079', '', '0 bytes', 'EMPTY.DAT: no data'],
    ['8079', '8120', '42 bytes', 'HELLO.BAS'],
    ['8121', '10440', '2320 bytes (2.3 KiB)', 'LONG.TXT'],
    ['10441', '10543', '103 bytes', 'README.TXT'],
  ]);
  assert.deepEqual(await page.$$eval('#map-view .strip .stretch', (parts) => parts.map((p) => p.className)),
    ['stretch unused broken', 'stretch signature', 'stretch unused', 'stretch directory', 'stretch file', 'stretch file',
     'stretch file', 'stretch file']);
  // Each range lies under the strip where its bytes do, and is named by them.
  const places = await page.$$eval('#map-view .range', (ranges) => ranges.map((r) => {
    const box = r.getBoundingClientRect();
    return [r.getAttribute('aria-label'), Math.round(box.left), Math.round(box.right)];
  }));
  const strips = await page.$$eval('#map-view .strip .stretch', (parts) => parts.map((p) => {
    const box = p.getBoundingClientRect();
    return [Math.round(box.left), Math.round(box.right)];
  }));
  assert.deepEqual(places.map(([label]) => label), [
    'DATA.BIN: bytes 7305 to 8078, 774 bytes', 'EMPTY.DAT: no data, at byte 8079', 'HELLO.BAS: bytes 8079 to 8120, 42 bytes',
    'LONG.TXT: bytes 8121 to 10440, 2320 bytes (2.3 KiB)', 'README.TXT: bytes 10441 to 10543, 103 bytes']);
  for (const [k, stretch] of [[0, 4], [2, 5], [3, 6], [4, 7]]) {
    assert.ok(Math.abs(places[k][1] - strips[stretch][0]) <= 2 && Math.abs(places[k][2] - strips[stretch][1]) <= 2,
      `${places[k][0]} at ${places[k].slice(1)}, its stretch at ${strips[stretch]}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

await check('a file with no data is marked on the map where it starts, inside another file\'s stretch', async () => {
  const path = saved('inside.img', placedDisk(20000, [
    { name: 'A', ext: 'BIN', start: 8192, length: 2000 },
    { name: 'E', ext: 'DAT', start: 9000, length: 0 },
  ]));
  const { page, context } = await openPage();
  await list(page, path);
  const [a, e] = await page.$$eval('#map-view .range', (ranges) => ranges.map((r) => {
    const box = r.getBoundingClientRect();
    return [box.left, box.right];
  }));
  assert.ok(a[0] < e[0] && e[0] < a[1], `E.DAT at ${e[0]}, A.BIN from ${a[0]} to ${a[1]}`);
  await context.close();
});

await check('the map marks overlaps, data past the image\'s end and space no file uses', async () => {
  const path = saved('overlap.img', placedDisk(10540, [
    { name: 'A', ext: 'BIN', start: 8192, length: 1000 },
    { name: 'B', ext: 'BIN', start: 8700, length: 1000 },
    { name: 'C', ext: 'BIN', start: 10240, length: 600 },
  ]));
  const { page, context } = await openPage();
  await list(page, path);
  assert.deepEqual((await mapWords(page)).slice(3), [
    ['7185', '7264', '80 bytes', 'directory: 3 entries and the end marker'],
    ['7265', '8191', '927 bytes', 'unused'],
    ['8192', '8699', '508 bytes', 'A.BIN'],
    ['8700', '9191', '492 bytes', 'overlap: A.BIN, B.BIN'],
    ['9192', '9699', '508 bytes', 'B.BIN'],
    ['9700', '10239', '540 bytes', 'unused'],
    ['10240', '10539', '300 bytes', 'C.BIN'],
    ['10540', '10839', '300 bytes', 'past the image\'s end: C.BIN'],
  ]);
  const classes = await page.$$eval('#map-view .strip > *', (parts) => parts.map((p) => p.className));
  assert.deepEqual(classes.slice(5), ['stretch file', 'stretch overlap', 'stretch file', 'stretch unused', 'stretch file',
    'stretch past', 'image-end']);
  // The end of the image is drawn where the part past it begins; C's range
  // is drawn across it, its part past the end distinct.
  const end = await page.$eval('#map-view .image-end', (e) => e.getBoundingClientRect().left);
  const past = await page.$eval('#map-view .strip .past', (e) => e.getBoundingClientRect().left);
  assert.ok(Math.abs(end - past) <= 2, `end ${end}, past ${past}`);
  assert.equal(await page.getAttribute('#map-view .range.runs-past', 'aria-label'),
    'C.BIN: bytes 10240 to 10839, 600 bytes; 300 bytes of it past the image\'s end');
  // Overlapping ranges lie in lanes of their own.
  const tops = await page.$$eval('#map-view .range', (ranges) => ranges.map((r) => r.getBoundingClientRect().top));
  assert.notEqual(tops[0], tops[1]);
  assert.equal(await page.textContent('#map-view .scale-end'), 'image ends at 10540; ranges run on to 10840');
  await context.close();
});

await check('a 3 GiB card with a few small files draws each file, the long gap shortened, at 1280 and 360 px', async () => {
  const card = join(scratch.folder, 'card.img');
  copyFileSync(sample, card);
  truncateSync(card, 3 * 2 ** 30); // grown sparse
  for (const width of [1280, 360]) {
    const { page, context } = await openPage(width);
    await list(page, card);
    const strip = await page.$eval('#map-view .strip', (s) => s.getBoundingClientRect().width);
    const gaps = await page.$$eval('#map-view .strip .stretch.unused', (parts) => parts.map((p) => [p.classList.contains('broken'), p.getBoundingClientRect().width]));
    const last = gaps[gaps.length - 1];
    assert.equal(last[0], true, 'the 3 GiB gap is marked shortened');
    assert.ok(last[1] <= strip * 0.3, `the gap takes ${last[1]} of ${strip} px`);
    const files = await page.$$eval('#map-view .strip .stretch.file', (parts) => parts.map((p) => p.getBoundingClientRect().width));
    assert.equal(files.length, 4);
    assert.ok(files.reduce((a, b) => a + b, 0) >= strip / 4, `the files take ${files} of ${strip} px`);
    const widths = await page.$$eval('#map-view .range', (ranges) => ranges.map((r) => r.getBoundingClientRect().width));
    assert.equal(widths.length, 5);
    for (const w of widths)
      assert.ok(w >= 3, `a range ${w} px wide at ${width} px`);
    assert.equal((await mapWords(page)).at(-1)[3], 'unused (drawn shortened)');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `wider than ${width} px`);
    await context.close();
  }
});

await check('a row and its range highlight each other, by mouse and by keyboard; Enter on a range previews its file', async () => {
  const { page, context } = await openPage();
  await list(page, sample);
  const linked = () => page.evaluate(() => ({
    rows: [...document.querySelectorAll('#listing tbody tr')].flatMap((tr, k) => (tr.classList.contains('linked') ? [k] : [])),
    ranges: [...document.querySelectorAll('#map-view .range.linked')].map((r) => r.getAttribute('aria-label').split(':')[0]),
  }));
  await page.hover('#listing tbody tr:nth-child(4) td.name');
  assert.deepEqual(await linked(), { rows: [3], ranges: ['LONG.TXT'] });
  await page.hover('#map-view .range[aria-label^="HELLO.BAS"]');
  assert.deepEqual(await linked(), { rows: [2], ranges: ['HELLO.BAS'] });
  assert.notEqual(await page.$eval('#listing tbody tr:nth-child(3)', (tr) => getComputedStyle(tr).backgroundColor),
    await page.$eval('#listing tbody tr:nth-child(2)', (tr) => getComputedStyle(tr).backgroundColor));
  await page.mouse.move(0, 0);
  assert.deepEqual(await linked(), { rows: [], ranges: [] });

  // The keyboard: one tab stop into the map, then along the disk.
  await page.focus('#pick');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'DATA.BIN: bytes 7305 to 8078, 774 bytes');
  assert.deepEqual(await linked(), { rows: [0], ranges: ['DATA.BIN'] });
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await linked(), { rows: [2], ranges: ['HELLO.BAS'] });
  await page.keyboard.press('End');
  assert.deepEqual(await linked(), { rows: [4], ranges: ['README.TXT'] });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'The map in words', 'the map is one tab stop');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#preview .preview[data-shows="text"]');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'README.TXT: bytes 10441 to 10543, 103 bytes');
  assert.equal(await page.getAttribute('#listing tbody tr:nth-child(5) button.preview', 'aria-expanded'), 'true');
  assert.equal(await page.getAttribute('#map-view .range[aria-label^="README.TXT"]', 'aria-current'), 'true');
  // A row's controls focused highlight its range.
  await page.focus('button[aria-label="Save HELLO.BAS"]');
  assert.deepEqual(await linked(), { rows: [2], ranges: ['HELLO.BAS'] });
  await context.close();
});

await check('at 360 px a long image name wraps, and every row\'s actions are in view without scrolling sideways', async () => {
  const image = placedDisk(10000, [
    { name: 'A/B', ext: 'TXT', start: 8192, length: 100 },
    { name: 'PART', ext: 'BIN', start: 9000, length: 5000 },
    { name: '\x1b[2J\xe9', ext: 'TXT', start: 8300, length: 50 },
  ]);
  const path = saved(`${'cardDumpOfAnOldDisk'.repeat(8)}.img`, image); // no place to break a line
  const { page, context, errors } = await openPage(360);
  await list(page, path);
  await preview(page, 1);
  const wide = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5 && !e.closest('pre'))
    .map((e) => `${e.tagName}#${e.id}.${e.className}`));
  assert.deepEqual(wide, [], 'elements past the right edge');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 360), 'the page scrolls sideways');
  const buttons = await page.$$eval('#listing tbody button', (bs) => bs.map((b) => {
    const box = b.getBoundingClientRect();
    return [b.getAttribute('aria-label'), box.left >= 0 && box.right <= window.innerWidth && box.width > 0];
  }));
  assert.equal(buttons.length, 6);
  for (const [label, inView] of buttons)
    assert.ok(inView, `${label} out of view`);
  const summary = await page.$eval('#summary', (p) => p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight));
  assert.ok(summary >= 2, 'the image\'s name wraps');
  assert.deepEqual(errors, []);
  await context.close();
});

await check('axe-core finds nothing, with a preview, the map and its words open, at 1280 and 360 px; screenshots for README', async () => {
  for (const [width, file] of [[1280, 'page.png'], [360, 'page-360.png']]) {
    const { page, context } = await openPage(width);
    await list(page, sample);
    await preview(page, 0);
    await page.mouse.move(0, 0);
    await page.screenshot({ path: join(output, file), fullPage: true });
    await page.click('#map-view .map-words summary');
    await closePreview(page, 0);
    await preview(page, 3); // text
    await page.evaluate(axeSource);
    const { violations } = await page.evaluate(() => window.axe.run());
    assert.deepEqual(violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [], `at ${width} px`);
    await context.close();
  }
});

await browser.close();
scratch.remove();
finish();
