// The demo page and the <pic-image> element in headless Chromium, their
// pixels read back from the canvases against the native library's decode.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';
import {after, before, test} from 'node:test';

import {launch, serve} from './browser.mjs';
import {makeFixtures, nativeDecode, nativeInfo, shiftJisText} from './fixtures.mjs';

const fixtures = makeFixtures();
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const nativeHash = (file) => sha256(nativeDecode(file).rgb);
let server;
let browser;

before(async () => {
  server = await serve(fixtures.dir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

// In the page: the SHA-256 of a canvas's pixels as RGB, to compare with
// the native RGB8 decode without moving megabytes between processes.
async function canvasHash(canvas) {
  const {data} = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const rgb = new Uint8Array((data.length / 4) * 3);
  for (let i = 0, j = 0; i < data.length; i += 4, j += 3) rgb.set(data.subarray(i, i + 3), j);
  const digest = await crypto.subtle.digest('SHA-256', rgb);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// The page, with a list of what went wrong in it: uncaught errors, and any
// request beyond the local server (nothing may leave the machine).
async function openDemo() {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => {
    if (!/^(blob:|data:)/.test(request.url()) && !request.url().startsWith(server.url))
      errors.push(`request to ${request.url()}`);
  });
  await page.goto(`${server.url}/demo/index.html`);
  return {page, errors};
}

// Drops files or folders on the page as a drag from the desktop would
// (through Chromium's input events, so that folders come as folders).
async function drop(page, paths) {
  const cdp = await page.context().newCDPSession(page);
  const data = {items: [], files: paths, dragOperationsMask: 1};
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await cdp.send('Input.dispatchDragEvent', {type, x: 200, y: 200, data});
  await cdp.detach();
}

async function waitRead(page, total) {
  await page.waitForFunction(
      (n) => document.getElementById('count').textContent.startsWith(`${n} of ${n} read`), total);
}

async function viewHash(page, name) {
  await page.locator('.tile', {has: page.locator('.name', {hasText: new RegExp(`^${name}$`)})})
      .locator('.thumb')
      .click();
  await page.waitForFunction(
      (n) => document.getElementById('view').open &&
          document.getElementById('view-name').textContent === n,
      name);
  const hash = await page.evaluate(canvasHash, await page.$('#full'));
  await page.click('#view button[value=close]');
  return hash;
}

test(
    'dropped pictures show in the grid and at their size as the library decodes them', async () => {
      const {page, errors} = await openDemo();
      const good = [...fixtures.examples, fixtures.sjis];
      await drop(page, [...good, fixtures.bad, fixtures.truncated]);
      await waitRead(page, good.length + 2);
      assert.match(await page.textContent('#count'), /, 2 not shown$/);
      for (const file of good) {
        const name = basename(file);
        const tile =
            page.locator('.tile', {has: page.locator('.name', {hasText: new RegExp(`^${name}$`)})});
        assert.equal(await tile.locator('canvas').count(), 1, name);
        assert.equal(await viewHash(page, name), nativeHash(file), name);
      }
      const sjis = page.locator('.tile', {has: page.locator('.name', {hasText: 'sjis.pic'})});
      assert.equal(await sjis.locator('.comment').textContent(), `/MM/:${shiftJisText}`);
      for (const file of [fixtures.bad, fixtures.truncated]) {
        const tile = page.locator('.tile', {has: page.locator('.name', {hasText: basename(file)})});
        assert.equal(await tile.locator('.error').textContent(), nativeDecode(file).error);
        assert.equal(await tile.locator('canvas').count(), 0);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });

// Chromium's own PNG decoder reads a PNG back: the SHA-256 of its pixels as RGB.
async function pngHash(page, png) {
  return page.evaluate(async ([base64, hashSource]) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(
        new Blob([bytes], {type: 'image/png'}),
        {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    return new Function(`return ${hashSource}`)()(canvas);
  }, [png.toString('base64'), canvasHash.toString()]);
}

// Python's zipfile reads the archive (an implementation other than ours):
// its members as a JSON object of base64 texts.
const readZip = `
import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))`;

test('the ZIP and the PNG downloads hold the library\'s pixels', async () => {
  const {page, errors} = await openDemo();
  const good = fixtures.examples;
  const pngName = (file) => basename(file).replace(/\.pic$/, '.png');
  await page.setInputFiles('#files', [...good, fixtures.bad]);
  await waitRead(page, good.length + 1);
  const [zip] = await Promise.all([page.waitForEvent('download'), page.click('#zip')]);
  assert.equal(zip.suggestedFilename(), 'pictures.zip');
  const listed = JSON.parse(execFileSync('python3', ['-c', readZip, await zip.path()]));
  assert.deepEqual(Object.keys(listed).sort(), good.map(pngName).sort());
  for (const file of good)
    assert.equal(
        await pngHash(page, Buffer.from(listed[pngName(file)], 'base64')), nativeHash(file),
        basename(file));

  const hills = good.find((f) => f.endsWith('hills.pic'));
  await page.locator('.tile', {has: page.locator('.name', {hasText: 'hills.pic'})})
      .locator('.thumb')
      .click();
  await page.waitForFunction(() => document.getElementById('view').open);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#png')]);
  assert.equal(download.suggestedFilename(), 'hills.png');
  const png = readFileSync(await download.path());
  assert.equal(await pngHash(page, png), nativeHash(hills));
  assert.ok(png.includes('iTXtComment\0\0\0\0\0/MM/:Hills at dusk, in flat colours'), 'comment');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a dropped folder shows every picture under its path', async () => {
  const {page, errors} = await openDemo();
  const folder = join(mkdtempSync(join(tmpdir(), 'tavlo-web-folder-')), 'archive');
  mkdirSync(join(folder, 'inner'), {recursive: true});
  for (const file of fixtures.examples) copyFileSync(file, join(folder, basename(file)));
  copyFileSync(fixtures.sjis, join(folder, 'inner', 'sjis.pic'));
  copyFileSync(fixtures.bad, join(folder, 'inner', 'notes.txt'));
  await drop(page, [folder]);
  await waitRead(page, fixtures.examples.length + 2);
  const names = await page.$$eval('.tile .name', (all) => all.map((n) => n.textContent));
  assert.deepEqual(names, [
    ...fixtures.examples.map((f) => `archive/${basename(f)}`), 'archive/inner/notes.txt',
    'archive/inner/sjis.pic'
  ].sort((a, b) => a.localeCompare(b)));
  assert.equal(await page.locator('.tile canvas').count(), fixtures.examples.length + 1);
  assert.equal(await viewHash(page, 'archive/inner/sjis.pic'), nativeHash(fixtures.sjis));
  assert.deepEqual(errors, []);
  await page.screenshot({path: join(fixtures.dir, 'folder.png'), fullPage: true});
  console.log(`screenshot: ${join(fixtures.dir, 'folder.png')}`);
  await page.close();
});

test(
    'a folder chosen on the page, larger than one read of a folder gives, shows in full',
    async () => {
      const {page, errors} = await openDemo();
      const folder = join(mkdtempSync(join(tmpdir(), 'tavlo-web-many-')), 'many');
      mkdirSync(folder);
      const wheel = fixtures.examples.find((f) => f.endsWith('wheel.pic'));
      const count = 250;
      for (let i = 0; i < count; ++i) copyFileSync(wheel, join(folder, `wheel-${i}.pic`));
      await page.setInputFiles('#folder', folder);
      await waitRead(page, count);
      assert.equal(await page.locator('.tile canvas').count(), count);
      await page.close();
      // Dropped, the folder is read in batches (of 100 in Chromium).
      const dropped = await openDemo();
      await drop(dropped.page, [folder]);
      await waitRead(dropped.page, count);
      assert.equal(await dropped.page.locator('.tile canvas').count(), count);
      assert.deepEqual([...errors, ...dropped.errors], []);
      await dropped.page.close();
    });

test(
    '<pic-image> in another page: two pictures, a file that is no picture and a missing one',
    async () => {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`${server.url}/test/element.html`);
      const results = await (await page.waitForFunction(() => window.results)).jsonValue();
      assert.deepEqual(
          results.map((r) => [r.id, r.event]),
          [['hills', 'load'], ['plasma', 'load'], ['bad', 'error'], ['missing', 'error']]);
      for (const [id, file] of [
               ['hills', 'examples/hills.pic'], ['plasma', 'examples/plasma.pic']]) {
        const info = await page.$eval(`#${id}`, (e) => ({
                                                  width: e.naturalWidth,
                                                  height: e.naturalHeight,
                                                  complete: e.complete,
                                                  role: e.getAttribute('role'),
                                                  label: e.getAttribute('aria-label'),
                                                  message: e.message
                                                }));
        assert.equal(info.complete, true);
        assert.equal(info.role, 'img');
        assert.equal(info.label, `the ${id} picture`);
        const hash = await page.evaluate(
            ([id, hashSource]) => new Function(`return ${hashSource}`)()(
                document.getElementById(id).shadowRoot.querySelector('canvas')),
            [id, canvasHash.toString()]);
        assert.equal(hash, nativeHash(join(fixtures.dir, file)), id);
        // Drawn at the pixel aspect: a 4:3 pixel widens the picture by 4/3.
        const [x, y] = nativeInfo(join(fixtures.dir, file)).aspect.split(':').map(Number);
        const shown = await page.$eval(
            `#${id}`, (e) => e.shadowRoot.querySelector('canvas').getBoundingClientRect().toJSON());
        assert.deepEqual(
            [Math.round(shown.width), Math.round(shown.height)],
            [
              Math.round((info.width * Math.max(x, y)) / y),
              Math.round((info.height * Math.max(x, y)) / x)
            ],
            id);
      }
      assert.equal(await page.$eval('#plasma', (e) => `${e.aspect.x}:${e.aspect.y}`), '4:3');
      assert.equal(await page.$eval('#hills', (e) => e.message), 'Hills at dusk, in flat colours');
      const bad = await page.$eval(
          '#bad',
          (e) =>
              [e.error, e.shadowRoot.querySelector('[part=error]').textContent,
               e.getAttribute('aria-label')]);
      const expected = nativeDecode(fixtures.bad).error;
      assert.deepEqual(bad, [expected, expected, `not a picture (${expected})`]);
      assert.match(await page.$eval('#missing', (e) => e.error), /^404/);
      assert.deepEqual(errors, []);
      await page.close();
    });
