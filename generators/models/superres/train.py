"""Trains the two super-resolution networks, `material_superres` (the nine channels of a material: base colour,
roughness, metallic, normal, height) and `superres` (an RGB image), and writes their manifests and ONNX models.

Data: procedural materials made here with numpy (band-limited noise, cells, bricks and stripes shape a height map;
normals come from its gradient, roughness and metallic from masks, the base colour from a palette), 1024 x 1024 each,
halved by box filtering. The last materials are held out and reported on against bicubic enlargement.

Both networks are built of one fully convolutional design: six 3 x 3 convolutions of 32 channels whose output is
added to a fixed linear doubling of the input (a grouped convolution), and a depth-to-space step that doubles the size.
A pixel of the output depends on the input within 6 pixels. The material network runs three of them side by side: one
over all nine channels, whose other maps it keeps, one that reads and gives only the metallic mask, and one for the
base colour. A mask learns nothing beside the other maps: whatever it takes of the features that they shape spoils its
many exact pixels, so a shared network leaves it as bicubic enlargement gives it. The base colour's sharp borders
between flat regions gain little from bicubic's doubling, and its network learns little on top of it; its own network
adds instead to the linear doubling that fits the training materials best (least squares over a window of 13 x 13).

Usage: train.py [--smoke] [--package NAME] [--steps N] [--shared-from MODEL] [OUTPUT_FOLDER]; with --package,
only that package is trained; with --shared-from, the material network's shared part and every network of its own that
the earlier model also has keep that model's weights, and only the others learn. By default the packages go to assets/raw/ml/superres and
assets/raw/ml/material_superres; with an output folder, `superres` goes there and `material_superres` below it.
"""

import argparse
import json
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np
import onnx
import onnx.numpy_helper
import torch

ROOT = Path(__file__).resolve().parents[3]
SEED = 41
THREADS = 6
MATERIALS = 120
HELD_OUT = 20
SIZE = 1024
CROP = 48
BATCH = 16
STEPS = 4000
WIDTH = 32
OPSET = 11
# The fitted linear doubling reads this many old pixels on each side: the network's own reach.
FITTED_REACH = 6
# Old pixels sampled from each training material for the fit.
FITTED_SAMPLES = 6000


def band_noise(rng, size, low, high):
    """Noise whose frequencies lie between `low` and `high` cycles across the map, scaled to 0 to 1."""
    spectrum = np.fft.rfft2(rng.standard_normal((size, size)))
    fy = np.fft.fftfreq(size)[:, None] * size
    fx = np.fft.rfftfreq(size)[None, :] * size
    radius = np.sqrt(fx * fx + fy * fy)
    spectrum *= (radius >= low) & (radius <= high)
    field = np.fft.irfft2(spectrum, s=(size, size))
    return (field - field.min()) / max(field.max() - field.min(), 1e-9)


def cells(rng, size, count):
    """Distance to the nearest of `count` random points, scaled to 0 to 1, and which point is nearest."""
    points = rng.uniform(0, size, (count, 2))
    ys, xs = np.mgrid[0:size, 0:size].astype(np.float32)
    nearest = np.full((size, size), np.inf, np.float32)
    label = np.zeros((size, size), np.int32)
    for index, (py, px) in enumerate(points):
        # The map wraps, as tiled materials do.
        dy = np.minimum(np.abs(ys - py), size - np.abs(ys - py))
        dx = np.minimum(np.abs(xs - px), size - np.abs(xs - px))
        distance = np.sqrt(dx * dx + dy * dy)
        closer = distance < nearest
        nearest[closer] = distance[closer]
        label[closer] = index
    return nearest / nearest.max(), label


def bricks(rng, size):
    rows = int(rng.integers(6, 20))
    height = size / rows
    width = height * rng.uniform(1.5, 3)
    mortar = rng.uniform(0.04, 0.12)
    ys, xs = np.mgrid[0:size, 0:size].astype(np.float32)
    row = np.floor(ys / height)
    u = (xs / width + 0.5 * (row % 2)) % 1
    v = (ys / height) % 1
    edge = np.minimum(np.minimum(u, 1 - u) * width / height, np.minimum(v, 1 - v))
    return np.clip(edge / mortar, 0, 1), (row * 7 + np.floor(xs / width + 0.5 * (row % 2))).astype(np.int32)


