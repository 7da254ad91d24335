"""Two programs that download two resources to one target at once, chunked or serial, each place a whole file there:
what each one's completion finds at the target is the resource that it downloaded, the last one's stays, and no
staging file is left beside it.

    shared_target.py PARVO_FETCH FAULT_SERVER
"""

import json
import random
import subprocess
import sys
import tempfile
import urllib.request
from pathlib import Path

KIB = 1 << 10
CHUNK = 256 * KIB
RUN_TIME_LIMIT = 120
# Both run at once, and the quick one ends while the slow one still writes.
RESOURCES = {"quick.bin": (4 * CHUNK, 4_000_000), "slow.bin": (6 * CHUNK, 1_500_000)}


def main(fetch, fault_server):
    failures = []
    with tempfile.TemporaryDirectory(prefix="shared-target-") as scratch:
        scratch = Path(scratch)
        root = scratch / "www"
        root.mkdir()
        contents = {}
        for number, (name, (size, _)) in enumerate(RESOURCES.items()):
            contents[name] = random.Random(number).randbytes(size)
            (root / name).write_bytes(contents[name])
        server = subprocess.Popen([sys.executable, fault_server, "--root", str(root)], stdout=subprocess.PIPE,
                                  text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            control = int(server.stdout.readline().split()[1])
            rules = [{"method": "GET", "path": "/" + name, "fault": {"rate": rate}}
                     for name, (_, rate) in RESOURCES.items()]
            urllib.request.urlopen("http://127.0.0.1:%d/_control/rules" % control,
                                   data=json.dumps(rules).encode()).read()
            for serial in ("0", "1"):
                output = scratch / ("out-serial-" + serial)
                output.mkdir()
                target = output / "shared.bin"
                runs = {}
                for name in RESOURCES:
                    snapshot = scratch / ("snapshot-%s-%s" % (serial, name))
                    command = [fetch, "http://127.0.0.1:%d/%s" % (port, name), str(target),
                               str(scratch / ("state-%s-%s" % (serial, name))), "--chunk", str(CHUNK), "--workers",
                               "2", "--serial", serial, "--snapshot", str(snapshot)]
                    runs[name] = (subprocess.Popen(command, stdout=subprocess.PIPE, text=True), snapshot)
                kind = "serial" if serial == "1" else "chunked"
                for name, (process, snapshot) in runs.items():
                    printed, _ = process.communicate(timeout=RUN_TIME_LIMIT)
                    if process.returncode != 0:
                        failures.append("%s %s: %s" % (kind, name, printed.strip()))
                    elif snapshot.read_bytes() != contents[name]:
                        failures.append("%s %s completed while the target held another file" % (kind, name))
                if target.read_bytes() != contents["slow.bin"]:
                    failures.append("%s: the target is not the last download's file" % kind)
                left = sorted(path.name for path in output.iterdir())
                if left != ["shared.bin"]:
                    failures.append("%s: the output folder holds %s" % (kind, left))
        finally:
            server.terminate()
            server.wait()
    for failure in failures:
        print(failure)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
