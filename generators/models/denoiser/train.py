"""Trains the denoiser on renders of our own path tracer (render.py) and writes its manifest and ONNX model.

The network reads the feature stack (albedo, depth, roughness, metalness, normal, emission, luminance variance), the
log of one plus the error image (the variance of the noisy mean) and the log of one plus the noisy radiance. A small
convolutional network predicts, for each of three gather passes of 5 x 5 pixels at dilations 1, 2 and 4, eight
affinity features, the affinity scale s and the centre weight w0. Each pass is the operator "custom_gather" of the
domain "rozo": the radiance of the window weighted by exp(-s |f - f0|^2), the centre by w0, divided here by the sum
of the weights. The result is cropped by 49 pixels a side: 512 x 512 in, 414 x 414 out.

Figures on the held-out scenes (PSNR of the tone-mapped colour x / (1 + x) over the 414 x 414 result): the network,
the noisy input, and the same three passes with fixed bilateral settings (albedo, normal and depth as the affinity
features, one scale per pass chosen on the training scenes, w0 = 1).

Usage: train.py [--smoke] [OUTPUT_FOLDER] [--renders FOLDER]. By default the package goes to assets/raw/ml/denoiser
and the renders are cached in build/denoiser_renders.
"""

import argparse
import json
import sys
import time
from pathlib import Path

import numpy as np
import onnx
import onnx.numpy_helper
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))
import render  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
SEED = 43
THREADS = 6
TILE = 512
CROP_SIDE = 49
OUTPUT = TILE - 2 * CROP_SIDE
TRAIN_CROP = 96
# The loss and the figures leave out pixels this close to a crop's edge, where zero padding stands in for context.
LOSS_MARGIN = 20
BATCH = 4
STEPS = 1500
WIDTH = 32
KERNEL = 5
DILATIONS = (1, 2, 4)
AFFINITY = 8
# Added to the centre weight, so that a pass never divides by zero.
CENTRE_FLOOR = 1e-3
OPSET = 11
FEATURE_CHANNELS = 11
IMAGE_CHANNELS = 4
INPUT_CHANNELS = FEATURE_CHANNELS + 2 * IMAGE_CHANNELS


def gather(radiance, parameters, features, kernel_size, dilation):
    """The operator's formula in torch: the weighted radiance [B, 4, H, W] and the sum of the weights [B, 1, H, W].
    Neighbours outside the image add nothing. The window is walked offset by offset over zero-padded copies."""
    _, _, h, w = radiance.shape
    reach = kernel_size // 2
    pad = max(reach, 0) * dilation
    padded_radiance = torch.nn.functional.pad(radiance, (pad, pad, pad, pad))
    padded_features = torch.nn.functional.pad(features, (pad, pad, pad, pad))
    inside = torch.nn.functional.pad(torch.ones_like(radiance[:, :1]), (pad, pad, pad, pad))
    scale, centre_weight = parameters[:, 0:1], parameters[:, 1:2]
    weighted = torch.zeros_like(radiance)
    weights = torch.zeros_like(radiance[:, :1])
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            y, x = pad + dy * dilation, pad + dx * dilation
            if dx == 0 and dy == 0:
                weight = centre_weight
            else:
                neighbour = padded_features[:, :, y:y + h, x:x + w]
                d2 = ((features - neighbour) ** 2).sum(1, keepdim=True)
                weight = torch.exp(-scale * d2) * inside[:, :, y:y + h, x:x + w]
            weighted = weighted + weight * padded_radiance[:, :, y:y + h, x:x + w]
            weights = weights + weight
    return weighted, weights


