// The page: files or folders dropped or chosen become a grid of thumbnails
// decoded by a few workers; a click shows one at its size with its facts;
// each downloads as a lossless PNG, or all as one ZIP.
import {drawPicture} from '../draw.js';
import {WorkerPool} from '../worker-pool.js';
import {makeZip} from '../zip.js';

const pool = new WorkerPool();
const thumbnailSize = 160;
const $ = (id) => document.getElementById(id);
// Every file shown: { path, file, tile, picture (its facts) or error }.
const entries = [];
let decoded = 0;
let failed = 0;

function progress() {
  $('status').hidden = false;
  $('progress').max = entries.length;
  $('progress').value = decoded + failed;
  $('count').textContent =
      `${decoded + failed} of ${entries.length} read` + (failed ? `, ${failed} not shown` : '');
  $('zip').disabled = decoded === 0 || decoded + failed < entries.length;
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text) e.textContent = text;
  return e;
}

function addTile(entry) {
  const tile = element('figure', 'tile');
  const thumb = element('button', 'thumb');
  thumb.type = 'button';
  thumb.disabled = true;
  thumb.setAttribute('aria-label', `${entry.path}: decoding`);
  const caption = element('figcaption');
  caption.append(element('span', 'name', entry.path));
  tile.append(thumb, caption);
  thumb.addEventListener('click', () => view(entry));
  entry.tile = tile;
  $('grid').append(tile);
}

function showThumbnail(entry, picture) {
  const thumb = entry.tile.querySelector('.thumb');
  const canvas = element('canvas');
  canvas.width = picture.thumbnail.width;
  canvas.height = picture.thumbnail.height;
  canvas.getContext('bitmaprenderer').transferFromImageBitmap(picture.thumbnail);
  delete picture.thumbnail;
  thumb.append(canvas);
  thumb.disabled = false;
  thumb.setAttribute('aria-label', `${entry.path}, ${picture.width} x ${picture.height}`);
  if (picture.comment)
    entry.tile.querySelector('figcaption').append(element('span', 'comment', picture.comment));
}

function showError(entry, message) {
  const thumb = entry.tile.querySelector('.thumb');
  thumb.append(element('span', 'error', message));
  thumb.setAttribute('aria-label', `${entry.path}: ${message}`);
  entry.tile.classList.add('failed');
}

function add(files) {
  files.sort((a, b) => a.path.localeCompare(b.path));
  for (const {path, file} of files) {
    const entry = {path, file};
    entries.push(entry);
    addTile(entry);
    pool.run({bytes: () => file.arrayBuffer(), want: 'thumbnail', thumbnailSize})
        .then(
            (picture) => {
              entry.picture = picture;
              ++decoded;
              showThumbnail(entry, picture);
            },
            (error) => {
              entry.error = error.message;
              ++failed;
              showError(entry, error.message);
            },
            )
        .finally(progress);
  }
  progress();
}

function pngName(path) {
  return path.replace(/\.[^./]*$/, '') + '.png';
}

function download(blob, name) {
  const a = element('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 60_000);
}

function hex(n, digits) {
  return `${n.toString(16).toUpperCase().padStart(digits, '0')}h`;
}

function facts(entry, picture) {
  const list = $('facts');
  list.replaceChildren();
  const rows = [
    ['size', `${picture.width} x ${picture.height}`],
    ['file', `${entry.file.size} bytes`],
    [
      'colour',
      picture.palette ? `${picture.depth} bits, palette of ${picture.palette.length}` :
                        `${picture.depth} bits`
    ],
    ['type', `${hex(picture.type, 4)} (mode ${picture.mode}, ID ${picture.id})`],
    ['pixel aspect', `${picture.aspect.x}:${picture.aspect.y}`],
    ['message', picture.message],
  ];
  if (picture.id === 15) rows.push(['position', String(picture.xPosition)]);
  for (const [term, value] of rows) {
    if (!value) continue;
    list.append(element('dt', '', term), element('dd', '', value));
  }
}

async function view(entry) {
  const picture = await pool.run({bytes: () => entry.file.arrayBuffer(), want: 'picture'});
  drawPicture($('full'), picture);
  $('view-name').textContent = entry.path;
  $('view-comment').textContent = picture.comment;
  facts(entry, picture);
  $('png').onclick = async () => {
    const {png} = await pool.run({bytes: () => entry.file.arrayBuffer(), want: 'png'});
    download(new Blob([png], {type: 'image/png'}), pngName(entry.file.name));
  };
  if (!$('view').open) $('view').showModal();
}

async function zipAll() {
  $('zip').disabled = true;
  const shown = entries.filter((e) => e.picture);
  let written = 0;
  try {
    const files = await Promise.all(shown.map(async (entry) => {
      const {png} = await pool.run({bytes: () => entry.file.arrayBuffer(), want: 'png'});
      $('count').textContent = `${++written} of ${shown.length} PNGs written`;
      return {name: pngName(entry.path), bytes: png};
    }));
    download(makeZip(files), 'pictures.zip');
    progress();
  } catch (error) {
    // A file that can no longer be read, or more than a ZIP without its
    // 64-bit extension holds (65535 files, 4 GiB).
    progress();
    $('count').textContent += `; no ZIP: ${error.message}`;
  }
}

// A dropped folder's files, with their paths below the dropped folder.
async function walk(entry, prefix, out) {
  if (entry.isFile) {
    out.push(
        {path: prefix + entry.name, file: await new Promise((ok, fail) => entry.file(ok, fail))});
    return;
  }
  const reader = entry.createReader();
  for (;;) {
    // readEntries gives the folder in batches; an empty one is its end.
    const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    if (!batch.length) break;
    for (const child of batch) await walk(child, `${prefix}${entry.name}/`, out);
  }
}

async function dropped(transfer) {
  const files = [];
  const items = [...transfer.items].filter((item) => item.kind === 'file');
  const found = items.map((item) => [item.webkitGetAsEntry?.(), item.getAsFile()]);
  for (const [entry, file] of found) {
    if (entry)
      await walk(entry, '', files);
    else if (file)
      files.push({path: file.name, file});
  }
  add(files);
}

function chosen(input) {
  add([...input.files].map((file) => ({path: file.webkitRelativePath || file.name, file})));
  input.value = '';
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  dropped(event.dataTransfer);
});
$('files').addEventListener('change', (event) => chosen(event.target));
$('folder').addEventListener('change', (event) => chosen(event.target));
$('zip').addEventListener('click', zipAll);
