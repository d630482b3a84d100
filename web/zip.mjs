// Zips the page folder for the release, the same bytes from the same files:
// the files in a fixed order under a folder of the zip's name, each with
// the given time and no other attribute (fflate writes none), in the time
// zone UTC.
//
//   TZ=UTC node zip.mjs PAGE_FOLDER OUTPUT.zip FOLDER_NAME EPOCH_SECONDS
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const [page, output, folder, epoch, modules] = process.argv.slice(2);
const { zipSync } = createRequire(resolve(modules, 'noop.js'))('fflate');
const mtime = new Date(Number(epoch) * 1000);
const files = {};
for (const name of readdirSync(page).sort())
  files[`${folder}/${name}`] = [readFileSync(join(page, name)), { mtime }];
writeFileSync(output, zipSync(files, { level: 9 }));