def gather_unfolded(radiance, parameters, features, kernel_size, dilation):
    """`gather` over all window offsets at once, for the exporter."""
    b, _, h, w = radiance.shape
    pad = max(kernel_size // 2, 0) * dilation

    def windows(x):
        return torch.nn.functional.unfold(x, kernel_size, dilation=dilation, padding=pad).view(
            b, x.shape[1], kernel_size * kernel_size, h, w)

    d2 = ((features[:, :, None] - windows(features)) ** 2).sum(1)
    inside = windows(torch.ones(b, 1, h, w, dtype=radiance.dtype))[:, 0]
    weights = torch.exp(-parameters[:, 0:1] * d2) * inside
    centre = (kernel_size * kernel_size) // 2
    weights = torch.cat([weights[:, :centre], parameters[:, 1:2], weights[:, centre + 1:]], 1)
    return (weights[:, None] * windows(radiance)).sum(2), weights.sum(1, keepdim=True)


class CustomGather(torch.autograd.Function):
    """The gather as the exported graph names it; evaluated by `gather` while tracing."""

    @staticmethod
    def forward(ctx, radiance, parameters, features, kernel_size, dilation):
        # The exporter cannot trace through the offset loop of `gather`; this form gives the same values.
        return gather_unfolded(radiance, parameters, features, kernel_size, dilation)

    @staticmethod
    def symbolic(g, radiance, parameters, features, kernel_size, dilation):
        return g.op("rozo::custom_gather", radiance, parameters, features, kernel_size_i=kernel_size,
                    kernel_dilation_i=dilation, outputs=2)


class Denoiser(torch.nn.Module):
    def __init__(self):
        super().__init__()
        passes = len(DILATIONS)
        self.layers = torch.nn.ModuleList([
            torch.nn.Conv2d(INPUT_CHANNELS, WIDTH, 3, padding=1),
            torch.nn.Conv2d(WIDTH, WIDTH, 3, padding=2, dilation=2),
            torch.nn.Conv2d(WIDTH, WIDTH, 3, padding=4, dilation=4),
            torch.nn.Conv2d(WIDTH, WIDTH, 3, padding=8, dilation=8),
            torch.nn.Conv2d(WIDTH, WIDTH, 3, padding=1),
        ])
        self.head = torch.nn.Conv2d(WIDTH, passes * (AFFINITY + 2), 1)
        self.exporting = False
        self.crop = True

    def forward(self, features, error, radiance):
        value = torch.cat([features, torch.log(error + 1), torch.log(radiance + 1)], 1)
        for layer in self.layers:
            value = torch.relu(layer(value))
        predicted = self.head(value)
        result = radiance
        for index, dilation in enumerate(DILATIONS):
            first = index * (AFFINITY + 2)
            affinity = predicted[:, first:first + AFFINITY]
            scale = predicted[:, first + AFFINITY:first + AFFINITY + 1]
            centre = predicted[:, first + AFFINITY + 1:first + AFFINITY + 2]
            parameters = torch.cat([scale * scale, centre * centre + CENTRE_FLOOR], 1)
            result = self.filtered(result, parameters, affinity, dilation)
        if self.crop:
            result = result[:, :, CROP_SIDE:-CROP_SIDE, CROP_SIDE:-CROP_SIDE]
        return result

    def filtered(self, radiance, parameters, affinity, dilation):
        run = CustomGather.apply if self.exporting else gather
        weighted, weights = run(radiance, parameters, affinity, KERNEL, dilation)
        return weighted / torch.cat([weights] * IMAGE_CHANNELS, 1)


def bilateral(features, radiance, scales):
    """The three passes with fixed settings: albedo, normal and depth as the affinity features, w0 = 1."""
    affinity = torch.cat([features[:, 0:3], features[:, 6:9], features[:, 3:4],
                          torch.zeros_like(features[:, :1])], 1)
    result = radiance
    for scale, dilation in zip(scales, DILATIONS):
        parameters = torch.cat([torch.full_like(radiance[:, :1], scale), torch.ones_like(radiance[:, :1])], 1)
        weighted, weights = gather(result, parameters, affinity, KERNEL, dilation)
        result = weighted / weights
    return result


def tone(x):
    return x / (1 + x)


def psnr(a, b):
    mse = float(np.mean((tone(np.clip(a[:3], 0, None)) - tone(np.clip(b[:3], 0, None))) ** 2))
    return 10 * np.log10(1 / max(mse, 1e-12))


def tensors(pair):
    return (torch.from_numpy(pair["features"])[None], torch.from_numpy(pair["error"])[None],
            torch.from_numpy(pair["radiance"])[None], torch.from_numpy(pair["reference"])[None])


def crops(rng, pairs, side):
    batch = [[] for _ in range(4)]
    for _ in range(BATCH):
        pair = pairs[int(rng.integers(len(pairs)))]
        size = pair["radiance"].shape[1]
        y, x = (int(v) for v in rng.integers(0, size - side + 1, 2))
        flip = bool(rng.integers(2))
        for slot, key in enumerate(("features", "error", "radiance", "reference")):
            piece = pair[key][:, y:y + side, x:x + side]
            batch[slot].append(piece[:, :, ::-1] if flip else piece)
    return [torch.from_numpy(np.ascontiguousarray(np.stack(items))) for items in batch]


def l1_interior(predicted, reference):
    m = LOSS_MARGIN
    return torch.nn.functional.l1_loss(torch.log1p(predicted[:, :3, m:-m, m:-m].clamp_min(0)),
                                       torch.log1p(reference[:, :3, m:-m, m:-m]))


def train(network, pairs, steps, side, rng, log):
    network.crop = False
    optimiser = torch.optim.Adam(network.parameters(), lr=1e-3)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, max(steps, 1))
    started = time.time()
    for step in range(steps):
        features, error, radiance, reference = crops(rng, pairs, side)
        loss = l1_interior(network(features, error, radiance), reference)
        optimiser.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(network.parameters(), 1.0)
        optimiser.step()
        schedule.step()
        if (step + 1) % 100 == 0 or step + 1 == steps:
            log(f"step {step + 1}: loss {loss.item():.4f}, {time.time() - started:.0f} s")
    network.crop = True
    network.eval()
    return time.time() - started


