"""Trains the shape encoder that the program carries and writes it as one float16 ONNX file.

Data: the point clouds that `generate_shape_catalogue --training` writes, Z up, from seeds that the catalogue and its
checks never use: the catalogue's families, chairs and tables of many more builds and proportions than the families'
(chairs with other supports, backs and arms and upholstered armchairs; tables low to high, square, oblong, round and
oval, on legs, columns over many feet, trestles, slabs or a pedestal of drawers, with aprons, stretchers and lower
shelves), other kinds of furniture and objects, and the shipped stamps, each stretched at random along its axes and a
class of its own; each object also a little fatter or thinner. Every step takes two views of each of 64 objects: eight
chairs and eight tables, the kinds of most builds, and four of each of 12 other kinds drawn at random. A view is 384
random points, stretched by up to 30 % along each axis, jittered by 0.5 % of the diagonal and turned about the up axis
by up to 45 degrees, and every other view tilted too, by up to 60 degrees about a level axis (the program's search tries
the 24 turns of a cube, so a turned object is met by one of them within these angles), normalised as the program
normalises a cloud. Loss: NT-Xent between the two views of an object (temperature 0.07) at half weight, a supervised
contrastive term over the kinds, and a cross-entropy that draws each view to a learnt direction of its kind
(temperature 0.1; the directions are not exported). Adam with cosine decay over 2000 steps.

The network is the point-cloud encoder of the model library's test models: five point-wise convolutions with instance
normalisation and rectifiers, a maximum over the points and a division by the length, 148,992 parameters. It is
exported by the same graph writer as those models, in float32 and float16, and the two are compared. The program
carries the float16 model.onnx; manifest.json describes it as a package.

Usage: train.py [--smoke] [OUTPUT_FOLDER] [--clouds FOLDER] [--threads N] [--steps N] [--snapshots FOLDER], by default
assets/raw/ml/shape_encoder, with clouds made by the generator named in SHAPE_CATALOGUE_GENERATOR, or else the one of
build/release.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import onnx
import torch

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "generators" / "ml_packages"))
import generate as packages  # noqa: E402

SEED = 44
THREADS = 6
STEPS = 2000
OBJECTS = 64
OBJECTS_A_KIND = 4
# Chairs and tables come in far more builds than the other kinds: every step draws this many of each.
MANY_BUILT_KINDS = ("chair", "table")
OBJECTS_A_MANY_BUILT_KIND = 8
VIEW_POINTS = 384
TEMPERATURE = 0.07
INSTANCE_SHARE = 0.5
PROXY_TEMPERATURE = 0.1
PROXY_SHARE = 1.0
LEARNING_RATE = 1e-3
STRETCH = 0.30
JITTER = 0.005
SPIN_DEGREES = 45.0
TILT_DEGREES = 60.0
OBJECTS_A_FAMILY = 300
ACCURACY_OBJECTS = 4000
HALF_TOLERANCE = 2e-3
SNAPSHOT_STEPS = 500
DEFAULT_GENERATOR = ROOT / "build" / "release" / "generators" / "shape_catalogue" / "generate_shape_catalogue"


class Encoder(torch.nn.Module):
    def __init__(self):
        super().__init__()
        widths = packages.WIDTHS
        self.convs = torch.nn.ModuleList(torch.nn.Conv1d(a, b, 1) for a, b in zip(widths, widths[1:]))

    def forward(self, points):
        x = points.transpose(1, 2)
        for conv in self.convs:
            x = torch.relu(torch.nn.functional.instance_norm(conv(x), eps=packages.EPSILON))
        pooled = x.max(dim=2).values
        return pooled / pooled.norm(dim=1, keepdim=True).clamp_min(packages.NORM_FLOOR)


def normalised(points):
    """As the program normalises: the box centred on the origin with a diagonal of 1."""
    low = points.min(dim=1, keepdim=True).values
    high = points.max(dim=1, keepdim=True).values
    diagonal = (high - low).norm(dim=2, keepdim=True).clamp_min(1e-6)
    return (points - (low + high) / 2) / diagonal


def rotations(axis, angle):
    """Rotation matrices [n, 3, 3] by `angle` about the unit `axis`, Rodrigues' formula."""
    count = len(angle)
    k = torch.zeros(count, 3, 3)
    k[:, 0, 1], k[:, 0, 2], k[:, 1, 2] = -axis[:, 2], axis[:, 1], -axis[:, 0]
    k = k - k.transpose(1, 2)
    eye = torch.eye(3).expand(count, 3, 3)
    return eye + torch.sin(angle)[:, None, None] * k + (1 - torch.cos(angle))[:, None, None] * (k @ k)


