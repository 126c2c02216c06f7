// The module's JavaScript side, inside emscripten's factory (where HEAPU8
// and the others are always the current views, taken again when memory
// grows): decode and info over the C side in pic_web.c. Every call copies
// its result out of the module's memory.
// (Plain ES2017: emscripten 3.1.6 minifies this part with an older parser.)

// web_picture's slots, in order.
const Slot = {
  error: 0,
  width: 1,
  height: 2,
  depth: 3,
  type: 4,
  xPosition: 5,
  aspectX: 6,
  aspectY: 7,
  comment: 8,
  commentLength: 9,
  message: 10,
  messageLength: 11,
  hasMm: 12,
  xssCount: 13,
  paletteSize: 14,
  palette: 15,
  pixels: 16,
  pixelsSize: 17,
  rowsDone: 18,
  partial: 19,
};

// Limits that fit a browser tab: 32 Mi pixels is 128 MiB of RGBA.
const defaultLimits = Object.freeze({maxWidth: 65535, maxHeight: 65535, maxPixels: 1 << 25});

// The library's tavlo_pic_format codes, and the array type of each.
const formats = {
  rgb: 1,
  grb555: 2,
  rgba: 3,
  index8: 5
};
const arrays = {
  rgb: Uint8Array,
  grb555: Uint16Array,
  rgba: Uint8ClampedArray,
  index8: Uint8Array
};

const utf8 = new TextDecoder();
const shiftJis = new TextDecoder('shift_jis');

function cString(address) {
  const heap = HEAPU8;
  let end = address;
  while (heap[end]) ++end;
  return utf8.decode(heap.subarray(address, end));
}

function libraryError(code) {
  const error = new Error(cString(_tavlo_pic_strerror(code)));
  error.code = code;
  return error;
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (ArrayBuffer.isView(bytes))
    return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  throw new TypeError('tavlo-pic: bytes must be an ArrayBuffer or a typed array');
}

// Runs use(picture, slots) on an opened picture and closes it after.
function withPicture(bytes, limits, use) {
  const data = asBytes(bytes);
  const l = Object.assign({}, defaultLimits, limits);
  const copy = _malloc(Math.max(data.length, 1));
  if (!copy) throw libraryError(9);
  HEAPU8.set(data, copy);
  const picture = _web_open(copy, data.length, l.maxWidth, l.maxHeight, l.maxPixels);
  if (!picture) throw libraryError(9);
  try {
    const slot = (name) => HEAPU32[(picture >>> 2) + Slot[name]];
    if (slot('error')) throw libraryError(slot('error'));
    return use(picture, slot);
  } finally {
    _web_close(picture);
  }
}

function bytesAt(address, length) {
  return HEAPU8.slice(address, address + length);
}

function facts(slot) {
  const comment = bytesAt(slot('comment'), slot('commentLength'));
  const paletteSize = slot('paletteSize');
  const palette = slot('palette') >>> 1;
  return {
    width: slot('width'),
    height: slot('height'),
    depth: slot('depth'),
    type: slot('type'),
    mode: slot('type') >> 8,
    id: slot('type') & 0xff,
    xPosition: slot('xPosition'),
    aspect: {x: slot('aspectX'), y: slot('aspectY')},
    comment: shiftJis.decode(comment),
    commentBytes: comment,
    message: shiftJis.decode(bytesAt(slot('message'), slot('messageLength'))),
    hasMm: slot('hasMm') !== 0,
    xssCount: slot('xssCount'),
    palette: paletteSize ? HEAPU16.slice(palette, palette + paletteSize) : null,
  };
}

function info(bytes, options = {}) {
  return withPicture(bytes, options.limits, (_, slot) => facts(slot));
}

// options.partial: a file cut short past its header gives its picture, the
// rows below partialRows cleared, and the library's message as error.
// options.into: an array of the format's type to decode into, pixels then
// being a view of its start. Reused from one picture to the next, it saves
// what a new array's memory costs (most of a copy's time, its page faults).
function decode(bytes, options = {}) {
  const format = options.format || 'rgba';
  if (!(format in formats)) throw new TypeError(`tavlo-pic: unknown format "${format}"`);
  return withPicture(bytes, options.limits, (picture, slot) => {
    const status = _web_decode(picture, formats[format]);
    if (status && !(options.partial && slot('partial'))) throw libraryError(status);
    const result = facts(slot);
    const size = slot('pixelsSize');
    const type = arrays[format];
    const into = options.into;
    if (into && !(into instanceof type && into.byteLength >= size))
      throw new TypeError(`tavlo-pic: into must be a ${type.name} of at least ${size} bytes`);
    const pixels = into ? into.subarray(0, size / type.BYTES_PER_ELEMENT) :
                          new type(size / type.BYTES_PER_ELEMENT);
    new Uint8Array(pixels.buffer, pixels.byteOffset, size)
        .set(HEAPU8.subarray(slot('pixels'), slot('pixels') + size));
    result.format = format;
    result.pixels = pixels;
    result.partialRows = status ? slot('rowsDone') : null;
    if (status) result.error = libraryError(status).message;
    return result;
  });
}

Module['defaultLimits'] = defaultLimits;
Module['info'] = info;
Module['decode'] = decode;
Module['libraryVersion'] = () => cString(_tavlo_pic_version_string());