def stripes(rng, size):
    angle = rng.uniform(0, np.pi)
    frequency = rng.uniform(4, 40)
    ys, xs = np.mgrid[0:size, 0:size].astype(np.float32) / size
    phase = (xs * np.cos(angle) + ys * np.sin(angle)) * frequency
    return 0.5 + 0.5 * np.sin(2 * np.pi * phase), np.floor(phase).astype(np.int32)


def material(seed, size=SIZE):
    """Nine channels [9, size, size] in 0 to 1: base colour, roughness, metallic, normal (encoded), height."""
    rng = np.random.default_rng(seed)
    kind = seed % 4
    detail = band_noise(rng, size, 20, 200)
    if kind == 0:
        shape, regions = band_noise(rng, size, 2, 16), (band_noise(rng, size, 1, 6) * 5).astype(np.int32)
    elif kind == 1:
        shape, regions = cells(rng, size, int(rng.integers(12, 60)))
        shape = 1 - shape
    elif kind == 2:
        shape, regions = bricks(rng, size)
    else:
        shape, regions = stripes(rng, size)
    height = np.clip(0.75 * shape + 0.25 * detail, 0, 1)
    palette = rng.uniform(0, 1, (8, 3))
    tint = palette[regions % 8].transpose(2, 0, 1)
    base = np.clip(tint * (0.6 + 0.4 * height[None]) + 0.1 * (detail[None] - 0.5), 0, 1)
    roughness = np.clip(0.3 + 0.5 * band_noise(rng, size, 4, 60) * (1 - 0.5 * shape), 0, 1)
    metallic = (band_noise(rng, size, 2, 10) > rng.uniform(0.55, 0.8)).astype(np.float64)
    strength = rng.uniform(2, 8)
    gy, gx = np.gradient(height * strength * size / 256)
    normal = np.stack([-gx, -gy, np.ones_like(gx)])
    normal /= np.linalg.norm(normal, axis=0, keepdims=True)
    encoded = 0.5 + 0.5 * normal
    return np.concatenate([base, roughness[None], metallic[None], encoded, height[None]]).astype(np.float32)