def turns(count, generator):
    """A spin about Z by up to SPIN_DEGREES, and for every other view a tilt by up to TILT_DEGREES about a level axis."""
    up = torch.tensor([0.0, 0.0, 1.0]).expand(count, 3)
    spin = (torch.rand(count, generator=generator) * 2 - 1) * math.radians(SPIN_DEGREES)
    heading = torch.rand(count, generator=generator) * 2 * math.pi
    level = torch.stack([torch.cos(heading), torch.sin(heading), torch.zeros(count)], dim=1)
    tilted = torch.rand(count, generator=generator) < 0.5
    tilt = torch.rand(count, generator=generator) * math.radians(TILT_DEGREES) * tilted
    return rotations(level, tilt) @ rotations(up, spin)


def views(clouds, generator):
    """One augmented view of each cloud [n, points, 3]."""
    n, points, _ = clouds.shape
    chosen = torch.stack([torch.randperm(points, generator=generator)[:VIEW_POINTS] for _ in range(n)])
    view = torch.gather(clouds, 1, chosen[:, :, None].expand(n, VIEW_POINTS, 3))
    view = normalised(view)
    view = view * (1 + (torch.rand(n, 1, 3, generator=generator) * 2 - 1) * STRETCH)
    view = view @ turns(n, generator).transpose(1, 2)
    view = view + torch.randn(view.shape, generator=generator) * JITTER
    return normalised(view)


def contrastive_loss(first, second, families, proxies):
    """NT-Xent between the two views of each object, the supervised term over families, and a term that draws each view
    to a learnt direction of its kind and away from the others' (the directions are not exported)."""
    embeddings = torch.cat([first, second])
    n = first.shape[0]
    similarity = embeddings @ embeddings.T / TEMPERATURE
    self_mask = torch.eye(2 * n, dtype=torch.bool)
    similarity = similarity.masked_fill(self_mask, -1e9)
    log_probability = similarity - torch.logsumexp(similarity, dim=1, keepdim=True)
    partner = torch.cat([torch.arange(n, 2 * n), torch.arange(0, n)])
    instance = -log_probability[torch.arange(2 * n), partner].mean()
    labels = torch.cat([families, families])
    same = (labels[:, None] == labels[None, :]) & ~self_mask
    supervised = -(log_probability * same).sum(dim=1) / same.sum(dim=1).clamp_min(1)
    directions = proxies / proxies.norm(dim=1, keepdim=True).clamp_min(packages.NORM_FLOOR)
    proxy = torch.nn.functional.cross_entropy(embeddings @ directions.T / PROXY_TEMPERATURE, labels)
    return INSTANCE_SHARE * instance + supervised.mean() + PROXY_SHARE * proxy


def load_clouds(folder):
    clouds = np.load(folder / "clouds.npy").astype(np.float32)
    families = np.load(folder / "families.npy").astype(np.int64)
    instances = np.load(folder / "instances.npy").astype(np.int64)
    names = (folder / "families.txt").read_text().split("\n")
    return torch.from_numpy(clouds), torch.from_numpy(families), torch.from_numpy(instances), names


def family_accuracy(model, clouds, families, generator):
    """Nearest-neighbour kind of a view of each of some objects among the views of the others."""
    chosen = torch.randperm(len(clouds), generator=generator)[:ACCURACY_OBJECTS]
    clouds, families = clouds[chosen], families[chosen]
    with torch.no_grad():
        reference = torch.cat([model(views(clouds[i:i + 256], generator)) for i in range(0, len(clouds), 256)])
    similarity = reference @ reference.T
    similarity.fill_diagonal_(-2)
    nearest = similarity.argmax(dim=1)
    return float((families[nearest] == families).float().mean())


def layers_of(model):
    return [(conv.weight.detach().double().numpy(), conv.bias.detach().double().numpy()) for conv in model.convs]


def export(model, folder, sample):
    folder.mkdir(parents=True, exist_ok=True)
    layers = layers_of(model)
    full = packages.encoder_model(layers, np.float32)
    half = packages.encoder_model(layers, np.float16)
    path = folder / "model.onnx"
    onnx.save(half, str(path))
    manifest = {
        "id": "formwell.shape_encoder",
        "name": "shape_encoder",
        "author": "Formwell",
        "description": "Encodes point clouds, normalised to a centred box of diagonal 1, as unit vectors of 1024 floats",
        "version": 1,
        "sdkVersion": "1.0.0",
        "targets": {"WinML": {
            "components": [{"name": "file", "path": "model.onnx"}],
            "inputs": [{"name": "input", "featureType": "tensor",
                        "tensor": {"shape": [24, packages.POINTS, 3], "dataType": "float16"}}],
            "outputs": [{"name": "output", "featureType": "tensor",
                         "tensor": {"shape": [24, packages.WIDTHS[-1]], "dataType": "float16"}}],
        }},
        "encryption": {},
    }
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    # The float16 weights against float32, both in the reference evaluator of the model library's tests.
    rounded = [(w.astype(np.float16).astype(np.float64), b.astype(np.float16).astype(np.float64)) for w, b in layers]
    difference = np.abs(packages.encoder_reference(rounded, sample) - packages.encoder_reference(layers, sample)).max()
    onnx.checker.check_model(full)
    return path, difference


