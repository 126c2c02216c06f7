/** Limits checked against the header before anything is decoded. */
export interface Limits {
  maxWidth?: number;
  maxHeight?: number;
  maxPixels?: number;
}

export declare const defaultLimits: Readonly<Required<Limits>>;

export type Format = 'rgba' | 'rgb' | 'grb555';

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
  aspect: { x: number; y: number };
  /** The comment, decoded from Shift-JIS. */
  comment: string;
  commentBytes: Uint8Array;
  /** The author message, decoded from Shift-JIS. */
  message: string;
  /** The comment begins "/MM/". */
  hasMm: boolean;
  xssCount: number;
  /** Palette pictures: 15-bit colours, green 14-10, red 9-5, blue 4-0; else null. */
  palette: Uint16Array | null;
}

export interface Picture extends PictureInfo {
  format: Format;
  /** Rows top first: RGBA (alpha 255), RGB, or one 15-bit GRB word a pixel. */
  pixels: Uint8ClampedArray | Uint8Array | Uint16Array;
  /** Rows that hold pixels when the file was cut short, else null. */
  partialRows: number | null;
}

/** Thrown for a file that cannot be decoded: the message is the library's. */
export interface PicError extends Error {
  code: number;
}

export interface Options {
  limits?: Limits;
}

export declare function info(bytes: ArrayBuffer | ArrayBufferView, options?: Options): PictureInfo;
export declare function decode(
  bytes: ArrayBuffer | ArrayBufferView,
  options?: Options & { format?: 'rgba' },
): Picture & { pixels: Uint8ClampedArray };
export declare function decode(
  bytes: ArrayBuffer | ArrayBufferView,
  options: Options & { format: 'rgb' },
): Picture & { pixels: Uint8Array };
export declare function decode(
  bytes: ArrayBuffer | ArrayBufferView,
  options: Options & { format: 'grb555' },
): Picture & { pixels: Uint16Array };
