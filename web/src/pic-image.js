// <pic-image src="picture.pic" alt="...">: a PIC picture on a web page, in
// the manner of <img>. It fetches src, decodes it in a worker, and draws it
// into a canvas in its open shadow root at the picture's pixel aspect; a
// file that cannot be shown gets the library's message in its place.
// Properties: src, alt, complete, naturalWidth, naturalHeight, aspect,
// comment, message, error. Events: load, error.
import {drawPicture} from './draw.js';
import {WorkerPool} from './worker-pool.js';

let pool;

const style = `
:host { display: inline-block; }
canvas { display: block; max-width: 100%; height: auto; }
.error { display: inline-block; padding: 0.5em; border: 1px dashed currentColor; font: 0.9em sans-serif; }
[hidden] { display: none; }`;

export class PicImage extends HTMLElement {
  static observedAttributes = ['src', 'alt'];

  #canvas;
  #text;
  #generation = 0;
  #picture = null;
  #complete = true;
  #error = null;

  constructor() {
    super();
    const root = this.attachShadow({mode: 'open'});
    root.innerHTML = `<style>${
        style}</style><canvas part="canvas" hidden></canvas><span part="error" class="error" hidden></span>`;
    this.#canvas = root.querySelector('canvas');
    this.#text = root.querySelector('span');
  }

  connectedCallback() {
    if (!this.hasAttribute('role')) this.setAttribute('role', 'img');
    this.#label();
  }

  attributeChangedCallback(name) {
    if (name === 'alt')
      this.#label();
    else
      this.#load();
  }

  get src() {
    return this.getAttribute('src') ?? '';
  }
  set src(value) {
    this.setAttribute('src', value);
  }
  get alt() {
    return this.getAttribute('alt') ?? '';
  }
  set alt(value) {
    this.setAttribute('alt', value);
  }
  get naturalWidth() {
    return this.#picture?.width ?? 0;
  }
  get naturalHeight() {
    return this.#picture?.height ?? 0;
  }
  get aspect() {
    return this.#picture?.aspect ?? null;
  }
  get comment() {
    return this.#picture?.comment ?? '';
  }
  get message() {
    return this.#picture?.message ?? '';
  }
  get complete() {
    return this.#complete;
  }
  // The library's message (or the fetch's) when the picture cannot be shown.
  get error() {
    return this.#error;
  }

  #label() {
    const label = this.#error ? `${this.alt} (${this.#error})`.trim() : this.alt;
    this.setAttribute('aria-label', label);
  }

  async #load() {
    const generation = ++this.#generation;
    this.#complete = false;
    this.#error = null;
    this.#picture = null;
    const src = this.src;
    try {
      if (!src) throw new Error('no src');
      const response = await fetch(new URL(src, document.baseURI));
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
      pool ??= new WorkerPool();
      const picture = await pool.run({bytes: await response.arrayBuffer(), want: 'picture'});
      if (generation !== this.#generation) return;
      this.#draw(picture);
      this.#picture = picture;
      this.#complete = true;
      this.#label();
      this.dispatchEvent(new Event('load'));
    } catch (error) {
      if (generation !== this.#generation) return;
      this.#complete = true;
      this.#error = error.message;
      this.#canvas.hidden = true;
      this.#text.hidden = false;
      this.#text.textContent = error.message;
      this.#label();
      this.dispatchEvent(new Event('error'));
    }
  }

  #draw(picture) {
    drawPicture(this.#canvas, picture);
    delete picture.pixels;
    this.#canvas.hidden = false;
    this.#text.hidden = true;
  }
}

customElements.define('pic-image', PicImage);
