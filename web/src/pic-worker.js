// Decodes pictures off the page's thread. A request is { id, bytes, want }:
//   want 'picture'   the decoded picture (RGBA pixels, transferred)
//   want 'thumbnail' its facts and an ImageBitmap fitted into thumbnailSize
//   want 'png'       its facts and a lossless PNG's bytes
// The answer is { id, picture } or { id, error } with the library's message.
import {displaySize} from './draw.js';
import {encodePng} from './png.js';

// Loaded after onmessage is set: messages that come while the module compiles
// would otherwise find no handler.
const module = import('./tavlo-pic.mjs');

async function answer({want, bytes, thumbnailSize}) {
  const picture = (await module).decode(bytes);
  const pixels = picture.pixels;
  if (want === 'picture') return [picture, [pixels.buffer]];
  delete picture.pixels;
  if (want === 'png') {
    const png = await encodePng({...picture, pixels});
    return [{...picture, png}, [png.buffer]];
  }
  const shown = displaySize(picture);
  const scale = Math.min(1, thumbnailSize / Math.max(shown.width, shown.height));
  picture.thumbnail =
      await createImageBitmap(new ImageData(pixels, picture.width, picture.height), {
        resizeWidth: Math.max(1, Math.round(shown.width * scale)),
        resizeHeight: Math.max(1, Math.round(shown.height * scale)),
        resizeQuality: 'medium',
      });
  return [picture, [picture.thumbnail]];
}

self.onmessage = async ({data}) => {
  try {
    const [picture, transfer] = await answer(data);
    self.postMessage({id: data.id, picture}, transfer);
  } catch (error) {
    self.postMessage({id: data.id, error: error.message});
  }
};
