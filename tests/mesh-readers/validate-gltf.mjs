// Prints the Khronos validator's report of a .glb or .gltf as JSON: {"errors": N, "warnings": N, "messages": [...]}.
import { readFile } from "node:fs/promises";
import validator from "gltf-validator";

const file = process.argv[2];
const report = await validator.validateBytes(new Uint8Array(await readFile(file)), {
    uri: file,
    maxIssues: 50,
    externalResourceFunction: () => Promise.reject(new Error("external resources are not expected")),
});
const messages = report.issues.messages.map((m) => `${m.code} ${m.pointer ?? ""} ${m.message}`);
console.log(JSON.stringify({ errors: report.issues.numErrors, warnings: report.issues.numWarnings, messages }));
