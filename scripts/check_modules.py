"""Checks that code includes only the modules that it links, that modules form layers, and that only the platform layer
includes the operating system's headers (beside the linux/ folders of the stand-alone libraries)."""

import re
import subprocess
import sys
from pathlib import Path

LAYERS = ["engine", "libs", "sculpt", "exchange", "ui", "editor", "apps"]
# Libraries stand alone, but for these, which sit on the lowest engine modules.
LIBRARY_BASES = {"libs/parvo": {"engine/platform", "engine/core"}}
# Engine modules that stand on a library, each named with the libraries it may link.
ENGINE_LIBRARY_USERS = {"engine/analytics/ingest": {"libs/parvo"}, "engine/ml": {"libs/ml/models"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)', re.MULTILINE)
SYSTEM_HEADER = re.compile(
    r"(sys|linux|X11|xcb|netinet|arpa)/"
    r"|(unistd|fcntl|dlfcn|pthread|dirent|poll|pwd|sched|spawn|execinfo|semaphore)\.h$")


def listed_after(keyword, cmake):
    lists = re.findall(rf"\b{keyword}\s+((?:[a-z][\w/]*\s*)+)", re.sub(r"#.*", "", cmake))
    return {name for names in lists for name in names.split()}


class Modules:
    def __init__(self, files):
        texts = {file.parent.as_posix(): file.read_text() for file in files if file.name == "CMakeLists.txt"}
        del texts["."]
        self.depends = {name: listed_after("DEPENDS", text) & texts.keys() for name, text in texts.items()}
        self.test_depends = {name: listed_after("TEST_DEPENDS", text) & texts.keys() for name, text in texts.items()}

    def owner(self, path):
        return next((folder.as_posix() for folder in path.parents if folder.as_posix() in self.depends), None)

    def closure(self, names):
        reached, pending = set(), list(names)
        while pending:
            name = pending.pop()
            if name not in reached:
                reached.add(name)
                pending += self.depends[name]
        return reached


def is_test_code(path):
    return bool({"tests", "testing", "bench"} & set(path.parts))


def layer_faults(modules):
    for name, depends in modules.depends.items():
        if name in modules.closure(depends):
            yield f"{name}: depends on itself"
        top = Path(name).parts[0]
        if top not in LAYERS or is_test_code(Path(name)):
            continue
        allowed = ["libs"] if top == "libs" else LAYERS[: LAYERS.index(top) + 1]
        for other in depends:
            if other in LIBRARY_BASES.get(name, set()) | ENGINE_LIBRARY_USERS.get(name, set()):
                continue
            if Path(other).parts[0] not in allowed or is_test_code(Path(other)):
                yield f"{name}: may not depend on {other}"


def include_faults(modules, file):
    owner = modules.owner(file)
    if not owner:
        yield f"{file}: belongs to no module"
        return
    linked = {owner} | (modules.test_depends[owner] | {"tests/support"} if "tests" in file.parts else set())
    linked = modules.closure(linked)
    # The libraries under libs/ stand alone, so each keeps its own system calls in a linux/ folder.
    may_touch_system = (is_test_code(file) or file.is_relative_to("engine/platform/linux")
                        or (file.parts[0] == "libs" and "linux" in file.parts[:-1]))
    for bracket, header in INCLUDE.findall(file.read_text()):
        included = modules.owner(Path(header))
        if included and included not in linked:
            yield f"{file}: includes {header}, but {owner} does not link {included}"
        elif bracket == "<" and SYSTEM_HEADER.match(header) and not may_touch_system:
            yield f"{file}: only engine/platform/linux may include <{header}>"


def main():
    files = [Path(line) for line in subprocess.check_output(["git", "ls-files"], text=True).splitlines()]
    modules = Modules(files)
    faults = list(layer_faults(modules))
    for file in files:
        if file.suffix in (".h", ".cpp"):
            faults += include_faults(modules, file)
    sys.exit("\n".join(faults) or None)


if __name__ == "__main__":
    main()