def choose_bilateral_scales(pairs, side, rng, scales=(1, 3, 10, 30, 100, 300, 1000)):
    """The scale of each pass, the same for all three, that gives the training crops the lowest loss."""
    best = None
    batches = [crops(rng, pairs, side) for _ in range(4)]
    with torch.no_grad():
        for scale in scales:
            loss = sum(float(l1_interior(bilateral(f, r, (scale,) * 3), ref)) for f, _, r, ref in batches)
            if best is None or loss < best[0]:
                best = (loss, scale)
    return (best[1],) * len(DILATIONS)


def centre(x):
    return x[..., CROP_SIDE:-CROP_SIDE, CROP_SIDE:-CROP_SIDE]


def evaluate(network, held_out, scales):
    figures = {"network": [], "noisy": [], "bilateral": []}
    with torch.no_grad():
        for pair in held_out:
            features, error, radiance, reference = tensors(pair)
            figures["network"].append(psnr(network(features, error, radiance)[0].numpy(), centre(pair["reference"])))
            figures["noisy"].append(psnr(centre(pair["radiance"]), centre(pair["reference"])))
            figures["bilateral"].append(psnr(centre(bilateral(features, radiance, scales)[0].numpy()),
                                             centre(pair["reference"])))
    return {kind: round(float(np.mean(values)), 3) for kind, values in figures.items()}


