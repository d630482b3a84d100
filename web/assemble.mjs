// Assembles the page folder: the page's own files, fflate for the zip (and
// its licence), and
// worker-source.js, which holds the Web Worker's script (worker.js with the
// library's Emscripten output, the WebAssembly inside it, in its place) as
// a string, so that the page starts its worker from a blob and loads
// nothing but its own scripts, from a static host or a local folder alike.
//
//   node assemble.mjs LIBRARY.js FFLATE.js PAGE_FOLDER
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [library, fflate, page] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
mkdirSync(page, { recursive: true });
for (const file of ['index.html', 'page.js', 'style.css', 'preview.js', 'map.js', 'views.css'])
  copyFileSync(join(here, file), join(page, file));
copyFileSync(fflate, join(page, 'fflate.js'));
copyFileSync(join(dirname(fflate), '..', 'LICENSE'), join(page, 'fflate-LICENSE.txt'));
const worker = readFileSync(join(here, 'worker.js'), 'utf8');
const marker = '/* the library */';
if (!worker.includes(marker))
  throw new Error('worker.js has no place for the library');
const source = worker.replace(marker, () => readFileSync(library, 'utf8'));
writeFileSync(join(page, 'worker-source.js'),
  '// The Web Worker\'s script, made by assemble.mjs: see worker.js.\n' +
  `self.tavikWorkerSource = ${JSON.stringify(source)};\n`);
