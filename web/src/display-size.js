// A picture's size on screen at its pixel aspect: widened or lengthened,
// never narrowed, so that no stored pixel is lost.
export function displaySize({ width, height, aspect }) {
  const most = Math.max(aspect.x, aspect.y);
  return { width: Math.round((width * most) / aspect.y), height: Math.round((height * most) / aspect.x) };
}