def export(network, folder, tile=TILE):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "model.onnx"
    network.exporting = True
    inputs = (torch.zeros(1, FEATURE_CHANNELS, tile, tile), torch.zeros(1, IMAGE_CHANNELS, tile, tile),
              torch.zeros(1, IMAGE_CHANNELS, tile, tile))
    torch.onnx.export(network, inputs, str(path), opset_version=OPSET, custom_opsets={"rozo": 1},
                      input_names=["input_features", "input_error", "input_radiance"], output_names=["output"],
                      do_constant_folding=False)
    network.exporting = False
    exported = onnx.load(str(path))
    onnx.checker.check_model(exported)

    def tensor(name, channels, side):
        return {"name": name, "featureType": "tensor",
                "tensor": {"shape": [1, channels, side, side], "dataType": "float"}}

    manifest = {
        "id": "formwell.denoiser",
        "name": "denoiser",
        "author": "Formwell",
        "description": "Denoises a 512 x 512 tile of a path-traced render into its central 414 x 414 pixels",
        "version": 1,
        "sdkVersion": "1.0.0",
        "targets": {"WinML": {
            "components": [{"name": "file", "path": "model.onnx"}],
            "inputs": [tensor("input_features", FEATURE_CHANNELS, tile), tensor("input_error", IMAGE_CHANNELS, tile),
                       tensor("input_radiance", IMAGE_CHANNELS, tile)],
            "outputs": [tensor("output", IMAGE_CHANNELS, tile - 2 * CROP_SIDE)],
        }},
        "encryption": {},
    }
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    return sorted({f"{node.domain}.{node.op_type}" if node.domain else node.op_type for node in exported.graph.node})


def load_from_onnx(path):
    """The network with the weights of an exported model, for the tests' reference forward."""
    network = Denoiser()
    initialisers = {item.name: torch.from_numpy(onnx.numpy_helper.to_array(item).copy())
                    for item in onnx.load(str(path)).graph.initializer}
    state = network.state_dict()
    for name in state:
        state[name] = initialisers[name]
    network.load_state_dict(state)
    network.eval()
    return network


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output", nargs="?")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--renders")
    arguments = parser.parse_args()
    torch.manual_seed(SEED)
    # The smoke run shares the machine with the rest of the tests.
    torch.set_num_threads(1 if arguments.smoke else THREADS)
    rng = np.random.default_rng(SEED)
    folder = Path(arguments.output) if arguments.output else ROOT / "assets" / "raw" / "ml" / "denoiser"
    started = time.time()
    if arguments.smoke:
        # A tiny scene rendered afresh, a short run and the export of a small tile.
        pairs = [render.render_pair(list(render.TRAIN_SEEDS)[0], 56, 4)]
        held_out = [render.render_pair(list(render.TEST_SEEDS)[0], 104, 4)]
        side, steps = 48, 20
    else:
        cache = Path(arguments.renders) if arguments.renders else ROOT / "build" / "denoiser_renders"
        pairs = [render.cached_pair(cache, seed, render.TRAIN_SIZE) for seed in render.TRAIN_SEEDS]
        held_out = [render.cached_pair(cache, seed, render.TEST_SIZE) for seed in render.TEST_SEEDS]
        side, steps = TRAIN_CROP, STEPS
    rendered = time.time() - started
    print(f"{len(pairs)} training and {len(held_out)} held-out scenes in {rendered:.0f} s", flush=True)

    network = Denoiser()
    seconds = train(network, pairs, steps, side, rng, lambda line: print(line, flush=True))
    scales = choose_bilateral_scales(pairs, side, rng, (3, 30)) if arguments.smoke else \
        choose_bilateral_scales(pairs, side, rng)
    operators = export(network, folder, 128 if arguments.smoke else TILE)
    figures = {"training_scenes": len(pairs), "held_out_scenes": len(held_out),
               "training_size": render.TRAIN_SIZE, "held_out_size": render.TEST_SIZE,
               "noisy_samples": render.NOISY_SAMPLES, "reference_samples": render.REFERENCE_SAMPLES,
               "steps": steps, "crop": side, "batch": BATCH,
               "parameters": sum(p.numel() for p in network.parameters()), "seconds": round(seconds),
               "bilateral_scale": scales[0], "psnr": evaluate(network, held_out, scales)}
    if not arguments.smoke:
        (folder / "training.json").write_text(json.dumps(figures, indent=2, sort_keys=True) + "\n")
    print(f"denoiser: operators {' '.join(operators)}; {json.dumps(figures)}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
