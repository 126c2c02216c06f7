// A lossless PNG of a decoded picture: 8-bit RGB rows with the Sub filter,
// an sBIT chunk (each channel holds 5 bits widened to 8), the pixel aspect
// in pHYs, and the comment as UTF-8 iTXt text. Deflate is the platform's
// CompressionStream, in browsers and in Node alike.

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

export function crc32(bytes, crc = 0) {
  crc = ~crc;
  for (let i = 0; i < bytes.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

function words(...values) {
  const out = new Uint8Array(4 * values.length);
  values.forEach((v, i) => new DataView(out.buffer).setUint32(4 * i, v));
  return out;
}

// Sub-filtered RGB rows from RGBA pixels.
function filteredRows(width, height, rgba) {
  const stride = 1 + 3 * width;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const row = y * stride;
    out[row] = 1;
    for (let x = 0; x < width; ++x) {
      const from = 4 * (y * width + x);
      const to = row + 1 + 3 * x;
      for (let c = 0; c < 3; ++c) out[to + c] = rgba[from + c] - (x ? rgba[from + c - 4] : 0);
    }
  }
  return out;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// picture: decode()'s result in RGBA. Returns the PNG file's bytes.
export async function encodePng(picture) {
  const {width, height, pixels, aspect, comment} = picture;
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  const parts = [
    new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('sBIT', new Uint8Array([5, 5, 5])),
    // Pixels per unit across and down: a 4:3 pixel is 3 across for 4 down.
    chunk('pHYs', new Uint8Array([...words(aspect.y, aspect.x), 0])),
  ];
  if (comment) {
    const keyword = new TextEncoder().encode('Comment\0\0\0\0\0');
    parts.push(chunk('iTXt', new Uint8Array([...keyword, ...new TextEncoder().encode(comment)])));
  }
  parts.push(chunk('IDAT', await deflate(filteredRows(width, height, pixels))));
  parts.push(chunk('IEND', new Uint8Array(0)));
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}
