#!/usr/bin/env python3
"""Lists every classification of usage event that the program can send, and checks it against the sources: each
event that the code builds is listed here, each listed one is built somewhere, and their texts and field keys have
the form that the analytics event accepts (type and subtype in lower case, no text shorter than 2 characters, keys
in lower snake case). An argument that the code computes is written "*".

Argument: the source tree."""

import pathlib
import re
import sys

# workflow, subcategory, type, subtype: where the program builds it.
SENT = {
    ("APP", "Lifecycle", "start", "session"): "the session's start",
    ("APP", "Lifecycle", "success", "session"): "the session's end, twice: the start event closed, and the end",
    ("LIFECYCLE", "Host", "success", "init"): "the ingestion client's start",
    ("HARDWARESOFTWARE", "OS", "info", "linux"): "start-up",
    ("HARDWARESOFTWARE", "Hardware", "gpu", "main-gpu"): "start-up",
    ("HARDWARESOFTWARE", "Hardware", "info", "instruction-set"): "start-up",
    ("HARDWARESOFTWARE", "Headset", "info", "vr-time"): "timed, for the whole run",
    ("HARDWARESOFTWARE", "Headset", "info", "desktop-time"): "timed, for the whole run",
    ("HARDWARESOFTWARE", "InputDevice", "info", "detection"): "the first pen or touch screen",
    ("STABILITY", "RenderDevice", "error", "startup-failure-renderer"): "no render device",
    ("STABILITY", "InputDevice", "error", "startup-failure"): "no tablet input",
    ("STABILITY", "Performance", "info", "low-memory-notification"): "memory low, once a run",
    ("STABILITY", "Internal", "error", "internal-error"): "an error toast",
    ("STABILITY", "CrashReport", "info", "omitted-crash-report"): "crash reports erased unsent",
    ("SETTINGS", "InterfaceOptions", "info", "language"): "the editor's start",
    ("SETTINGS", "InterfaceOptions", "*", "multitouch"): "enable or disable, as the preferences close",
    ("*", "*", "info", "*"): "the time in each application mode and placement mode",
    ("DOCUMENTS", "Scene", "start", "save"): "a save, ended with its outcome",
    ("DOCUMENTS", "Scene", "start", "*"): "a scene's load or import, ended with its outcome",
    ("IMPORT", "Mesh", "start", "mesh-import"): "a mesh import, ended with its outcome",
    ("IMPORT", "Morvane", "start", "morvane-import"): "a volume import, ended with its outcome",
    ("RENDERING", "CameraScreenshot", "start", "render"): "a still, ended with its outcome",
    ("EXPORT", "Scene", "start", "scene-export"): "an export, ended with its outcome",
    ("EXPORT", "Asset", "success", "create-asset"): "a group made an asset",
    ("EXPORT", "Asset", "success", "*"): "an asset's settings copied, pasted or removed",
    ("AUTHORING", "Tools", "select", "tool"): "a tool chosen",
    ("AUTHORING", "Tools", "*", "brush"): "a brush shape picked or edited",
    ("AUTHORING", "Create", "success", "*"): "a new layer, tree or primitive",
    ("AUTHORING", "Create", "success", "csg-tree"): "a tree made for pasted primitives",
    ("AUTHORING", "ChangeResolution", "start", "*"): "a resolution change, ended with its outcome",
    ("AUTHORING", "Conversion", "success", "csg-tree-to-morvane"): "a tree made a layer",
    ("AUTHORING", "Conversion", "success", "static-mesh-to-morvane"): "a model made a layer",
    ("AUTHORING", "Conversion", "error", "static-mesh-to-morvane"): "a model that could not be made a layer",
    ("AUTHORING", "Navigation", "success", "*"): "a pen or touch gesture",
    ("AUTHORING", "SearchByShape", "*", "*"): "shape search",
    ("AUTHORING", "SearchByShape", "*", "search"): "shape search",
    ("AUTHORING", "SearchByShape", "click", "*"): "shape search",
    ("AUTHORING", "SearchByShape", "*", "import"): "shape search",
    ("AUTHORING", "SearchByShape", "*", "server"): "shape search",
}

ARGUMENT = r'\s*("(?:[^"\\]|\\.)*"|[^,()]+(?:\([^()]*\))?[^,()]*)\s*'
CONSTRUCTION = re.compile(r"\bEvent(?:>\(|\s+\w+\(|\()" + ARGUMENT + "," + ARGUMENT + "," + ARGUMENT + "," + ARGUMENT +
                          r"\)")
FIELD_KEY = re.compile(r'"x4r\.([^"]*)"')
# A function that returns an event declares its parameters where a construction passes texts.
PARAMETER = re.compile(r"(?:const\s+)?[\w:<>]+(?:\s*[&*]\s*|\s+)\w+")
SKIPPED_FOLDERS = {"tests", "testing", "bench", "growth", "build"}
# The event's own constructors pass their texts on.
SKIPPED_FILES = {"engine/analytics/Event.cpp"}


def literal(argument):
    return argument[1:-1] if argument.startswith('"') else "*"


def sources(root):
    for path in sorted(root.rglob("*.cpp")):
        relative = path.relative_to(root)
        if not set(relative.parts) & SKIPPED_FOLDERS and relative.parts[0] != "libs" and \
                relative.as_posix() not in SKIPPED_FILES:
            yield path


def main():
    root = pathlib.Path(sys.argv[1])
    faults, built = [], {}
    for path in sources(root):
        text = path.read_text(errors="replace")
        for match in CONSTRUCTION.finditer(text):
            if all(PARAMETER.fullmatch(argument.strip()) for argument in match.groups()):
                continue
            classification = tuple(literal(argument) for argument in match.groups())
            where = f"{path.relative_to(root)}:{text.count(chr(10), 0, match.start()) + 1}"
            built.setdefault(classification, where)
            for position, value in enumerate(classification):
                if value != "*" and len(value) < 2:
                    faults.append(f"{where}: {value!r} is shorter than 2 characters")
                if position >= 2 and value != "*" and value != value.lower():
                    faults.append(f"{where}: {value!r} is not in lower case")
        if "analytics" in text:
            for match in FIELD_KEY.finditer(text):
                if not re.fullmatch(r"[a-z0-9_]*[a-z][a-z0-9_]*", match.group(1)):
                    where = f"{path.relative_to(root)}:{text.count(chr(10), 0, match.start()) + 1}"
                    faults.append(f"{where}: the key x4r.{match.group(1)} is not in lower snake case")
    for classification, where in sorted(built.items()):
        if classification not in SENT:
            faults.append(f"{where}: {'/'.join(classification)} is sent but not listed")
    for classification in sorted(set(SENT) - set(built)):
        faults.append(f"{'/'.join(classification)} is listed but nothing sends it")
    for fault in faults:
        print(fault)
    print(f"{len(built)} classifications sent")
    print(f"{1 if not faults else 0} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
