"""Opens a source file at a line in the developer's editor.

    python open_file_line_in_vs.py FILE LINE

The editor is the one that VISUAL or EDITOR names, given "+LINE FILE" as most editors take it; without either, Visual
Studio Code when it is on the path, at FILE:LINE; otherwise the system's own program for the file, without the line.
The editor should open a window of its own: the zone inspector starts this script without a terminal.
"""

import os
import shlex
import shutil
import subprocess
import sys


def editor_command(path, line):
    for variable in ("VISUAL", "EDITOR"):
        named = os.environ.get(variable, "").strip()
        if named:
            return shlex.split(named, posix=os.name != "nt") + ["+" + line, path]
    code = shutil.which("code")
    if code:
        return [code, "--goto", path + ":" + line]
    if sys.platform == "darwin":
        return ["open", path]
    opener = shutil.which("xdg-open")
    return [opener, path] if opener else None


def main(arguments):
    if len(arguments) != 2 or not arguments[1].isdigit():
        print("usage: open_file_line_in_vs.py FILE LINE", file=sys.stderr)
        return 2
    path, line = arguments
    if not os.path.isfile(path):
        print("no such file: " + path, file=sys.stderr)
        return 1
    if os.name == "nt" and not any(os.environ.get(v) for v in ("VISUAL", "EDITOR")) and not shutil.which("code"):
        os.startfile(path)
        return 0
    command = editor_command(path, line)
    if not command:
        print("no editor: set VISUAL or EDITOR", file=sys.stderr)
        return 1
    return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
