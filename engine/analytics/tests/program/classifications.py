#!/usr/bin/env python3
"""Lists every classification of usage event that the program can send, and checks it against the sources: each
event that the code builds is listed here, each listed one is built somewhere, and their texts and field keys have
the form that the analytics event accepts (type and subtype in lower case, no text shorter than 2 characters, keys
in lower snake case). An argument that the code computes is followed to its texts: either text of a choice between
two, what every call passes for a parameter, every row of a table for a field of a parameter; an argument that
cannot be followed so fails the test.

Argument: the source tree."""

import pathlib
import re
import sys

# workflow, subcategory, type, subtype: where the program builds it.
SENT = {
    ("APP", "Lifecycle", "start", "session"): "the session's start",
    ("APP", "Lifecycle", "success", "session"): "the session's end, twice: the start event closed, and the end",
    ("LIFECYCLE", "Host", "success", "init"): "the ingestion client's start",
    ("HARDWARESOFTWARE", "OS", "info", "windows"): "start-up",
    ("HARDWARESOFTWARE", "Hardware", "gpu", "main-gpu"): "start-up",
    ("HARDWARESOFTWARE", "Hardware", "info", "instruction-set"): "start-up",
    ("HARDWARESOFTWARE", "Headset", "info", "vr-time"): "timed, for the whole run",
    ("HARDWARESOFTWARE", "Headset", "info", "desktop-time"): "timed, for the whole run",
    ("HARDWARESOFTWARE", "Headset", "info", "type"): "start-up, and when a headset appears later",
    ("HARDWARESOFTWARE", "InputDevice", "info", "detection"): "the first pen or touch screen",
    ("STABILITY", "RenderDevice", "error", "startup-failure-renderer"): "no render device",
    ("STABILITY", "InputDevice", "error", "startup-failure"): "no tablet input",
    ("STABILITY", "Performance", "info", "low-memory-notification"): "memory low, once a run",
    ("STABILITY", "Internal", "error", "internal-error"): "an error toast",
    ("STABILITY", "CrashReport", "info", "omitted-crash-report"): "crash reports erased unsent",
    ("SETTINGS", "InterfaceOptions", "info", "language"): "the editor's start",
    ("SETTINGS", "InterfaceOptions", "enable", "multitouch"): "the preferences closed with multitouch switched on",
    ("SETTINGS", "InterfaceOptions", "disable", "multitouch"): "the preferences closed with multitouch switched off",
    ("APP", "Mode", "info", "modeling"): "timed: the time in the Model mode",
    ("APP", "Mode", "info", "rendering"): "timed: the time in the Capture mode",
    ("APP", "Mode", "info", "export"): "timed: the time in the Export mode",
    ("AUTHORING", "Tools", "info", "placement-mode"): "timed: the time in each placement mode, on desktop and headset",
    ("DOCUMENTS", "Scene", "start", "save"): "a save, ended with its outcome",
    ("DOCUMENTS", "Scene", "start", "load"): "a scene's load, ended with its outcome",
    ("DOCUMENTS", "Scene", "start", "import"): "a scene's import, ended with its outcome",
    ("IMPORT", "Mesh", "start", "mesh-import"): "a mesh import, ended with its outcome",
    ("IMPORT", "Morvane", "start", "morvane-import"): "a volume import, ended with its outcome",
    ("RENDERING", "CameraScreenshot", "start", "render"): "a still, ended with its outcome",
    ("EXPORT", "Scene", "start", "scene-export"): "an export, ended with its outcome",
    ("EXPORT", "Asset", "success", "create-asset"): "a group made an asset",
    ("EXPORT", "Asset", "success", "copy-settings"): "an asset's settings copied",
    ("EXPORT", "Asset", "success", "paste-settings"): "an asset's settings pasted",
    ("EXPORT", "Asset", "success", "delete-asset"): "an asset removed",
    ("AUTHORING", "Tools", "select", "tool"): "a tool chosen",
    ("AUTHORING", "Tools", "select", "brush"): "a brush shape picked",
    ("AUTHORING", "Tools", "edit", "brush"): "a brush shape edited",
    ("AUTHORING", "Create", "success", "morvane"): "a new layer",
    ("AUTHORING", "Create", "success", "csg-tree"): "a new tree, or one made for pasted primitives",
    ("AUTHORING", "Create", "success", "primitive"): "a new primitive",
    ("AUTHORING", "ChangeResolution", "start", "upres"): "a resolution raised, ended with its outcome",
    ("AUTHORING", "ChangeResolution", "start", "downres"): "a resolution lowered, ended with its outcome",
    ("AUTHORING", "Conversion", "success", "csg-tree-to-morvane"): "a tree made a layer",
    ("AUTHORING", "Conversion", "success", "static-mesh-to-morvane"): "a model made a layer",
    ("AUTHORING", "Conversion", "error", "static-mesh-to-morvane"): "a model that could not be made a layer",
    ("AUTHORING", "Conversion", "cancel", "static-mesh-to-morvane"): "a model whose making into a layer was cancelled",
    ("AUTHORING", "Navigation", "success", "multitouch-orbit"): "the first touch orbit of a run",
    ("AUTHORING", "Navigation", "success", "multitouch-pan"): "the first touch pan of a run",
    ("AUTHORING", "Navigation", "success", "multitouch-zoom"): "the first touch zoom of a run",
    ("AUTHORING", "SearchByShape", "open", "gui-panel"): "shape search: the panel's first showing",
    ("AUTHORING", "SearchByShape", "click", "gui-reset"): "shape search: the filters reset",
    ("AUTHORING", "SearchByShape", "submit", "gui-search-string"): "shape search: a search text entered",
    ("AUTHORING", "SearchByShape", "clear", "gui-search-string"): "shape search: the search text cleared",
    ("AUTHORING", "SearchByShape", "start", "search"): "shape search: a search started",
    ("AUTHORING", "SearchByShape", "success", "search"): "shape search: a search with results",
    ("AUTHORING", "SearchByShape", "click", "gui-thumbnail"): "shape search: a result clicked",
    ("AUTHORING", "SearchByShape", "click", "gui-include-tag"): "shape search: a tag chosen",
    ("AUTHORING", "SearchByShape", "click", "gui-exclude-tag"): "shape search: a tag excluded",
    ("AUTHORING", "SearchByShape", "start", "import"): "shape search: an import started",
    ("AUTHORING", "SearchByShape", "success", "import"): "shape search: an import ended",
    ("AUTHORING", "SearchByShape", "error", "import"): "shape search: an import failed",
    ("AUTHORING", "SearchByShape", "success", "server"): "shape search: a download",
    ("AUTHORING", "SearchByShape", "error", "server"): "shape search: a failed download",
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
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# A function's or a named lambda's head, up to the brace that opens its body.
FUNCTION_HEAD = re.compile(r"\b(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?(?:override\s*)?(?:->\s*[\w:<>]+\s*)?\{")
LAMBDA_HEAD = re.compile(r"\b(\w+)\s*=\s*\[[^\]]*\]\s*\(([^()]*)\)\s*(?:mutable\s*)?(?:->\s*[\w:<>]+\s*)?\{")
QUALIFIERS = re.compile(r"\s*(?:const\s*)?(?:override\s*)?(?:mutable\s*)?(?:->\s*[\w:<>]+\s*)?")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return"}
REFERENCE = re.compile(r"(\w+)(?:\.(\w+))?")
# Passing texts on through more callers than this is no longer followed.
DEEPEST_CALLERS = 4


class Source:
    """A file's text, and the same text with comments and the insides of strings blanked, for finding its structure."""

    def __init__(self, path, root):
        self.path = path
        self.name = path.relative_to(root).as_posix()
        self.text = path.read_text(errors="replace")
        masked = re.sub(r"//[^\n]*|/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group()), self.text, flags=re.S)
        self.masked = STRING.sub(lambda m: '"' + " " * (len(m.group()) - 2) + '"', masked)

    def line(self, position):
        return self.text.count("\n", 0, position) + 1


def split_top_level(text, angles=False):
    """Splits at the commas outside brackets (and outside angle brackets, for declarations)."""
    opening, closing = "([{<" if angles else "([{", ")]}>" if angles else ")]}"
    parts, depth, start, inside = [], 0, 0, False
    for i, c in enumerate(text):
        if c == '"' and (i == 0 or text[i - 1] != "\\"):
            inside = not inside
        elif inside:
            continue
        elif c in opening:
            depth += 1
        elif c in closing:
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    parts.append(text[start:].strip())
    return [part for part in parts if part]


def closing_bracket(text, opening):
    """The position of the bracket that closes the one at `opening`."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    stack = []
    for i in range(opening, len(text)):
        if text[i] in pairs:
            stack.append(pairs[text[i]])
        elif stack and text[i] == stack[-1]:
            stack.pop()
            if not stack:
                return i
    return len(text)


class Function:
    def __init__(self, source, head, lambda_):
        self.source, self.name, self.body, self.lambda_ = source, head.group(1), head.end() - 1, lambda_
        self.parameters = []  # (type, name)
        for declaration in split_top_level(source.text[head.start(2):head.end(2)], angles=True):
            words = re.match(r"(.*?)(\w+)\s*(?:=.*)?$", declaration, re.S)
            self.parameters.append((words.group(1).strip(), words.group(2)))

    def index(self, name):
        return next((i for i, (_, parameter) in enumerate(self.parameters) if parameter == name), None)


def enclosing_function(source, position):
    """The innermost function or named lambda whose body holds the position."""
    heads = [(m, pattern is LAMBDA_HEAD) for pattern in (FUNCTION_HEAD, LAMBDA_HEAD)
             for m in pattern.finditer(source.masked, 0, position) if m.group(1) not in KEYWORDS]
    for head, lambda_ in sorted(heads, key=lambda found: found[0].end(), reverse=True):
        if closing_bracket(source.masked, head.end() - 1) > position:
            return Function(source, head, lambda_)
    return None


def call_sites(function, everything):
    """The argument texts of each call of the function, with the source and position of the call; a lambda is called
    in its own file."""
    calls = []
    for source in [function.source] if function.lambda_ else everything:
        for match in re.finditer(r"\b" + re.escape(function.name) + r"\s*\(", source.masked):
            opening = match.end() - 1
            closing = closing_bracket(source.masked, opening)
            arguments = split_top_level(source.text[opening + 1:closing])
            if source is function.source and closing < function.body and QUALIFIERS.fullmatch(
                    source.masked[closing + 1:function.body]) or \
                    arguments and all(PARAMETER.fullmatch(argument) for argument in arguments):
                continue  # its declaration or definition
            calls.append((source, match.start(), arguments))
    return calls


def table_rows(source, type_name):
    """The rows of the tables of `type_name` in the file, each as its fields' texts by name."""
    declared = re.search(r"\bstruct\s+" + re.escape(type_name) + r"\s*\{", source.masked)
    if not declared:
        return []
    body = source.masked[declared.end():closing_bracket(source.masked, declared.end() - 1)]
    fields = re.findall(r"[\w:<>*&\s]+?\b(\w+)\s*(?:=[^;]*)?;", body)
    rows = []
    for table in re.finditer(re.escape(type_name) + r"\s+\w+\s*\[\w*\]\s*=\s*\{", source.masked):
        opening = table.end() - 1
        for row in split_top_level(source.text[opening + 1:closing_bracket(source.masked, opening)]):
            if row.startswith("{"):
                rows.append(dict(zip(fields, split_top_level(row[1:-1]))))
    return rows


class Unresolved(Exception):
    pass


def choices(argument):
    """The literal texts an argument can be: itself, or either branch of a choice between texts; None for others."""
    if STRING.fullmatch(argument):
        return [argument[1:-1]]
    branches = re.fullmatch(r'[^?"]+\?\s*(".*?")\s*:\s*(".*?")', argument.strip(), re.S)
    if branches:
        return [branches.group(1)[1:-1], branches.group(2)[1:-1]]
    return None


def bindings(function, reference, everything):
    """For a parameter of the function, what each call passes for every parameter, or, for a field of a parameter,
    every field of each row of the file's tables of the parameter's type: dictionaries from the reference's text to
    (argument, source, position)."""
    parameter = function.index(reference.group(1))
    if reference.group(2):
        type_name = re.sub(r"\bconst\b|[&*]|\w+::", "", function.parameters[parameter][0]).strip()
        return [{f"{reference.group(1)}.{field}": (value, function.source, function.body) for field, value in row.items()}
                for row in table_rows(function.source, type_name)]
    found = []
    for caller, call, passed in call_sites(function, everything):
        found.append({name: (passed[i], caller, call) for i, (_, name) in enumerate(function.parameters) if i < len(passed)})
    return found


def classifications(arguments, everything, depth=0):
    """Every tuple of texts that the arguments, each (text, source, position), can take. A parameter takes what each
    call passes, a parameter's field each row of the tables of its type; arguments of one function that name its
    parameters take them from the same call or row."""
    for argument, source, position in arguments:
        if choices(argument) is not None:
            continue
        reference = REFERENCE.fullmatch(argument.strip())
        function = enclosing_function(source, position) if reference else None
        if not function or function.index(reference.group(1)) is None or depth >= DEEPEST_CALLERS:
            raise Unresolved(f"{source.name}:{source.line(position)}: cannot tell which texts {argument!r} is")
        found = []
        for binding in bindings(function, reference, everything):
            rebound = []
            for other, other_source, other_position in arguments:
                same = other_source is source and enclosing_function(other_source, other_position) is not None and \
                    enclosing_function(other_source, other_position).body == function.body
                rebound.append(binding.get(other.strip(), (other, other_source, other_position)) if same else
                               (other, other_source, other_position))
            found += classifications(rebound, everything, depth + 1)
        if not found:
            raise Unresolved(f"{source.name}:{source.line(position)}: nothing gives {argument!r} a value")
        return found
    result = [()]
    for argument, _, _ in arguments:
        result = [done + (text,) for done in result for text in choices(argument)]
    return result


def sources(root):
    for path in sorted(root.rglob("*.cpp")):
        relative = path.relative_to(root)
        if not set(relative.parts) & SKIPPED_FOLDERS and relative.parts[0] != "libs" and \
                relative.as_posix() not in SKIPPED_FILES:
            yield path


def main():
    root = pathlib.Path(sys.argv[1])
    faults, built = [], {}
    everything = [Source(path, root) for path in sources(root)]
    for source in everything:
        for match in CONSTRUCTION.finditer(source.text):
            if all(PARAMETER.fullmatch(argument.strip()) for argument in match.groups()):
                continue
            where = f"{source.name}:{source.line(match.start())}"
            arguments = [(match.group(i), source, match.start(i)) for i in range(1, 5)]
            try:
                found = classifications(arguments, everything)
            except Unresolved as unresolved:
                faults.append(str(unresolved))
                continue
            for classification in found:
                built.setdefault(classification, where)
                for position, value in enumerate(classification):
                    if len(value) < 2:
                        faults.append(f"{where}: {value!r} is shorter than 2 characters")
                    if position >= 2 and value != value.lower():
                        faults.append(f"{where}: {value!r} is not in lower case")
        if "analytics" in source.text:
            for match in FIELD_KEY.finditer(source.text):
                if not re.fullmatch(r"[a-z0-9_]*[a-z][a-z0-9_]*", match.group(1)):
                    faults.append(f"{source.name}:{source.line(match.start())}: the key x4r.{match.group(1)} is not in "
                                  "lower snake case")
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
