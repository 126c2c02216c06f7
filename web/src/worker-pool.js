// A few workers (pic-worker.js) taking requests from one queue. A request's
// bytes may be a function giving a promise of them, so that a large folder
// is read only as fast as it is decoded.
const workerUrl = new URL('./pic-worker.js', import.meta.url);

export class WorkerPool {
  constructor(size = Math.max(2, Math.min(8, (navigator.hardwareConcurrency || 4) - 1))) {
    this.size = size;
    this.idle = [];
    this.started = 0;
    this.queue = [];
    this.pending = new Map();
    this.nextId = 1;
  }

  // request: { bytes | () => Promise<bytes>, want, thumbnailSize }. Resolves
  // to the picture; rejects with an Error carrying the library's message.
  run(request) {
    return new Promise((resolve, reject) => {
      this.queue.push({request, resolve, reject});
      this.#pump();
    });
  }

  #worker() {
    if (this.idle.length) return this.idle.pop();
    if (this.started === this.size) return null;
    ++this.started;
    const worker = new Worker(workerUrl, {type: 'module'});
    worker.onmessage = ({data}) => {
      const job = this.pending.get(data.id);
      this.pending.delete(data.id);
      this.idle.push(worker);
      if (data.error === undefined)
        job.resolve(data.picture);
      else
        job.reject(new Error(data.error));
      this.#pump();
    };
    // A worker that fails (its module did not load, or it crashed) fails its
    // request and is replaced by a new one for the next.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      --this.started;
      for (const [id, job] of this.pending) {
        if (job.worker !== worker) continue;
        this.pending.delete(id);
        job.reject(new Error(event.message || 'the decoder stopped'));
      }
      this.#pump();
    };
    return worker;
  }

  #pump() {
    while (this.queue.length) {
      const worker = this.#worker();
      if (!worker) return;
      const job = this.queue.shift();
      const id = this.nextId++;
      this.pending.set(id, {...job, worker});
      const {bytes, ...rest} = job.request;
      Promise.resolve(typeof bytes === 'function' ? bytes() : bytes)
          .then(
              (data) => worker.postMessage(
                  {...rest, id, bytes: data}, data instanceof ArrayBuffer ? [data] : []),
              (error) => worker.onmessage({data: {id, error: error.message}}),
          );
    }
  }
}
