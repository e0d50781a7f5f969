// Runs the benchmark model under ONNX Runtime: node ort_run.js MODEL IDS_JSON RUNS THREADS
// THREADS is the intra-op thread count, the same as the encoder it is compared with.
// Prints {"seconds": mean seconds per run, "first": first-token vector of sequence 0}.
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
  const runs = Number(runsText);
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; i++) out = await session.run(feeds);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9 / runs;
  const hidden = out.last_hidden_state.dims[2];
  const first = Array.from(out.last_hidden_state.data.slice(0, hidden));
  console.log(JSON.stringify({seconds, first}));
}
main().catch((e) => { console.error(e.message); process.exit(1); });
