"""Trains the six resampling networks of the learned upres methods and writes their weight files, and the package
`smart_upres` that runs the Smart network through the model library.

Data: `upres_sampler` (this folder's program, which the build makes) evaluates seeded random solids of analytic shapes
at two resolutions through the layers' own CSG, and writes each window that a method hands its network, with the finer
layer's distances of the new voxels there. Training, validation and test solids have disjoint seeds.

Each network has the layers that the program evaluates: every hidden layer reads the previous layer's outputs and the
network's input, the layer before the last is twice as wide, the last is linear. They are trained narrower than the
program's widths and written zero-padded into them, which changes no output: a zero row gives 0 through the leaky
rectifier, and a zero column reads nothing.

Usage: train.py [--smoke] [--model N ...] [OUTPUT_FOLDER]. By default the weights go to assets/raw/big/mlp and the
package to assets/raw/ml/smart_upres; with an output folder, both go below it.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import onnx
import torch

ROOT = Path(__file__).resolve().parents[3]
PACKAGE = "smart_upres"
SEED = 45
THREADS = 6
BATCH = 1024
LEAKY_SLOPE = 0.02
NUDGE = 0.005

# Seeds of the solids: training from 0, validation and test far beyond.
VALIDATION_SEED = 1_000_000
TEST_SEED = 2_000_000


class Model:
    """One network as the program runs it: its method, folder, sizes and the width it is trained at."""

    def __init__(self, number, method, folder, inputs, outputs, hidden, hidden_layers, trained_width, solids, steps):
        self.number = number
        self.method = method
        self.folder = folder
        self.inputs = inputs
        self.outputs = outputs
        self.hidden = hidden
        self.hidden_layers = hidden_layers
        self.trained_width = trained_width
        self.solids = solids
        self.steps = steps


# Solids per model give about 300,000 training windows; the blend and the one-and-a-half methods run their networks
# at fewer places of a solid.
MODELS = [
    Model(0, 3, "big/mlp/tinyMLP_training_for_a_long_time/", 64, 8, 256, 3, 64, 48, 4000),
    Model(1, 4, "big/mlp/betterMLP/", 64, 8, 512, 4, 128, 48, 4000),
    Model(2, 5, "big/mlp/upres_C_betterMLP_6x6x6input/", 216, 8, 512, 4, 64, 44, 6000),
    Model(3, 6, "big/mlp/upres_C_betterMLP_6x6x6input_skip_flat_and_smooth/", 216, 8, 512, 4, 128, 220, 4000),
    Model(4, 7, "big/mlp/upres15_C_tinyMLP/", 125, 27, 256, 3, 64, 240, 4000),
    Model(5, 8, "big/mlp/upres15_betterMLP/", 125, 27, 512, 4, 128, 240, 4000),
]


class Network(torch.nn.Module):
    """Hidden layers of `width` that read the previous outputs and the input, one of twice the width (or of
    `penultimate`), a linear last. With a `baseline` matrix, its product with the input is added to the outputs."""

    def __init__(self, inputs, outputs, width, hidden_layers, penultimate=None, baseline=None):
        super().__init__()
        penultimate = penultimate or 2 * width
        layers = [torch.nn.Linear(inputs, width)]
        layers += [torch.nn.Linear(width + inputs, width) for _ in range(hidden_layers - 1)]
        layers.append(torch.nn.Linear(width + inputs, penultimate))
        layers.append(torch.nn.Linear(penultimate, outputs))
        self.layers = torch.nn.ModuleList(layers)
        self.activation = torch.nn.LeakyReLU(LEAKY_SLOPE)
        self.baseline = None if baseline is None else torch.from_numpy(baseline)
        # Set for the export, which writes each layer as a matrix product; training runs them as 1x1 convolutions,
        # which this torch computes many times faster than its generic matrix product.
        self.as_matrices = False

    def apply_layer(self, layer, value):
        if self.as_matrices:
            return layer(value)
        return torch.nn.functional.conv2d(value[:, :, None, None], layer.weight[:, :, None, None],
                                          layer.bias).flatten(1)

    def forward(self, x):
        value = self.activation(self.apply_layer(self.layers[0], x))
        for layer in self.layers[1:-1]:
            value = self.activation(self.apply_layer(layer, torch.cat([value, x], dim=1)))
        value = self.apply_layer(self.layers[-1], value)
        if self.baseline is not None:
            value = value + x @ self.baseline.T
        return value


def sampler():
    found = os.environ.get("UPRES_SAMPLER") or ROOT / "build" / "release" / "bin" / "upres_sampler"
    if not Path(found).is_file():
        sys.exit(f"no sampler at {found}: build the target upres_sampler first")
    return str(found)


def sample(model, first_seed, count, scratch, parts=THREADS):
    """The windows of `count` solids from `first_seed`, drawn in `parts` processes at once."""
    program = sampler()
    bounds = [first_seed + count * i // parts for i in range(parts + 1)]

    def run(part):
        # Named by the part as well: parts of few solids may start at the same seed.
        prefix = Path(scratch) / f"model{model.number}_{first_seed}_{part}"
        subprocess.run([program, str(model.method), str(bounds[part]), str(bounds[part + 1] - bounds[part]),
                        str(prefix)], check=True, stdout=subprocess.DEVNULL)
        return np.load(f"{prefix}_inputs.npy"), np.load(f"{prefix}_targets.npy")

    with ThreadPoolExecutor(parts) as pool:
        chunks = [chunk for chunk in pool.map(run, [p for p in range(parts) if bounds[p + 1] > bounds[p]])
                  if len(chunk[0])]
    return np.concatenate([c[0] for c in chunks]), np.concatenate([c[1] for c in chunks])


def near_surface_error(predicted, targets):
    """The mean absolute error over new voxels within one voxel of the surface."""
    near = np.abs(targets) < 1
    return float(np.abs(predicted - targets)[near].mean())


def trilinear(position):
    """The weights of the two samples around `position` along one axis, by their offset from floor(position)."""
    first = int(np.floor(position))
    t = position - first
    return first, ((0, 1 - t), (1, t))


def baseline_matrix(model):
    """What the method writes where the network does not run, as a matrix on the network's input: the trilinear
    distances, times the resolution's factor. The network learns what to add to it."""
    width = round(model.inputs ** (1 / 3))
    if model.outputs == 8:
        # Children 0 and 1 of the cube's voxel `width / 2 - 1`, half a voxel apart.
        side, factor, positions = 2, 2.0, [width // 2 - 1 + t / 2 for t in range(2)]
    else:
        # Three new voxels over two old ones from voxel 1 of the 5x5x5 input.
        side, factor, positions = 3, 1.5, [1 + 2 * t / 3 for t in range(3)]
    matrix = np.zeros((side, side, side, width, width, width), np.float32)
    for i, px in enumerate(positions):
        for j, py in enumerate(positions):
            for k, pz in enumerate(positions):
                (x0, xs), (y0, ys), (z0, zs) = trilinear(px), trilinear(py), trilinear(pz)
                for a, wa in xs:
                    for b, wb in ys:
                        for c, wc in zs:
                            matrix[i, j, k, x0 + a, y0 + b, z0 + c] += factor * wa * wb * wc
    return matrix.reshape(model.outputs, model.inputs)


def train(model, data, steps, log):
    (train_x, train_y), (valid_x, valid_y) = data
    network = Network(model.inputs, model.outputs, model.trained_width, model.hidden_layers,
                      baseline=baseline_matrix(model))
    optimiser = torch.optim.Adam(network.parameters(), lr=1e-3)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, max(steps, 1))
    generator = np.random.default_rng(SEED + model.number)
    train_x, train_y = torch.from_numpy(train_x), torch.from_numpy(train_y)
    valid_x_t = torch.from_numpy(valid_x)
    best, best_state = float("inf"), None
    started = time.time()
    for step in range(steps):
        chosen = torch.from_numpy(generator.integers(0, len(train_x), BATCH))
        loss = torch.nn.functional.l1_loss(network(train_x[chosen]), train_y[chosen])
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if (step + 1) % 500 == 0 or step + 1 == steps:
            with torch.no_grad():
                error = near_surface_error(np.clip(network(valid_x_t).numpy(), -2, 2), valid_y)
            log(f"model {model.number} step {step + 1}: loss {loss.item():.4f}, validation {error:.4f}, "
                f"{time.time() - started:.0f} s")
            if error < best:
                best, best_state = error, {k: v.clone() for k, v in network.state_dict().items()}
    network.load_state_dict(best_state)
    network.eval()
    return network, time.time() - started


