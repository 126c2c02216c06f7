import { launch, serve } from '../test/browser.mjs';
const s = await serve('/work/wt/web/build/web/bench');
const b = await launch();
const p = await b.newPage();
await p.goto(s.url + '/bench/bench.html');
await p.waitForFunction(() => window.ready);
await p.evaluate(async () => {
  const m = await import('/fixtures/prof/tavlo-pic.mjs');
  window.pic = new Uint8Array(await (await fetch('/fixtures/Aqua.pic')).arrayBuffer());
  window.m = m;
  for (let i = 0; i < 30; i++) m.decode(window.pic);
});
const cdp = await p.context().newCDPSession(p);
await cdp.send('Profiler.enable');
await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
await cdp.send('Profiler.start');
const t = await p.evaluate(() => { const s = performance.now(); for (let i = 0; i < 300; i++) window.m.decode(window.pic); return (performance.now() - s) / 300; });
const { profile } = await cdp.send('Profiler.stop');
const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
const self = new Map();
for (const id of profile.samples) { const f = nodes.get(id).callFrame.functionName || '(anon)'; self.set(f, (self.get(f) ?? 0) + 1); }
const tot = profile.samples.length;
console.log('ms/decode', t.toFixed(2));
for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log((100 * v / tot).toFixed(1) + '%', k);
await b.close(); s.close();
