#!/usr/bin/env python3
"""The shared library exports exactly the functions that its public header declares, and they are 41."""

import re
import subprocess
import sys


def main(library, header):
    declared = set(re.findall(r"^(?:parvo_error|parvo_handle|const char\*|void) (parvo\w+)\(", open(header).read(),
                              re.MULTILINE))
    output = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    exported = {line.split()[-1].split("@")[0] for line in output.splitlines() if line.strip()}
    exported.discard("PARVO_0")
    if len(declared) != 41 or exported != declared:
        sys.exit("declared %d, exported %d; only exported: %s; only declared: %s"
                 % (len(declared), len(exported), sorted(exported - declared), sorted(declared - exported)))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
