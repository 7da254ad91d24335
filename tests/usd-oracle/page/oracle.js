// Runs one job against the reference library: writes the job's files into the module's file system, opens each
// step's file, prints it and exports it, and posts what happened back to the server that served this page.
'use strict';

const workFolder = '/tmp/job';

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function encodeBase64(bytes) {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  return btoa(binary);
}

function makeFolders(fs, path) {
  let folder = '';
  for (const part of path.split('/').slice(1, -1)) {
    folder += '/' + part;
    try { fs.mkdir(folder); } catch (error) { /* it exists */ }
  }
}

async function post(path, body) {
  await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

async function run() {
  const job = await (await fetch('/job')).json();
  const lines = [];
  const capture = (text) => { lines.push(String(text)); };
  const usd = await getUsdModule({ print: capture, printErr: capture }, '.', undefined);
  await usd.ready;
  const fs = usd.FS;

  for (const [name, content] of Object.entries(job.files)) {
    const path = workFolder + '/' + name;
    makeFolders(fs, path);
    const slash = path.lastIndexOf('/');
    fs.createDataFile(path.slice(0, slash), path.slice(slash + 1), decodeBase64(content), true, true, true);
  }

  const results = [];
  for (const step of job.steps) {
    const first = lines.length;
    const result = { open: step.open, opened: false };
    try {
      const stage = usd.UsdStage.Open(workFolder + '/' + step.open);
      result.opened = !!stage;
      if (stage && step.print) result.text = stage.ExportToString();
      if (stage && step.printLayer) result.layerText = stage.GetRootLayer().ExportToString();
      if (stage && step.exportAs) {
        const target = workFolder + '/' + step.exportAs;
        makeFolders(fs, target);
        stage.Export(target, false);
        result.exported = encodeBase64(fs.readFile(target));
      }
      if (stage && stage.delete) stage.delete();
    } catch (error) {
      result.exception = String(error && error.message ? error.message : error);
    }
    result.diagnostics = lines.slice(first);
    results.push(result);
  }
  await post('/result', { steps: results, log: lines });
}

run().catch((error) => post('/result', { failure: String(error && error.stack ? error.stack : error) }));
