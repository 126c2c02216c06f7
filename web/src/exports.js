// Appended after emscripten's factory: one instance made at import, so that
// decode and info are synchronous for whoever imports the module. Node reads
// the .wasm from beside the module; browsers fetch it from there.
async function wasmBinary() {
  if (typeof process !== 'object' || !process.versions?.node) return undefined;
  const {readFile} = await import('node:fs/promises');
  return readFile(new URL('tavlo-pic.wasm', import.meta.url));
}

const core = await Module({wasmBinary: await wasmBinary()});
export const {decode, info, defaultLimits} = core;
/** The decoder library's version, such as "1.1.0". */
export const version = core.libraryVersion();