def generator_program():
    found = Path(os.environ.get("SHAPE_CATALOGUE_GENERATOR") or DEFAULT_GENERATOR)
    if not found.is_file():
        sys.exit(f"no catalogue generator at {found}: build the target generate_shape_catalogue first")
    return str(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("output", nargs="?", default=str(ROOT / "assets" / "raw" / "ml" / "shape_encoder"))
    parser.add_argument("--clouds", help="a folder of the generator's training clouds")
    parser.add_argument("--threads", type=int, default=THREADS, help="torch's threads for a full run")
    parser.add_argument("--steps", type=int, default=STEPS, help="steps of a full run")
    parser.add_argument("--snapshots", help="also writes the model every SNAPSHOT_STEPS steps into FOLDER/step_N")
    arguments = parser.parse_args()
    torch.manual_seed(SEED)
    # A smoke run shares the machine with the other tests: more threads would only spin against them.
    torch.set_num_threads(1 if arguments.smoke else arguments.threads)
    generator = torch.Generator().manual_seed(SEED)

    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(arguments.clouds) if arguments.clouds else Path(scratch)
        if not arguments.clouds:
            count = 4 if arguments.smoke else OBJECTS_A_FAMILY
            subprocess.run([generator_program(), "--training", str(folder), str(count)], check=True)
        clouds, families, instances, names = load_clouds(folder)

    model = Encoder()
    parameters = sum(p.numel() for p in model.parameters())
    assert parameters == 148992, parameters
    steps = 20 if arguments.smoke else arguments.steps
    kinds_total = int(families.max()) + 1
    proxies = torch.nn.Parameter(torch.rand(kinds_total, packages.WIDTHS[-1], generator=generator))
    optimiser = torch.optim.Adam([*model.parameters(), proxies], lr=LEARNING_RATE)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, steps)
    objects = int(instances.max()) + 1
    by_object = [torch.nonzero(instances == i).flatten() for i in range(objects)]
    object_family = torch.stack([families[rows[0]] for rows in by_object])
    batch = min(OBJECTS, objects)
    # Each step draws a few objects of each of some kinds, so that every object has others of its kind to be drawn to,
    # and more of the kinds of many builds, in every step.
    by_kind = {k: torch.nonzero(object_family == k).flatten() for k in range(kinds_total)}
    by_kind = {k: members for k, members in by_kind.items() if len(members) > 0}
    many_built = [k for k in by_kind if names[k] in MANY_BUILT_KINDS]
    others = [k for k in by_kind if k not in many_built]
    kinds_a_step = max(1, min(len(others), (batch - OBJECTS_A_MANY_BUILT_KIND * len(many_built)) // OBJECTS_A_KIND))

    def drawn(kind, count):
        return by_kind[kind][torch.randperm(len(by_kind[kind]), generator=generator)[:count]]

    started = time.monotonic()
    for step in range(steps):
        kinds = [others[i] for i in torch.randperm(len(others), generator=generator)[:kinds_a_step].tolist()]
        chosen = torch.cat([drawn(k, OBJECTS_A_MANY_BUILT_KIND) for k in many_built] +
                           [drawn(k, OBJECTS_A_KIND) for k in kinds])
        variants = torch.stack([by_object[i][torch.randint(len(by_object[i]), (2,), generator=generator)]
                                for i in chosen.tolist()])
        first = model(views(clouds[variants[:, 0]], generator))
        second = model(views(clouds[variants[:, 1]], generator))
        loss = contrastive_loss(first, second, object_family[chosen], proxies)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 50 == 0 or step == steps - 1:
            print(f"step {step}: loss {loss.item():.4f}, {time.monotonic() - started:.0f} s", flush=True)
        if arguments.snapshots and (step + 1) % SNAPSHOT_STEPS == 0 and step + 1 < steps:
            export(model, Path(arguments.snapshots) / f"step_{step + 1}", normalised(clouds[:8, :2048]).numpy().astype(np.float64))
    print(f"trained {steps} steps in {time.monotonic() - started:.0f} s on {torch.get_num_threads()} threads")

    model.eval()
    print(f"family accuracy of a view's nearest neighbour: {family_accuracy(model, clouds, families, generator):.3f}")
    sample = normalised(clouds[:8, :2048]).numpy().astype(np.float64)
    path, difference = export(model, Path(arguments.output), sample)
    print(f"wrote {path} ({path.stat().st_size} bytes); float16 weights against float32: {difference:.2e}")
    if difference > HALF_TOLERANCE:
        sys.exit(f"the float16 weights change the encodings by {difference:.2e}, more than {HALF_TOLERANCE}")


if __name__ == "__main__":
    main()
