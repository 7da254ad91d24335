// Lists the meshes that tinyusdz or three's USDLoader reads from a USD file, with their point counts and world boxes,
// or the meshes that three's glTF, FBX, OBJ and STL loaders read from a mesh file, with their triangle counts.
// usage: node readers.mjs tinyusdz|three|three-files FILE
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);

function format(value) {
  return Number.isFinite(value) ? value.toPrecision(17) : String(value);
}

function report(meshes) {
  for (const mesh of meshes.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    const box = [...mesh.min, ...mesh.max].map(format).join(' ');
    process.stdout.write(`mesh ${mesh.name} ${mesh.points} ${box}\n`);
  }
}

// three decodes textures through the page's image elements; node has none, so images stand in that never load. Only
// geometry is read here.
function withoutImages() {
  const element = () => ({ style: {}, addEventListener() {}, removeEventListener() {}, setAttribute() {} });
  globalThis.document ??= { createElementNS: element, createElement: element };
}

async function withThree(file) {
  withoutImages();
  const THREE = await import('three');
  const { USDLoader } = await import('three/examples/jsm/loaders/USDLoader.js');
  const bytes = readFileSync(file);
  const loader = new USDLoader();
  const isText = bytes.subarray(0, 5).toString('latin1') === '#usda';
  const group = loader.parse(isText ? bytes.toString('utf8') : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  group.updateMatrixWorld(true);
  const meshes = [];
  group.traverse((object) => {
    if (!object.isMesh) return;
    const box = new THREE.Box3().setFromObject(object, true);
    const name = object.userData?.primPath ?? object.name;
    meshes.push({ name, points: object.geometry.attributes.position.count, min: box.min.toArray(), max: box.max.toArray() });
  });
  return meshes;
}

// The loaders fetch side files such as a glTF's buffers, which node's fetch does not take from the file system; a
// file's own folder is its base address.
function withLocalFiles() {
  const networkFetch = globalThis.fetch;
  globalThis.fetch = async (request) => {
    const url = typeof request === 'string' ? request : request.url;
    if (!url.startsWith('file:')) return networkFetch(request);
    return new Response(readFileSync(fileURLToPath(url)));
  };
  globalThis.ProgressEvent ??= class extends Event {
    constructor(type, init = {}) {
      super(type);
      Object.assign(this, init);
    }
  };
  // The FBX loader sizes its cameras by the window.
  globalThis.window ??= { innerWidth: 1, innerHeight: 1 };
  globalThis.self ??= globalThis;
}

async function withThreeFileLoaders(file) {
  withoutImages();
  withLocalFiles();
  const THREE = await import('three');
  const bytes = readFileSync(file);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const folder = pathToFileURL(path.dirname(file)).href + '/';
  const extension = path.extname(file).toLowerCase();
  let root;
  if (extension === '.glb' || extension === '.gltf') {
    const { GLTFLoader } = await import('three/examples/jsm/loaders/GLTFLoader.js');
    const loader = new GLTFLoader();
    // Textures would wait for images that never load here.
    loader.register((parser) => {
      parser.loadTexture = () => Promise.resolve(null);
      return { name: 'formwell_no_textures' };
    });
    root = (await new Promise((resolve, reject) => loader.parse(buffer, folder, resolve, reject))).scene;
  } else if (extension === '.fbx') {
    const { FBXLoader } = await import('three/examples/jsm/loaders/FBXLoader.js');
    root = new FBXLoader().parse(buffer, folder);
  } else if (extension === '.obj') {
    const { OBJLoader } = await import('three/examples/jsm/loaders/OBJLoader.js');
    root = new OBJLoader().parse(bytes.toString('utf8'));
  } else if (extension === '.stl') {
    const { STLLoader } = await import('three/examples/jsm/loaders/STLLoader.js');
    root = new THREE.Mesh(new STLLoader().parse(buffer));
  } else {
    throw new Error(`no loader for ${extension}`);
  }
  root.updateMatrixWorld(true);
  const meshes = [];
  root.traverse((object) => {
    if (!object.isMesh) return;
    const geometry = object.geometry;
    const corners = geometry.index ? geometry.index.count : geometry.attributes.position.count;
    const box = new THREE.Box3().setFromObject(object, true);
    meshes.push({ name: `${meshes.length}`, points: corners / 3, min: box.min.toArray(), max: box.max.toArray() });
  });
  return meshes;
}

async function withTinyusdz(file) {
  process.type = 'renderer';
  globalThis.window = globalThis;
  const THREE = await import('three');
  const folder = path.dirname(require.resolve('tinyusdz/tinyusdz.wasm'));
  const { default: initNative } = await import(path.join(folder, 'tinyusdz.js'));
  const native = await initNative({ wasmBinary: readFileSync(path.join(folder, 'tinyusdz.wasm')) });
  const usd = new native.TinyUSDZLoaderNative();
  if (!usd.loadFromBinary(new Uint8Array(readFileSync(file)), path.basename(file))) throw new Error(usd.error());
  const meshes = [];
  const visit = (node, parentMatrix) => {
    const matrix = parentMatrix.clone();
    if (node.localMatrix) matrix.multiply(new THREE.Matrix4().fromArray(Array.from(node.localMatrix)));
    if (node.nodeType === 'mesh') {
      const mesh = usd.getMesh(node.contentId);
      const box = new THREE.Box3();
      const point = new THREE.Vector3();
      for (let i = 0; i + 2 < mesh.points.length; i += 3)
        box.expandByPoint(point.set(mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]).applyMatrix4(matrix));
      meshes.push({ name: node.absPath, points: mesh.points.length / 3, min: box.min.toArray(), max: box.max.toArray() });
    }
    for (const child of node.children ?? []) visit(child, matrix);
  };
  visit(usd.getDefaultRootNode(), new THREE.Matrix4());
  return meshes;
}

const [reader, file] = process.argv.slice(2);
try {
  const readers = { three: withThree, 'three-files': withThreeFileLoaders, tinyusdz: withTinyusdz };
  report(await readers[reader](file));
} catch (error) {
  process.stdout.write(`error ${String(error?.message ?? error).replace(/\s+/g, ' ')}\n`);
  process.exitCode = 1;
}
