/** Limits checked against the header before anything is decoded. */
export interface Limits {
  maxWidth?: number;
  maxHeight?: number;
  maxPixels?: number;
}

export declare const defaultLimits: Readonly<Required<Limits>>;

export type Format = 'rgba'|'rgb'|'grb555'|'index8';

/** The decoder library's version, such as "1.1.0". */
export declare const version: string;

/** The header's facts. */
export interface PictureInfo {
  width: number;
  height: number;
  /** Bits per pixel. */
  depth: number;
  /** The type word: mode in the high byte, ID in the low. */
  type: number;
  mode: number;
  id: number;
  /** ID 15 pictures: the horizontal position on screen (else 0). */
  xPosition: number;
  /** The pixel's width to its height (1:1 square, 4:3 wide). */
  aspect: {x: number; y: number};
  /** The comment, decoded from Shift-JIS. */
  comment: string;
  commentBytes: Uint8Array;
  /** The author message, decoded from Shift-JIS. */
  message: string;
  /** The comment begins "/MM/". */
  hasMm: boolean;
  xssCount: number;
  /** Palette pictures: 15-bit colours, green 14-10, red 9-5, blue 4-0; else null. */
  palette: Uint16Array|null;
}

export interface Picture extends PictureInfo {
  format: Format;
  /**
   * Rows top first: RGBA (alpha 255), RGB, one 15-bit GRB word a pixel, or
   * one palette index a pixel.
   */
  pixels: Uint8ClampedArray|Uint8Array|Uint16Array;
  /**
   * With options.partial, for a file cut short: the rows that hold pixels (the rest are cleared);
   * else null.
   */
  partialRows: number|null;
  /** With options.partial, for a file cut short: the library's message. */
  error?: string;
}

/** Thrown for a file that cannot be decoded: the message is the library's. */
export interface PicError extends Error {
  code: number;
}

export interface Options {
  limits?: Limits;
}

export interface DecodeOptions extends Options {
  format?: Format;
  /** Give the rows a file cut short past its header holds, instead of throwing. */
  partial?: boolean;
  /** An array of the format's type to decode into; pixels is then a view of its start. */
  into?: Uint8ClampedArray|Uint8Array|Uint16Array;
}

export interface RgbaPicture extends Picture {
  pixels: Uint8ClampedArray;
}
export interface BytePicture extends Picture {
  pixels: Uint8Array;
}
export interface WordPicture extends Picture {
  pixels: Uint16Array;
}

type Bytes = ArrayBuffer|ArrayBufferView;
export declare function info(bytes: Bytes, options?: Options): PictureInfo;
export declare function decode(
    bytes: Bytes, options?: DecodeOptions&{format?: 'rgba'}): RgbaPicture;
export declare function decode(
    bytes: Bytes, options: DecodeOptions&{format: 'rgb' | 'index8'}): BytePicture;
export declare function decode(
    bytes: Bytes, options: DecodeOptions&{format: 'grb555'}): WordPicture;
