"""Digit images framed as MNIST frames them: white ink on black in 28 x 28 pixels of 0 to 1, the ink's box fitted into
20 x 20 and centred by its centre of mass. The trainer and the tests' handwriting set share it."""

import gzip
from pathlib import Path

import numpy as np
from PIL import Image

FRAME = 28
BOX = 20
HANDWRITING = Path("/usr/lib/python3/dist-packages/sklearn/datasets/data/digits.csv.gz")


def frame(ink):
    """`ink`, a 2-D array of 0 to 1 with 1 for ink, as a 28 x 28 float32 frame; a blank image stays blank."""
    rows = np.flatnonzero(ink.max(axis=1) > 0.05)
    columns = np.flatnonzero(ink.max(axis=0) > 0.05)
    result = np.zeros((FRAME, FRAME), np.float32)
    if rows.size == 0:
        return result
    box = ink[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]
    scale = BOX / max(box.shape)
    size = (max(1, round(box.shape[1] * scale)), max(1, round(box.shape[0] * scale)))
    fitted = np.asarray(Image.fromarray((box * 255).astype(np.uint8)).resize(size, Image.LANCZOS), np.float32) / 255
    fitted = np.clip(fitted, 0, 1)
    total = fitted.sum()
    if total <= 0:
        return result
    ys, xs = np.indices(fitted.shape)
    cy, cx = (ys * fitted).sum() / total, (xs * fitted).sum() / total
    top = int(round(FRAME / 2 - cy))
    left = int(round(FRAME / 2 - cx))
    top = min(max(top, 0), FRAME - fitted.shape[0])
    left = min(max(left, 0), FRAME - fitted.shape[1])
    result[top:top + fitted.shape[0], left:left + fitted.shape[1]] = fitted
    return result


def handwriting():
    """The handwritten digits that python3-sklearn ships: 8 x 8 images of 0 to 16, and their labels."""
    with gzip.open(HANDWRITING, "rt") as file:
        table = np.loadtxt(file, delimiter=",")
    return table[:, :64].reshape(-1, 8, 8) / 16.0, table[:, 64].astype(np.int64)


def upscaled(image):
    """An 8 x 8 handwritten digit enlarged smoothly to 20 x 20, then framed."""
    big = Image.fromarray((image * 255).astype(np.uint8)).resize((BOX, BOX), Image.BICUBIC)
    return frame(np.clip(np.asarray(big, np.float32) / 255, 0, 1))
