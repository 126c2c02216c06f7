// Times the WebAssembly module in headless Chromium against two anchors in
// the same run: createImageBitmap decoding the same picture as PNG (written
// by tavlo-convert), and the native library. The three take turns, one
// decode each, so that all see the machine's load alike; each figure is the
// median of its runs. Prints a Markdown table and the module's gzip'd size.
//   node web/bench/bench.mjs [PICTURE.pic...]   (default: the real photographs)
import {execFileSync} from 'node:child_process';
import {mkdirSync, readdirSync, readFileSync} from 'node:fs';
import {basename, join} from 'node:path';
import {gzipSync} from 'node:zlib';

import {launch, serve} from '../test/browser.mjs';
import {nativeBuild as native, root, webBuild} from '../test/fixtures.mjs';

const warm = 10;
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const runs = 20;
const work = join(webBuild, 'bench');
mkdirSync(work, {recursive: true});

let pictures = process.argv.slice(2);
if (!pictures.length) {
  const photos = join(work, 'photos');
  execFileSync(
      join(root, 'bench/real_photos.sh'), [photos, join(native, 'tavlo-encode')],
      {stdio: 'inherit'});
  const all = readdirSync(photos).filter((n) => n.endsWith('.pic')).sort();
  pictures = [
    all.find((n) => !n.endsWith('-256.pic')), all.find((n) => n.endsWith('-256.pic'))
  ].map((n) => join(photos, n));
}

const timer = join(work, 'native_time');
execFileSync('cc', [
  '-O2', '-I', join(root, 'include'), '-I', join(root, 'bench'),
  join(root, 'web/bench/native_time.c'),
  join(native, 'src/pic/libtavlo-pic.a'), '-lstdc++', '-o', timer
]);

const server = await serve(work);
const browser = await launch();
const page = await browser.newPage();
await page.goto(`${server.url}/bench/bench.html`);
await page.waitForFunction(() => window.ready);

console.log(
    '| picture | createImageBitmap of the PNG (anchor) | native library (anchor) | ' +
    'wasm, new array | to PNG, to native | wasm, into a reused array | to PNG, to native |');
console.log('|---|---|---|---|---|---|---|');
const ms = (t) => `${t.toFixed(2)} ms`;
const ratios = (t, png, native) => `${(t / png).toFixed(2)}x, ${(t / native).toFixed(2)}x`;
for (const picture of pictures) {
  const name = basename(picture, '.pic');
  const copy = join(work, `${name}.pic`);
  execFileSync('cp', [picture, copy]);
  execFileSync(join(native, 'tavlo-convert'), ['--force', '-O', join(work, `${name}.png`), copy]);
  await page.evaluate(
      ([pic, png, w]) => window.prepare(pic, png, w),
      [`/fixtures/${name}.pic`, `/fixtures/${name}.png`, warm]);
  const turns = {wasm: [], into: [], png: [], native: []};
  for (let i = 0; i < runs; ++i) {
    const once = await page.evaluate(() => window.once());
    for (const key of ['wasm', 'into', 'png']) turns[key].push(once[key]);
    turns.native.push(Number(execFileSync(timer, [copy, String(warm), '1'])));
  }
  const [wasm, into, png, nativeMs] =
      ['wasm', 'into', 'png', 'native'].map((k) => median(turns[k]));
  const info = JSON.parse(execFileSync(join(native, 'tavlo-convert'), ['--info', copy]));
  console.log(
      `| ${name} (${info.width} x ${info.height}, depth ${info.depth}) | ${ms(png)} | ` +
      `${ms(nativeMs)} | ${ms(wasm)} | ${ratios(wasm, png, nativeMs)} | ${ms(into)} | ` +
      `${ratios(into, png, nativeMs)} |`);
}
const version = browser.version();
await browser.close();
server.close();

const size = (file) => gzipSync(readFileSync(join(webBuild, file)), {level: 9}).length;
const wasm = size('tavlo-pic.wasm');
const js = size('tavlo-pic.mjs');
console.log(`\ngzip -9: tavlo-pic.wasm ${wasm} B + tavlo-pic.mjs ${js} B = ${wasm + js} B (${
    ((wasm + js) / 1024).toFixed(1)} KiB)`);
console.log(`Chromium ${version}: median of ${runs} turns after ${warm} warm-up decodes each`);
