"""Trains the ten-class digit classifier of the `mnist` package and writes its manifest and ONNX model.

Data: digits rendered from the installed fonts, turned, sheared, scaled, blurred and stroked at random, and the
handwritten digits 0 to 999 of python3-sklearn in ten slightly shifted copies, all framed as MNIST frames them.
Every seventh font is left out and reported on, and so are the handwritten digits 1000 to 1796.

Usage: train.py [--smoke] [OUTPUT_FOLDER], by default the package's folder under assets/raw/ml.
"""

import argparse
import json
import random
import subprocess
import sys
from pathlib import Path

import numpy as np
import onnx
import torch
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, str(Path(__file__).resolve().parent))
import framing  # noqa: E402

PACKAGE = "mnist"
SEED = 43
THREADS = 6
STEPS = 3000
BATCH = 128
RENDERS = 20000
SHIFTED_COPIES = 10
TRAINING_HANDWRITING = 1000
LEFT_OUT_FONT = 7


def fonts():
    """Every TrueType and OpenType face that fontconfig knows, in a fixed order."""
    listing = subprocess.run(["fc-list", ":", "file"], capture_output=True, text=True, check=True).stdout
    files = sorted({line.split(":")[0].strip() for line in listing.splitlines()
                    if line.split(":")[0].strip().lower().endswith((".ttf", ".otf"))})
    usable = []
    for file in files:
        try:
            font = ImageFont.truetype(file, 40)
            if all(font.getbbox(str(d))[2] > 0 for d in range(10)):
                usable.append(file)
        except OSError:
            pass
    return usable


def render(font_file, digit, rng):
    """One digit of one face, turned ±15°, sheared, scaled, stroked and blurred at random, framed."""
    size = 64
    font = ImageFont.truetype(font_file, rng.randint(36, 52))
    canvas = Image.new("L", (size * 2, size * 2), 0)
    draw = ImageDraw.Draw(canvas)
    stroke = rng.choice([0, 0, 1, 2])
    draw.text((size // 2, size // 4), str(digit), fill=255, font=font, stroke_width=stroke, stroke_fill=255)
    shear = rng.uniform(-0.3, 0.3)
    canvas = canvas.transform(canvas.size, Image.AFFINE, (1, shear, -shear * size, 0, 1, 0), Image.BILINEAR)
    canvas = canvas.rotate(rng.uniform(-15, 15), Image.BILINEAR)
    scale = rng.uniform(0.8, 1.2)
    canvas = canvas.resize((int(canvas.width * scale), int(canvas.height * rng.uniform(0.8, 1.2) * scale)),
                           Image.BILINEAR)
    if rng.random() < 0.5:
        canvas = canvas.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.5)))
    return framing.frame(np.asarray(canvas, np.float32) / 255)


def shifted(image, rng):
    """`image` moved by up to two pixels each way."""
    dy, dx = rng.randint(-2, 2), rng.randint(-2, 2)
    return np.roll(np.roll(image, dy, axis=0), dx, axis=1)


def data(smoke, rng):
    faces = fonts()
    trained = [f for i, f in enumerate(faces) if i % LEFT_OUT_FONT != 0]
    left_out = [f for i, f in enumerate(faces) if i % LEFT_OUT_FONT == 0]
    renders = 200 if smoke else RENDERS
    images, labels = [], []
    for index in range(renders):
        digit = index % 10
        images.append(render(rng.choice(trained), digit, rng))
        labels.append(digit)
    written, written_labels = framing.handwriting()
    framed = [framing.upscaled(image) for image in written]
    training = range(50 if smoke else TRAINING_HANDWRITING)
    for _ in range(1 if smoke else SHIFTED_COPIES):
        for index in training:
            images.append(shifted(framed[index], rng))
            labels.append(written_labels[index])
    held_images = [render(font, digit, rng) for font in left_out for digit in range(10)]
    held_labels = [digit for _ in left_out for digit in range(10)]
    test = range(TRAINING_HANDWRITING, len(framed))
    return ((np.stack(images), np.array(labels)), (np.stack(held_images), np.array(held_labels)),
            (np.stack([framed[i] for i in test]), written_labels[list(test)]), len(faces))