def halved(maps):
    c, h, w = maps.shape
    return maps.reshape(c, h // 2, 2, w // 2, 2).mean(axis=(2, 4))


def cubic(distance, a=-0.75):
    """The cubic convolution kernel of torch's bicubic interpolation."""
    x = abs(distance)
    if x <= 1:
        return (a + 2) * x ** 3 - (a + 3) * x ** 2 + 1
    if x < 2:
        return a * x ** 3 - 5 * a * x ** 2 + 8 * a * x - 4 * a
    return 0.0


def bicubic_phases(channels):
    """Weights of a grouped 5 x 5 convolution that gives, for each channel, the four pixels of its bicubic doubling
    (pixel centres a quarter of an old pixel from the old one), in the order that depth to space places them. Away
    from the edges it equals torch's bicubic interpolation."""
    along = [[cubic(o + 0.25) for o in range(-2, 3)], [cubic(o - 0.25) for o in range(-2, 3)]]
    weights = torch.zeros(4 * channels, 1, 5, 5)
    for c in range(channels):
        for i in range(2):
            for j in range(2):
                weights[4 * c + 2 * i + j, 0] = torch.outer(torch.tensor(along[i]), torch.tensor(along[j]))
    return weights


def fitted_phases(train_set, pick, rng, reach=FITTED_REACH):
    """Weights of a grouped convolution, laid out as `bicubic_phases` lays them, holding for each of the four new pixels
    of an old one the linear filter over the old pixels within `reach` that gives the training materials' channels
    `pick` with the least squared error. One filter serves every channel."""
    side = 2 * reach + 1
    offsets = np.arange(-reach, reach + 1)
    # The normal equations of the four fits, summed over the materials.
    products = np.zeros((side * side, side * side))
    sums = np.zeros((4, side * side))
    for high, low in train_set:
        low, high = low[pick].astype(np.float64), high[pick].astype(np.float64)
        rows, columns = low.shape[1:]
        ys, xs = rng.integers(0, rows, FITTED_SAMPLES), rng.integers(0, columns, FITTED_SAMPLES)
        # The materials wrap, so the windows at the edges do too.
        around = low[:, (ys[:, None, None] + offsets[None, :, None]) % rows,
                     (xs[:, None, None] + offsets[None, None, :]) % columns].reshape(-1, side * side)
        products += around.T @ around
        for phase in range(4):
            i, j = divmod(phase, 2)
            sums[phase] += around.T @ high[:, 2 * ys + i, 2 * xs + j].reshape(-1)
    channels = pick.stop - pick.start
    weights = torch.zeros(4 * channels, 1, side, side)
    for phase in range(4):
        solution = np.linalg.solve(products, sums[phase])
        for c in range(channels):
            weights[4 * c + phase, 0] = torch.from_numpy(solution.reshape(side, side))
    return weights


class SuperResolution(torch.nn.Module):
    """The design on its own: it reads `inputs` channels and doubles `outputs` of them, the channels from `first` on,
    adding what it learns to their linear doubling: bicubic's, or the given `enlargement` weights."""

    def __init__(self, inputs, outputs=None, first=0, enlargement=None):
        super().__init__()
        self.outputs = outputs or inputs
        self.first = first
        self.register_buffer("enlargement", bicubic_phases(self.outputs) if enlargement is None else enlargement)
        self.enlargement_reach = int(self.enlargement.shape[-1]) // 2
        layers = [torch.nn.Conv2d(inputs, WIDTH, 3, padding=1)]
        layers += [torch.nn.Conv2d(WIDTH, WIDTH, 3, padding=1) for _ in range(4)]
        layers.append(torch.nn.Conv2d(WIDTH, 4 * self.outputs, 3, padding=1))
        # It starts as the bicubic doubling and learns what to add.
        torch.nn.init.zeros_(layers[-1].weight)
        torch.nn.init.zeros_(layers[-1].bias)
        self.layers = torch.nn.ModuleList(layers)
        self.shuffle = torch.nn.PixelShuffle(2)
        self.whole = outputs is None

    def forward(self, x):
        value = x
        for layer in self.layers[:-1]:
            value = torch.relu(layer(value))
        value = self.layers[-1](value)
        doubled = x if self.whole else x[:, self.first:self.first + self.outputs]
        enlarged = torch.nn.functional.conv2d(doubled, self.enlargement, padding=self.enlargement_reach,
                                              groups=self.outputs)
        return self.shuffle(value + enlarged)


class MaterialSuperResolution(torch.nn.Module):
    """One network over all channels, with the channels of each of `own` given by a network of their own. Each entry
    is the slice of channels that it gives, the slice that it reads and its linear doubling (None for bicubic's)."""

    def __init__(self, channels, own):
        super().__init__()
        self.channels = channels
        self.shared = SuperResolution(channels)
        self.own = [(gives, reads) for gives, reads, _ in own]
        self.networks = torch.nn.ModuleList(
            SuperResolution(reads.stop - reads.start, gives.stop - gives.start, gives.start - reads.start, enlargement)
            for gives, reads, enlargement in own)

    def forward(self, x):
        shared = self.shared(x)
        parts, at = [], 0
        # The networks are listed in the order they were added; their channels join in the maps' order.
        for (gives, reads), network in sorted(zip(self.own, self.networks), key=lambda entry: entry[0][0].start):
            if gives.start > at:
                parts.append(shared[:, at:gives.start])
            parts.append(network(x[:, reads]))
            at = gives.stop
        if at < self.channels:
            parts.append(shared[:, at:])
        return torch.cat(parts, dim=1)


def make_network(channels, own):
    return MaterialSuperResolution(channels, own) if own else SuperResolution(channels)


# The held-out figures leave out this many new pixels at the edges, where a zero-padded convolution sees less.
MARGIN = 8


def psnr(a, b):
    a, b = a[..., MARGIN:-MARGIN, MARGIN:-MARGIN], b[..., MARGIN:-MARGIN, MARGIN:-MARGIN]
    mse = float(np.mean((a - b) ** 2))
    return 10 * np.log10(1 / max(mse, 1e-12))


def bicubic(low):
    return torch.nn.functional.interpolate(torch.from_numpy(low)[None], scale_factor=2, mode="bicubic",
                                           align_corners=False)[0].numpy().clip(0, 1)


def earlier_weights(path):
    """The learned weights of a package's networks by name: those of the plain design are the shared network's."""
    weights = {}
    for tensor in onnx.load(str(path)).graph.initializer:
        name = tensor.name if tensor.name.startswith(("shared.", "networks.")) else "shared." + tensor.name
        if ".layers." in name:
            weights[name] = torch.from_numpy(onnx.numpy_helper.to_array(tensor).copy())
    return weights


def keep(network, earlier):
    """Gives the shared network and each network of its own whose weights all lie in `earlier` those weights, and
    returns the indices of the networks of its own that are left to learn."""
    def take(prefix, module):
        names = [f"{prefix}.{name}" for name, _ in module.named_parameters()]
        if not all(name in earlier for name in names):
            return False
        module.load_state_dict({name.removeprefix(prefix + "."): earlier[name] for name in names}, strict=False)
        module.requires_grad_(False)
        return True

    if not take("shared", network.shared):
        raise ValueError("the earlier model has no network over all channels of this shape")
    return [index for index, part in enumerate(network.networks) if not take(f"networks.{index}", part)]


def train(channels, pick, train_set, steps, rng, log, own=(), earlier=None):
    """With `earlier` weights, the networks that they hold keep them and only the other networks of `own` learn."""
    network = make_network(channels, own)
    if earlier is not None:
        learning = keep(network, earlier)
        trained = [network.networks[index] for index in learning]
        learning_own = [network.own[index] for index in learning]
        given = np.concatenate([np.arange(gives.start, gives.stop) for gives, _ in learning_own])
        log(f"kept the earlier weights of all but {len(learning)} networks")
    else:
        learning = None
        trained = [network]
    optimiser = torch.optim.Adam([p for part in trained for p in part.parameters()], lr=5e-4)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, max(steps, 1))
    started = time.time()
    for step in range(steps):
        lows, highs = [], []
        for _ in range(BATCH):
            high, low = train_set[int(rng.integers(len(train_set)))]
            y, x = (int(v) for v in rng.integers(0, low.shape[1] - CROP, 2))
            lows.append(low[pick, y:y + CROP, x:x + CROP])
            highs.append(high[pick, 2 * y:2 * y + 2 * CROP, 2 * x:2 * x + 2 * CROP])
        lows, highs = torch.from_numpy(np.stack(lows)), torch.from_numpy(np.stack(highs))
        if earlier is not None:
            # What the kept networks give does not change: only the others run.
            predicted = torch.cat([part(lows[:, reads]) for part, (_, reads) in zip(trained, learning_own)], dim=1)
            highs = highs[:, given]
        else:
            predicted = network(lows)
        loss = torch.nn.functional.l1_loss(predicted, highs)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if (step + 1) % 250 == 0 or step + 1 == steps:
            log(f"{channels} channels, step {step + 1}: loss {loss.item():.4f}, {time.time() - started:.0f} s")
    network.eval()
    return network, time.time() - started, learning


