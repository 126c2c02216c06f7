// A ZIP archive of files stored as they are (PNGs gain nothing from a
// second deflate): local headers, the central directory, its end record.
// UTF-8 names; no ZIP64, so at most 65535 files and 4 GiB.
import {crc32} from './png.js';

function record(fields) {
  const out = new Uint8Array(fields.reduce((n, [size]) => n + size, 0));
  const view = new DataView(out.buffer);
  let at = 0;
  for (const [size, value] of fields) {
    if (size === 2)
      view.setUint16(at, value, true);
    else if (size === 4)
      view.setUint32(at, value, true);
    else
      out.set(value, at);
    at += size === 2 || size === 4 ? size : value.length;
  }
  return out;
}

// files: [{ name, bytes }]. Returns a Blob of type application/zip.
export function makeZip(files, date = new Date()) {
  if (files.length > 0xffff) throw new RangeError('zip: more than 65535 files');
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const {name, bytes} of files) {
    const nameBytes = new TextEncoder().encode(name);
    const crc = crc32(bytes);
    const common = [
      [2, 20], [2, 0x800], [2, 0], [2, time], [2, day], [4, crc], [4, bytes.length],
      [4, bytes.length], [2, nameBytes.length], [2, 0]
    ];
    const local = record([[4, 0x04034b50], ...common, [nameBytes.length, nameBytes]]);
    central.push(record([
      [4, 0x02014b50], [2, 20], ...common, [2, 0], [2, 0], [2, 0], [4, 0], [4, offset],
      [nameBytes.length, nameBytes]
    ]));
    parts.push(local, bytes);
    offset += local.length + bytes.length;
    if (offset > 0xffffffff) throw new RangeError('zip: over 4 GiB');
  }
  const size = central.reduce((n, c) => n + c.length, 0);
  const end = record([
    [4, 0x06054b50], [2, 0], [2, 0], [2, files.length], [2, files.length], [4, size], [4, offset],
    [2, 0]
  ]);
  return new Blob([...parts, ...central, end], {type: 'application/zip'});
}
