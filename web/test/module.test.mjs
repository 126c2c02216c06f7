// The WebAssembly module in Node against the native library: pixels, facts
// and errors for every example and every header form the encoder writes.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { test } from 'node:test';

import { makeFixtures, nativeDecode, nativeInfo, rgbOf, shiftJisText, webBuild } from './fixtures.mjs';

const { decode, info } = await import(join(webBuild, 'tavlo-pic.mjs'));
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
      assert.ok(Buffer.from(decode(bytes, { format: 'rgb' }).pixels).equals(native.rgb), 'RGB pixels');
      assert.deepEqual(
        { depth: picture.depth, type: picture.type, mode: picture.mode, id: picture.id,
          position: picture.xPosition, comment: picture.comment, message: picture.message },
        { depth: facts.depth, type: facts.type, mode: facts.mode, id: facts.id,
          position: facts.position, comment: facts.comment, message: facts.message });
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
  assert.equal(info(readFileSync(fixtures.examples.find((f) => f.endsWith('gradient.pic')))).palette, null);
});

test('GRB555 words widen to the RGB8 pixels', () => {
  const bytes = readFileSync(fixtures.examples.find((f) => f.endsWith('gradient.pic')));
  const words = decode(bytes, { format: 'grb555' }).pixels;
  const rgb = decode(bytes, { format: 'rgb' }).pixels;
  const widen = (v) => (v << 3) | (v >> 2);
  for (let i = 0; i < words.length; i += 97) {
    const w = words[i];
    assert.deepEqual([...rgb.subarray(3 * i, 3 * i + 3)], [widen((w >> 5) & 31), widen(w >> 10), widen(w & 31)]);
  }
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
    assert.throws(() => decode(readFileSync(file)), (e) => e instanceof Error && e.message === expected);
  }
  assert.throws(() => info(new Uint8Array(0)), { message: nativeDecode('/dev/null').error });
});

test('limits refuse a picture over them before decoding', () => {
  const bytes = readFileSync(fixtures.examples.find((f) => f.endsWith('hills.pic')));
  assert.throws(() => decode(bytes, { limits: { maxWidth: 639 } }), { code: 8 });
  assert.throws(() => decode(bytes, { limits: { maxPixels: 640 * 480 - 1 } }), { code: 8 });
  assert.equal(decode(bytes, { limits: { maxPixels: 640 * 480 } }).width, 640);
});

test('wrong arguments are a TypeError', () => {
  assert.throws(() => decode('PIC'), TypeError);
  assert.throws(() => decode(new Uint8Array(4), { format: 'cmyk' }), TypeError);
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