def evaluate(network, pick, held_out, names):
    """PSNR of each map, the network's and bicubic enlargement's, over the held-out materials."""
    figures = {name: {"network": [], "bicubic": []} for name in names}
    with torch.no_grad():
        for high, low in held_out:
            predicted = network(torch.from_numpy(low[pick])[None])[0].numpy().clip(0, 1)
            cubic = bicubic(low[pick])
            for name, channels in names.items():
                figures[name]["network"].append(psnr(predicted[channels], high[pick][channels]))
                figures[name]["bicubic"].append(psnr(cubic[channels], high[pick][channels]))
    return {name: {kind: round(float(np.mean(values)), 3) for kind, values in kinds.items()}
            for name, kinds in figures.items()}


def export(network, folder, package, channels, size, description):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "model.onnx"
    torch.onnx.export(network, torch.zeros(1, channels, size, size), str(path), opset_version=OPSET,
                      input_names=["input"], output_names=["output"])
    exported = onnx.load(str(path))
    onnx.checker.check_model(exported)
    manifest = {
        "id": f"formwell.{package}",
        "name": package,
        "author": "Formwell",
        "description": description,
        "version": 1,
        "sdkVersion": "1.0.0",
        "targets": {"WinML": {
            "components": [{"name": "file", "path": "model.onnx"}],
            "inputs": [{"name": "input", "featureType": "tensor",
                        "tensor": {"shape": [1, channels, size, size], "dataType": "float"}}],
            "outputs": [{"name": "output", "featureType": "tensor",
                         "tensor": {"shape": [1, channels, 2 * size, 2 * size], "dataType": "float"}}],
        }},
        "encryption": {},
    }
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    return sorted({node.op_type for node in exported.graph.node})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output", nargs="?")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--package", choices=["material_superres", "superres"], help="train only this package")
    parser.add_argument("--steps", type=int, default=STEPS)
    parser.add_argument("--shared-from", type=Path, metavar="MODEL",
                        help="the material network's shared part keeps the weights of this model.onnx")
    arguments = parser.parse_args()
    torch.manual_seed(SEED)
    # The smoke run shares the machine with the rest of the tests.
    threads = 1 if arguments.smoke else int(os.environ.get("OMP_NUM_THREADS", THREADS))
    torch.set_num_threads(threads)
    rng = np.random.default_rng(SEED)
    count, held, size = (4, 1, 256) if arguments.smoke else (MATERIALS, HELD_OUT, SIZE)
    started = time.time()
    with ProcessPoolExecutor(threads) as pool:
        maps = list(pool.map(material, [SEED * 1000 + i for i in range(count)], [size] * count))
    pairs = [(m, halved(m)) for m in maps]
    train_set, held_out = pairs[:count - held], pairs[count - held:]
    made = time.time() - started
    print(f"{count} materials of {size} x {size} in {made:.0f} s", flush=True)
    steps = 20 if arguments.smoke else arguments.steps

    root = Path(arguments.output) if arguments.output else ROOT / "assets" / "raw" / "ml" / "superres"
    material_root = root / "material_superres" if arguments.output else ROOT / "assets" / "raw" / "ml" / \
        "material_superres"
    all_maps = {"basecolor": slice(0, 3), "roughness": slice(3, 4), "metallic": slice(4, 5), "normal": slice(5, 8),
                "height": slice(8, 9)}
    runs = [("material_superres", material_root, slice(0, 9), 9, 512, all_maps,
             ((all_maps["metallic"], all_maps["metallic"], False),
              (all_maps["basecolor"], all_maps["basecolor"], True)),
             "Doubles the nine channels of a material of 512 x 512 pixels: base colour, roughness, metallic, normal "
             "and height"),
            ("superres", root, slice(0, 3), 3, 256, {"rgb": slice(0, 3)}, (),
             "Doubles an RGB image of 256 x 256 pixels")]
    for package, folder, pick, channels, tensor_size, names, own, description in runs:
        if arguments.package and package != arguments.package:
            continue
        if own:
            # The base colour's linear doubling is fitted to the training materials.
            own = tuple((gives, reads, fitted_phases(train_set, gives, rng) if fitted else None)
                        for gives, reads, fitted in own)
        earlier = earlier_weights(arguments.shared_from) if arguments.shared_from and own else None
        network, seconds, learning = train(channels, pick, train_set, steps, rng,
                                           lambda line: print(line, flush=True), own, earlier)
        operators = export(network, folder, package, channels, 64 if arguments.smoke else tensor_size, description)
        figures = {"materials": count, "held_out": held, "size": size, "steps": steps, "crop": CROP,
                   "batch": BATCH, "parameters": sum(p.numel() for p in network.parameters()),
                   "seconds": round(seconds), "psnr": evaluate(network, pick, held_out, names)}
        if learning is not None:
            # The steps are those of the networks that learned; the others kept an earlier run's weights.
            figures["learned"] = [name for name, channels in names.items()
                                  if any(network.own[index][0] == channels for index in learning)]
            figures["kept_from"] = "an earlier run"
        if not arguments.smoke:
            (folder / "training.json").write_text(json.dumps(figures, indent=2, sort_keys=True) + "\n")
        print(f"{package}: operators {' '.join(operators)}; {json.dumps(figures)}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