class Classifier(torch.nn.Module):
    """[1, 1, 28, 28] to ten scores: two 5 x 5 convolutions with pools, 64 units, 10 (46,730 parameters)."""

    def __init__(self):
        super().__init__()
        self.conv1 = torch.nn.Conv2d(1, 16, 5)
        self.conv2 = torch.nn.Conv2d(16, 32, 5)
        self.hidden = torch.nn.Linear(32 * 4 * 4, 64)
        self.scores = torch.nn.Linear(64, 10)

    def forward(self, x):
        x = torch.max_pool2d(torch.relu(self.conv1(x)), 2)
        x = torch.max_pool2d(torch.relu(self.conv2(x)), 2)
        x = x.reshape(x.shape[0], -1)
        return self.scores(torch.relu(self.hidden(x)))


def accuracy(model, images, labels):
    with torch.no_grad():
        predicted = model(torch.from_numpy(images[:, None])).argmax(dim=1).numpy()
    return float((predicted == labels).mean())


def export(model, folder):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "model.onnx"
    torch.onnx.export(model, torch.zeros(1, 1, 28, 28), str(path), opset_version=10, input_names=["input"],
                      output_names=["output"])
    exported = onnx.load(str(path))
    onnx.checker.check_model(exported)
    operators = sorted({node.op_type for node in exported.graph.node})
    manifest = {
        "id": "formwell.mnist",
        "name": "mnist",
        "author": "Formwell",
        "description": "Classifies a 28 x 28 image of one handwritten digit, white ink on black in 0 to 1",
        "version": 1,
        "sdkVersion": "1.0.0",
        "targets": {"WinML": {
            "components": [{"name": "file", "path": "model.onnx"}],
            "inputs": [{"name": "input", "featureType": "tensor",
                        "tensor": {"shape": [1, 1, 28, 28], "dataType": "float"}}],
            "outputs": [{"name": "output", "featureType": "tensor",
                         "tensor": {"shape": [1, 10], "dataType": "float"}}],
        }},
        "encryption": {},
    }
    (folder / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    return operators


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output", nargs="?",
                        default=Path(__file__).resolve().parents[3] / "assets" / "raw" / "ml" / PACKAGE)
    parser.add_argument("--smoke", action="store_true")
    arguments = parser.parse_args()
    torch.manual_seed(SEED)
    # A smoke run shares the machine with the other tests: more threads would only spin against them.
    torch.set_num_threads(1 if arguments.smoke else THREADS)
    rng = random.Random(SEED)
    (images, labels), held_out, handwritten, face_count = data(arguments.smoke, rng)

    model = Classifier()
    parameters = sum(p.numel() for p in model.parameters())
    optimiser = torch.optim.Adam(model.parameters(), lr=1e-3)
    generator = np.random.default_rng(SEED)
    steps = 20 if arguments.smoke else STEPS
    for step in range(steps):
        chosen = generator.integers(0, len(images), BATCH)
        batch = torch.from_numpy(images[chosen][:, None])
        loss = torch.nn.functional.cross_entropy(model(batch), torch.from_numpy(labels[chosen]))
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        if step % 500 == 0:
            print(f"step {step}: loss {loss.item():.4f}", flush=True)
    model.eval()
    operators = export(model, Path(arguments.output))
    print(f"faces {face_count}, parameters {parameters}, operators {' '.join(operators)}")
    print(f"left-out fonts: {accuracy(model, *held_out):.3f}")
    print(f"handwritten digits 1000 to 1796: {accuracy(model, *handwritten):.3f}")


if __name__ == "__main__":
    main()