def folded_layers(model, network):
    """Each layer's weights [outputs][inputs] and biases, with the baseline carried through the layer before the last
    by a pair of units for each output, +b·x and -b·x, since leaky(z) - leaky(-z) = (1 + slope) z exactly."""
    layers = [(layer.weight.detach().numpy().copy(), layer.bias.detach().numpy().copy()) for layer in network.layers]
    baseline = network.baseline.numpy()
    width = model.trained_width
    weight, bias = layers[-2]
    carried = np.zeros((2 * model.outputs, weight.shape[1]), np.float32)
    carried[0::2, width:] = baseline
    carried[1::2, width:] = -baseline
    layers[-2] = (np.concatenate([weight, carried]), np.concatenate([bias, np.zeros(2 * model.outputs, np.float32)]))
    weight, bias = layers[-1]
    reading = np.zeros((model.outputs, 2 * model.outputs), np.float32)
    for j in range(model.outputs):
        reading[j, 2 * j] = 1 / (1 + LEAKY_SLOPE)
        reading[j, 2 * j + 1] = -1 / (1 + LEAKY_SLOPE)
    layers[-1] = (np.concatenate([weight, reading], axis=1), bias)
    return layers


def padded_layers(model, folded):
    """The folded layers at the program's widths."""
    width, full = model.trained_width, model.hidden
    layers = []
    count = len(folded)
    for k, (weight, bias) in enumerate(folded):
        last = k == count - 1
        out_full = model.outputs if last else (2 * full if k == count - 2 else full)
        in_full = 2 * full if last else (model.inputs if k == 0 else full + model.inputs)
        padded_weight = np.zeros((out_full, in_full), np.float32)
        padded_bias = np.zeros(out_full, np.float32)
        rows = weight.shape[0]
        if k == 0 or last:
            padded_weight[:rows, :weight.shape[1]] = weight
        else:
            # The previous outputs, then the input after all of the program's hidden width.
            padded_weight[:rows, :width] = weight[:, :width]
            padded_weight[:rows, full:] = weight[:, width:]
        padded_bias[:rows] = bias
        layers.append((padded_weight, padded_bias))
    return layers


