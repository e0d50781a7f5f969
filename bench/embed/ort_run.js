// Runs the benchmark model under ONNX Runtime: node ort_run.js MODEL IDS_JSON RUNS THREADS
// THREADS is the intra-op thread count, the same as the encoder it is compared with. One warm-up
// run, then RUNS timed ones. Prints {"seconds": [each timed run], "first": [each sequence's
// first-token vector]}.
const fs = require('fs');
const ort = require('onnxruntime-node');

async function main() {
  const [model, idsFile, runsText, threadsText] = process.argv.slice(2);
  const batch = JSON.parse(fs.readFileSync(idsFile, 'utf8'));
  const rows = batch.length, cols = batch[0].length;
  const ids = BigInt64Array.from(batch.flat().map(BigInt));
  const mask = new BigInt64Array(rows * cols).fill(1n);
  const session = await ort.InferenceSession.create(model, {
    graphOptimizationLevel: 'all',
    intraOpNumThreads: Number(threadsText),
    interOpNumThreads: 1,
    executionMode: 'sequential',
  });
  const feeds = {
    input_ids: new ort.Tensor('int64', ids, [rows, cols]),
    attention_mask: new ort.Tensor('int64', mask, [rows, cols]),
  };
  let out = await session.run(feeds);  // warm-up
  const seconds = [];
  for (let i = 0; i < Number(runsText); i++) {
    const start = process.hrtime.bigint();
    out = await session.run(feeds);
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  const [, length, hidden] = out.last_hidden_state.dims;
  const first = [];
  for (let r = 0; r < rows; r++) {
    const at = r * length * hidden;
    first.push(Array.from(out.last_hidden_state.data.slice(at, at + hidden)));
  }
  console.log(JSON.stringify({seconds, first}));
}
main().catch((e) => { console.error(e.message); process.exit(1); });
