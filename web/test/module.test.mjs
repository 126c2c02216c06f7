// The WebAssembly module in Node against the native library: pixels, facts
// and errors for every example and every header form the encoder writes.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {basename, join} from 'node:path';
import {test} from 'node:test';

import {makeFixtures, nativeDecode, nativeInfo, rgbOf, shiftJisText, webBuild} from './fixtures.mjs';

const {decode, info} = await import(join(webBuild, 'tavlo-pic.mjs'));
const fixtures = makeFixtures();

test('every example and header form decodes to the native pixels and facts', async (t) => {
  for (const file of [...fixtures.examples, ...fixtures.forms, fixtures.sjis]) {
    await t.test(basename(file), () => {
      const bytes = readFileSync(file);
      const native = nativeDecode(file);
      const facts = nativeInfo(file);
      const picture = decode(bytes);
      assert.equal(picture.width, facts.width);
      assert.equal(picture.height, facts.height);
      assert.equal(picture.pixels.length, picture.width * picture.height * 4);
      assert.ok(rgbOf(picture.pixels).equals(native.rgb), 'RGBA pixels');
      assert.ok(
          Buffer.from(decode(bytes, {format: 'rgb'}).pixels).equals(native.rgb), 'RGB pixels');
      assert.deepEqual(
          {
            depth: picture.depth,
            type: picture.type,
            mode: picture.mode,
            id: picture.id,
            position: picture.xPosition,
            comment: picture.comment,
            message: picture.message,
            aspect: `${picture.aspect.x}:${picture.aspect.y}`
          },
          {
            depth: facts.depth,
            type: facts.type,
            mode: facts.mode,
            id: facts.id,
            position: facts.position,
            comment: facts.comment,
            message: facts.message,
            aspect: facts.aspect
          });
      assert.equal(picture.partialRows, null);
      const header = info(bytes);
      assert.equal(header.pixels, undefined);
      assert.equal(header.comment, picture.comment);
      assert.equal(header.palette === null, picture.palette === null);
    });
  }
});

test('palette pictures give their 15-bit palette, direct-colour ones none', () => {
  const plasma = info(readFileSync(fixtures.examples.find((f) => f.endsWith('plasma.pic'))));
  assert.equal(plasma.palette.length, 256);
  assert.ok(plasma.palette.every((c) => c < 0x8000));
  assert.equal(
      info(readFileSync(fixtures.examples.find((f) => f.endsWith('gradient.pic')))).palette, null);
});

test('GRB555 words and palette indexes give the RGB8 pixels', () => {
  const widen = (v) => (v << 3) | (v >> 2);
  const grb = (w) => [widen((w >> 5) & 31), widen(w >> 10), widen(w & 31)];
  for (const [name, format, colour] of [
           ['gradient.pic', 'grb555', (words, i) => grb(words[i])],
           ['plasma.pic', 'index8', (indexes, i, palette) => grb(palette[indexes[i]])],
  ]) {
    const bytes = readFileSync(fixtures.examples.find((f) => f.endsWith(name)));
    const picture = decode(bytes, {format});
    const rgb = decode(bytes, {format: 'rgb'}).pixels;
    assert.equal(picture.pixels.length, picture.width * picture.height, name);
    for (let i = 0; i < picture.pixels.length; ++i)
      if (String(colour(picture.pixels, i, picture.palette)) !==
          String(rgb.subarray(3 * i, 3 * i + 3)))
        assert.fail(`${name}: pixel ${i}`);
  }
  assert.throws(
      () => decode(
          readFileSync(fixtures.examples.find((f) => f.endsWith('gradient.pic'))),
          {format: 'index8'}),
      {code: 12});
});

test('a Shift-JIS comment comes out as its text', () => {
  const picture = info(readFileSync(fixtures.sjis));
  assert.equal(picture.comment, `/MM/:${shiftJisText}`);
  assert.equal(picture.message, shiftJisText);
  assert.equal(picture.commentBytes.length, 5 + 6 + 3);
});

