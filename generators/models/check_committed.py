"""Checks every committed model with python3-onnx's checker, and that each manifest's components exist.

Usage: check_committed.py FOLDER (the committed packages, assets/raw/ml)
"""

import json
import sys
from pathlib import Path

import onnx


def main(folder):
    folder = Path(folder)
    models = sorted(folder.glob("**/*.onnx"))
    if not models:
        sys.exit(f"no models in {folder}")
    for model in models:
        onnx.checker.check_model(onnx.load(str(model)))
        print(f"{model.relative_to(folder)}: accepted")
    for manifest in sorted(folder.glob("*/manifest.json")):
        for target in json.loads(manifest.read_text())["targets"].values():
            for component in target["components"]:
                if not (manifest.parent / component["path"]).is_file():
                    sys.exit(f"{manifest.relative_to(folder)} names {component['path']}, which is missing")


if __name__ == "__main__":
    main(sys.argv[1])
