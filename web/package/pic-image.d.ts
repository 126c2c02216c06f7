/** <pic-image src alt>: fetches a PIC picture, decodes it in a worker and draws it. */
export declare class PicImage extends HTMLElement {
  src: string;
  alt: string;
  readonly complete: boolean;
  readonly naturalWidth: number;
  readonly naturalHeight: number;
  readonly aspect: {x: number; y: number}|null;
  readonly comment: string;
  readonly message: string;
  /** The library's message (or the fetch's) when the picture cannot be shown, else null. */
  readonly error: string|null;
}

declare global {
  interface HTMLElementTagNameMap {
    'pic-image': PicImage;
  }
}
