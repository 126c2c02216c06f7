// Drawing a decoded picture at its pixel aspect, for the element and the page.

// The picture's size on screen: widened or lengthened, never narrowed, so
// that no stored pixel is lost.
export function displaySize({width, height, aspect}) {
  const most = Math.max(aspect.x, aspect.y);
  return {
    width: Math.round((width * most) / aspect.y),
    height: Math.round((height * most) / aspect.x)
  };
}

// The canvas holds the stored pixels as they are (so getImageData gives
// them back); CSS stretches it to the display size.
export function drawPicture(canvas, picture) {
  const {width, height} = picture;
  const shown = displaySize(picture);
  canvas.width = width;
  canvas.height = height;
  canvas.style.width = `${shown.width}px`;
  canvas.style.aspectRatio = `${shown.width} / ${shown.height}`;
  canvas.getContext('2d').putImageData(new ImageData(picture.pixels, width, height), 0, 0);
}
