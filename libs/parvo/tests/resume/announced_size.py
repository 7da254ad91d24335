"""A download whose server announces a size far beyond what it serves fails in bounded memory: a size that takes more
chunks than a transfer can number fails at once, and a size of a terabyte fails at the first chunk that the server
cannot answer. Nothing is left in the output folder.

    announced_size.py PARVO_FETCH FAULT_SERVER
"""

import json
import random
import resource
import subprocess
import sys
import tempfile
import urllib.request
from pathlib import Path

CHUNK = 4096
# Far more than the program needs, far less than a plan of every chunk of a terabyte in chunks of CHUNK bytes.
ADDRESS_SPACE_LIMIT = 1 << 30
RUN_TIME_LIMIT = 120
TOO_MUCH_DATA = 28
OPERATION_ERROR = 19


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


def main(fetch, fault_server):
    failures = []
    with tempfile.TemporaryDirectory(prefix="announced-size-") as scratch:
        scratch = Path(scratch)
        root = scratch / "www"
        root.mkdir()
        (root / "resource.bin").write_bytes(random.Random(41).randbytes(4 * CHUNK))
        server = subprocess.Popen([sys.executable, fault_server, "--root", str(root)], stdout=subprocess.PIPE,
                                  text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            control = int(server.stdout.readline().split()[1])
            cases = [("a size beyond every chunk number", 10 ** 15, TOO_MUCH_DATA),
                     ("a terabyte", 10 ** 12, OPERATION_ERROR)]
            for name, size, error in cases:
                # Every range is answered with the first chunk's bytes and a Content-Range of the announced size.
                rules = [{"method": "GET", "path": "/resource.bin",
                          "fault": {"content_range": "bytes 0-%d/%d" % (CHUNK - 1, size)}}]
                urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%d/_control/rules" % control,
                                                              data=json.dumps(rules).encode(), method="POST")).read()
                output = scratch / ("out-%d" % size)
                output.mkdir()
                command = [fetch, "http://127.0.0.1:%d/resource.bin" % port, str(output / "resource.bin"),
                           str(scratch / ("state-%d" % size)), "--chunk", str(CHUNK), "--workers", "2"]
                run = subprocess.run(command, preexec_fn=limit_address_space, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, timeout=RUN_TIME_LIMIT)
                printed = run.stdout.strip()
                if run.returncode != 1 or not printed.startswith("error %d " % error):
                    failures.append("%s: ended as %d: %s" % (name, run.returncode, printed[-300:]))
                left = sorted(path.name for path in output.iterdir())
                if left:
                    failures.append("%s: left %s in the output folder" % (name, left))
        finally:
            server.terminate()
            server.wait()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
