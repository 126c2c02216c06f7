// Pictures for the web tests and the native library's answers for them:
// the examples, one picture in every header form tavlo-encode writes, a
// Shift-JIS comment, a file that is not a picture and a truncated one.
import {execFileSync, spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

export const root = new URL('../../', import.meta.url).pathname;
export const webBuild = join(root, 'build/web');
// The native build whose library and tools the tests compare with.
export const nativeBuild = resolve(root, process.env.TAVLO_NATIVE_BUILD ?? 'build/ci');
const tool = (name) => join(nativeBuild, name);

// Every header form the encoder writes, from one drawn picture.
export const headerForms = {
  'depth1': ['--depth', '1'],
  'depth4': ['--depth', '4'],
  'depth8': ['--depth', '8'],
  'depth15': ['--depth', '15'],
  'depth16': ['--depth', '16'],
  'depth16-id1': ['--depth', '16', '--id', '1'],
  'depth16-id3': ['--depth', '16', '--id', '3'],
  'depth24': ['--depth', '24'],
  'mode5': ['--mode', '5'],
  'id15-palette': ['--id', '15', '--depth', '8', '--position', '64', '--component-bits', '8'],
  'id15-direct': ['--id', '15', '--position', '300'],
  'mm-xss': ['--comment', '/MM/XSS/:Wide pixels'],
  'long-comment': ['--comment', 'a comment longer than the stored part; '.repeat(5)],
};

// "Shift-JIS" in Japanese (シフトJIS), as its code page 932 bytes.
export const shiftJisText = 'シフトJIS';
const shiftJisBytes = '\\203\\126\\203\\164\\203\\147JIS';  // octal: sh's printf

function nativeRgbTool() {
  const out = join(webBuild, 'test/native_rgb');
  mkdirSync(join(webBuild, 'test'), {recursive: true});
  execFileSync('cc', [
    '-O2', '-I', join(root, 'include'), join(root, 'web/test/native_rgb.c'),
    join(nativeBuild, 'src/pic/libtavlo-pic.a'), '-lstdc++', '-o', out
  ]);
  return out;
}

let rgbTool;
// The native decode: { rgb }, or { error } with the library's message and,
// for a decode that failed past the header, { rows, rgb } of what it gave.
export function nativeDecode(file) {
  rgbTool ??= nativeRgbTool();
  const run = spawnSync(rgbTool, [file], {maxBuffer: 1 << 28});
  if (run.status === 0) return {rgb: run.stdout};
  if (run.status === 1) {
    const [error, rows] = run.stderr.toString().trim().split('\n');
    return rows ? {error, rows: Number(rows.slice(5)), rgb: run.stdout} : {error};
  }
  throw new Error(`${rgbTool} ${file}: status ${run.status}`);
}

// tavlo-convert's facts of a picture, as one JSON object.
export function nativeInfo(file) {
  return JSON.parse(spawnSync(tool('tavlo-convert'), ['--info', file]).stdout.toString());
}

function encode(png, pic, options) {
  execFileSync(tool('tavlo-encode'), [...options, png, pic]);
}

// Makes the pictures in a new folder: examples/ (the repo's examples),
// forms/ (one per header form), sjis.pic, bad.pic, truncated.pic.
export function makeFixtures() {
  const dir = mkdtempSync(join(tmpdir(), 'tavlo-web-'));
  const examples = join(dir, 'examples');
  mkdirSync(examples);
  for (const name of readdirSync(join(root, 'examples')).filter((n) => n.endsWith('.pic')))
    copyFileSync(join(root, 'examples', name), join(examples, name));
  const drawn = join(dir, 'drawn');
  execFileSync(tool('tavlo-make-examples'), [join(dir, 'drawn-pic'), drawn]);
  const forms = join(dir, 'forms');
  mkdirSync(forms);
  for (const [name, options] of Object.entries(headerForms))
    encode(join(drawn, 'plasma.png'), join(forms, `${name}.pic`), options);
  // The comment's bytes cannot pass through Node's (UTF-8) arguments.
  execFileSync('sh', [
    '-c', `"$0" --comment "$(printf '/MM/:${shiftJisBytes}')" "$1" "$2"`, tool('tavlo-encode'),
    join(drawn, 'hills.png'), join(dir, 'sjis.pic')
  ]);
  writeFileSync(join(dir, 'bad.pic'), 'not a picture at all\n');
  const hills = readFileSync(join(examples, 'gradient.pic'));
  writeFileSync(join(dir, 'truncated.pic'), hills.subarray(0, hills.length >> 1));
  return {
    dir,
    examples: readdirSync(examples).map((n) => join(examples, n)),
    forms: Object.keys(headerForms).map((n) => join(forms, `${n}.pic`)),
    sjis: join(dir, 'sjis.pic'),
    bad: join(dir, 'bad.pic'),
    truncated: join(dir, 'truncated.pic'),
  };
}

// RGBA pixels as RGB, to compare with the native RGB8 decode.
export function rgbOf(rgba) {
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}