def export_network(model, folded):
    """The folded network as torch layers, as the package runs it."""
    network = Network(model.inputs, model.outputs, model.trained_width, model.hidden_layers,
                      penultimate=folded[-2][0].shape[0])
    with torch.no_grad():
        for layer, (weight, bias) in zip(network.layers, folded):
            layer.weight.copy_(torch.from_numpy(weight))
            layer.bias.copy_(torch.from_numpy(bias))
    network.eval()
    return network


def reference_forward(layers, x):
    """The program's evaluation in numpy, on the padded weights."""
    inputs = x
    value = x
    for k, (weight, bias) in enumerate(layers):
        if 0 < k < len(layers) - 1:
            value = np.concatenate([value, inputs], axis=1)
        value = value @ weight.T + bias
        if k < len(layers) - 1:
            value = np.where(value < 0, value * LEAKY_SLOPE, value)
    return value


def write_weights(model, layers, root):
    folder = Path(root) / model.folder
    folder.mkdir(parents=True, exist_ok=True)
    for k, (weight, bias) in enumerate(layers, start=1):
        weight.astype("<f4").tofile(folder / f"linear_{k}_w.bin")
        bias.astype("<f4").tofile(folder / f"linear_{k}_b.bin")


def export_package(network, folder, windows):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "model.onnx"
    network.as_matrices = True
    torch.onnx.export(network, torch.zeros(windows, 216), str(path), opset_version=10, input_names=["input"],
                      output_names=["output"])
    exported = onnx.load(str(path))
    onnx.checker.check_model(exported)
    manifest = {
        "id": f"formwell.{PACKAGE}",
        "name": PACKAGE,
        "author": "Formwell",
        "description": "Predicts the distances of the eight new voxels of each of 1024 old ones, from the 6 x 6 x 6 "
                       "distances around it, when a layer's resolution is doubled",
        "version": 1,
        "sdkVersion": "1.0.0",
        "targets": {"WinML": {
            "components": [{"name": "file", "path": "model.onnx"}],
            "inputs": [{"name": "input", "featureType": "tensor",
                        "tensor": {"shape": [windows, 216], "dataType": "float"}}],
            "outputs": [{"name": "output", "featureType": "tensor",
                         "tensor": {"shape": [windows, 8], "dataType": "float"}}],
        }},
        "encryption": {},
    }
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    return sorted({node.op_type for node in exported.graph.node})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output", nargs="?")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--model", type=int, action="append", choices=range(6))
    arguments = parser.parse_args()
    torch.manual_seed(SEED)
    # A smoke run shares the machine with the other tests: more threads would only spin against them.
    torch.set_num_threads(1 if arguments.smoke else THREADS)
    weights_root = Path(arguments.output) if arguments.output else ROOT / "assets" / "raw"
    package = Path(arguments.output) if arguments.output else ROOT / "assets" / "raw" / "ml" / PACKAGE
    chosen = arguments.model if arguments.model else range(6)
    figures_path = weights_root / "big" / "mlp" / "training.json"
    figures = json.loads(figures_path.read_text()) if figures_path.exists() and not arguments.smoke else {}

    with tempfile.TemporaryDirectory() as scratch:
        for number in chosen:
            model = MODELS[number]
            started = time.time()
            solids = 2 if arguments.smoke else model.solids
            held_out = 2 if arguments.smoke else max(8, solids // 6)
            data = (sample(model, 0, solids, scratch), sample(model, VALIDATION_SEED, held_out, scratch))
            test_x, test_y = sample(model, TEST_SEED, held_out, scratch)
            sampled = time.time() - started
            print(f"model {number}: {len(data[0][0])} training windows, {len(data[1][0])} validation, "
                  f"{len(test_x)} test, sampled in {sampled:.0f} s", flush=True)
            steps = 20 if arguments.smoke else model.steps
            network, seconds = train(model, data, steps, lambda line: print(line, flush=True))
            folded = folded_layers(model, network)
            layers = padded_layers(model, folded)
            with torch.no_grad():
                trained = network(torch.from_numpy(test_x)).numpy()
            # The padded weights give what the trained network gives.
            padded = reference_forward(layers, test_x[:256])
            assert np.allclose(padded, trained[:256], atol=1e-4), "folding or padding changed the network"
            write_weights(model, layers, weights_root)
            figures[str(number)] = {
                "training_windows": len(data[0][0]),
                "test_windows": len(test_x),
                "steps": steps,
                "trained_width": model.trained_width,
                "seconds": round(sampled + seconds),
                "test_error": round(near_surface_error(np.clip(trained, -2, 2), test_y), 5),
                "linear_test_error": round(near_surface_error(np.clip(test_x @ baseline_matrix(model).T, -2, 2),
                                                              test_y), 5),
            }
            print(f"model {number}: {figures[str(number)]}", flush=True)
            if number == 2:
                operators = export_package(export_network(model, folded), package, 1024)
                print(f"{PACKAGE}: operators {' '.join(operators)}", flush=True)
    if not arguments.smoke:
        figures_path.write_text(json.dumps(figures, indent=2, sort_keys=True) + "\n")
    elif 2 not in chosen:
        # The smoke run checks the package's export whichever model it trained.
        export_package(Network(216, 8, 8, 4).eval(), package, 1024)


if __name__ == "__main__":
    main()
