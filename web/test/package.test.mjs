// The npm package as a project installs it: npm pack's tarball, unpacked
// into node_modules, imported by name.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {test} from 'node:test';

import {root, webBuild} from './fixtures.mjs';

test('npm pack makes a package that imports by name and decodes', () => {
  const project = mkdtempSync(join(tmpdir(), 'tavlo-web-package-'));
  const [packed] =
      JSON.parse(execFileSync('npm', ['pack', webBuild, '--json', '--pack-destination', project], {
                   cwd: project
                 }).toString());
  const files = packed.files.map((f) => f.path).sort();
  for (const needed
           of ['package.json', 'tavlo-pic.mjs', 'tavlo-pic.wasm', 'tavlo-pic.d.ts', 'pic-image.js',
               'pic-image.d.ts', 'pic-worker.js', 'README.md'])
    assert.ok(files.includes(needed), needed);
  const installed = join(project, 'node_modules/tavlo-pic');
  mkdirSync(installed, {recursive: true});
  execFileSync(
      'tar', ['xzf', join(project, packed.filename), '-C', installed, '--strip-components=1']);
  writeFileSync(join(project, 'use.mjs'), `
    import { readFileSync } from 'node:fs';
    import { decode } from 'tavlo-pic';
    const picture = decode(readFileSync(process.argv[2]));
    console.log(JSON.stringify({ width: picture.width, height: picture.height, message: picture.message }));`);
  const out = execFileSync('node', ['use.mjs', join(root, 'examples/hills.pic')], {cwd: project});
  assert.deepEqual(
      JSON.parse(out), {width: 640, height: 480, message: 'Hills at dusk, in flat colours'});
  const manifest = JSON.parse(readFileSync(join(installed, 'package.json')));
  assert.equal(manifest.exports['.'].types, './tavlo-pic.d.ts');
});
