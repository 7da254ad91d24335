"""Copies data/ and assets/ next to the programs, and merges each language's folder of texts into one file.

usage: stage_data.py SOURCE_ROOT DESTINATION MANIFEST
"""

import json
import sys
from pathlib import Path

TRANSLATIONS = Path("assets/raw/translations")


def merged_texts(folder):
    texts, origins = {}, {}
    for file in sorted(folder.glob("*.json")):
        try:
            entries = json.loads(file.read_text(encoding="utf-8"), object_pairs_hook=list)
        except ValueError as error:
            sys.exit(f"{file}: error: {error}")
        for text_id, entry in entries:
            if text_id in texts:
                sys.exit(f"{file}: error: {text_id} is already defined in {origins[text_id]}")
            texts[text_id], origins[text_id] = dict(entry), file.name
    return json.dumps(texts, ensure_ascii=False, indent=1, sort_keys=True).encode()


def files_to_stage(root):
    """Maps each destination, as a relative path, to its content."""
    files = {}
    for file in [*root.glob("data/**/*"), *root.glob("assets/**/*")]:
        path = file.relative_to(root)
        if file.is_dir() and path.parent == TRANSLATIONS:
            files[path.with_suffix(".json")] = merged_texts(file)
        elif file.is_file() and path.parent.parent != TRANSLATIONS:
            files[path] = file.read_bytes()
    return files


def main(root, destination, manifest):
    files = files_to_stage(root)
    staged_before = manifest.read_text().splitlines() if manifest.exists() else []
    for stale in set(map(Path, staged_before)) - files.keys():
        (destination / stale).unlink(missing_ok=True)

    # Unchanged files are left alone, so that a running program reloads only what was edited.
    for path, content in files.items():
        target = destination / path
        if not target.exists() or target.read_bytes() != content:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(content)
    manifest.write_text("".join(f"{path}\n" for path in sorted(files)))


if __name__ == "__main__":
    main(*map(Path, sys.argv[1:]))
