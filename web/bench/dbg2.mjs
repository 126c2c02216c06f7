import { launch, serve } from '../test/browser.mjs';
const s = await serve('/work/wt/web/build/web/bench');
const b = await launch();
const p = await b.newPage();
await p.goto(s.url + '/bench/bench.html');
console.log(await p.evaluate(() => {
  const mem = new Uint8Array(32 << 20); const n = 768 * 512 * 4;
  const med = (f) => { for (let i=0;i<20;i++) f(); const t=[]; for (let i=0;i<101;i++){const s=performance.now(); f(); t.push(performance.now()-s);} t.sort((a,b)=>a-b); return t[50].toFixed(3); };
  let keep = [];
  const out = [];
  out.push('new only ' + med(() => { keep.push(new Uint8Array(n)); if (keep.length > 50) keep = []; }));
  out.push('new+set ' + med(() => { const a = new Uint8Array(n); a.set(mem.subarray(1000, 1000 + n)); keep.push(a); if (keep.length > 50) keep = []; }));
  const r = new Uint8Array(n);
  out.push('set reuse ' + med(() => { r.set(mem.subarray(1000, 1000 + n)); }));
  out.push('slice ' + med(() => { keep.push(mem.slice(1000, 1000 + n)); if (keep.length > 50) keep = []; }));
  return out.join('\n');
}));
await b.close(); s.close();