test('bad files throw an Error with the library message', () => {
  for (const file of [fixtures.bad, fixtures.truncated]) {
    const expected = nativeDecode(file).error;
    assert.ok(expected);
    assert.throws(
        () => decode(readFileSync(file)), (e) => e instanceof Error && e.message === expected);
  }
  assert.throws(() => info(new Uint8Array(0)), {message: nativeDecode('/dev/null').error});
});

test('a file cut short gives the rows it holds when asked to', () => {
  const native = nativeDecode(fixtures.truncated);
  assert.ok(native.rows > 0 && native.rows < 480, `native rows ${native.rows}`);
  const picture = decode(readFileSync(fixtures.truncated), {partial: true});
  assert.equal(picture.partialRows, native.rows);
  assert.equal(picture.error, native.error);
  assert.ok(rgbOf(picture.pixels).equals(native.rgb));
  // A file that ends inside its header has no picture to give.
  assert.throws(
      () => decode(readFileSync(fixtures.truncated).subarray(0, 8), {partial: true}), {code: 6});
});

// "PIC", an empty comment, then type 0, 15 bits, width and height 65535.
const hugeHeader =
    new Uint8Array([0x50, 0x49, 0x43, 0x1a, 0, 0, 0, 0, 15, 0xff, 0xff, 0xff, 0xff, 0, 0]);

test('limits refuse a picture over them before decoding', () => {
  assert.throws(() => info(hugeHeader), {code: 8});
  // Over 4 GiB of pixels: a size that 32-bit WebAssembly cannot hold.
  const unlimited = {maxPixels: 2 ** 32 - 1};
  assert.equal(info(hugeHeader, {limits: unlimited}).width, 65535);
  assert.throws(() => decode(hugeHeader, {limits: unlimited}), {code: 8});
  const bytes = readFileSync(fixtures.examples.find((f) => f.endsWith('hills.pic')));
  assert.throws(() => decode(bytes, {limits: {maxWidth: 639}}), {code: 8});
  assert.throws(() => decode(bytes, {limits: {maxPixels: 640 * 480 - 1}}), {code: 8});
  assert.equal(decode(bytes, {limits: {maxPixels: 640 * 480}}).width, 640);
});

test('a picture decodes into the array given, reused or not', () => {
  const hills = readFileSync(fixtures.examples.find((f) => f.endsWith('hills.pic')));
  const wheel = readFileSync(fixtures.examples.find((f) => f.endsWith('wheel.pic')));
  const into = new Uint8ClampedArray(640 * 480 * 4 + 8);
  const first = decode(hills, {into});
  assert.equal(first.pixels.buffer, into.buffer);
  assert.deepEqual(first.pixels, decode(hills).pixels);
  assert.deepEqual(decode(wheel, {into}).pixels, decode(wheel).pixels);
  const words = new Uint16Array(320 * 240);
  assert.deepEqual(decode(wheel, {format: 'grb555', into: words}).pixels,
                   decode(wheel, {format: 'grb555'}).pixels);
  assert.throws(() => decode(hills, {into: new Uint8ClampedArray(640 * 480 * 4 - 1)}), TypeError);
  assert.throws(() => decode(wheel, {into: words}), TypeError);
});

test('wrong arguments are a TypeError', () => {
  assert.throws(() => decode('PIC'), TypeError);
  assert.throws(() => decode(new Uint8Array(4), {format: 'cmyk'}), TypeError);
});

test('the module takes every kind of byte view', () => {
  const bytes = readFileSync(fixtures.examples.find((f) => f.endsWith('wheel.pic')));
  const inner = new Uint8Array(bytes.length + 8);
  inner.set(bytes, 8);
  const expected = decode(bytes).pixels;
  assert.deepEqual(decode(inner.subarray(8)).pixels, expected);
  assert.deepEqual(decode(inner.buffer.slice(8)).pixels, expected);
  assert.deepEqual(decode(new DataView(inner.buffer, 8)).pixels, expected);
});
