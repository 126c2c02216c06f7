// Headless Chromium (the system's, never one of playwright's) and a local
// server for build/web, the tests' pages and a folder of fixtures.
import {createReadStream, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join, normalize} from 'node:path';
import {chromium} from 'playwright-core';

import {root, webBuild} from './fixtures.mjs';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves / from build/web, /test/ from web/test and /fixtures/ from a folder.
export async function serve(fixtures) {
  const mounts = [
    ['/fixtures/', fixtures], ['/test/', join(root, 'web/test')],
    ['/bench/', join(root, 'web/bench')], ['/', webBuild]
  ];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const [prefix, dir] = mounts.find(([p]) => path.startsWith(p));
    const file = join(dir, normalize(path.slice(prefix.length)));
    if (!file.startsWith(dir) || !statSync(file, {throwIfNoEntry: false})?.isFile()) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, {'content-type': types[extname(file)] ?? 'application/octet-stream'});
    createReadStream(file).pipe(response);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {url: `http://127.0.0.1:${server.address().port}`, close: () => server.close()};
}

export function launch() {
  const args = [
    '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch(
      {executablePath: process.env.TAVLO_CHROMIUM ?? '/usr/bin/chromium', headless: true, args});
}
