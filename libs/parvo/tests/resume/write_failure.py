"""A download whose writes fail part of the way, as on a full disk, ends with the engine's write error and leaves
nothing in the output folder, chunked or serial; nothing is reported done. Run again with room to write, it ends with
the server's bytes.

    write_failure.py PARVO_FETCH FAULT_SERVER
"""

import random
import resource
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

KIB = 1 << 10
CHUNK = 256 * KIB
SIZE = 6 * CHUNK + 1000
# The program may write this much to any one file: the download's file fails inside its second chunk.
WRITE_LIMIT = CHUNK + CHUNK // 2
RUN_TIME_LIMIT = 120
WRITE_STREAM_FAILURE = 10


def limit_file_size():
    """Runs in the child before it starts: a write past the limit then fails with EFBIG instead of ending the
    program."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (WRITE_LIMIT, WRITE_LIMIT))


def main(fetch, fault_server):
    failures = []
    with tempfile.TemporaryDirectory(prefix="write-failure-") as scratch:
        scratch = Path(scratch)
        root = scratch / "www"
        root.mkdir()
        content = random.Random(39).randbytes(SIZE)
        (root / "resource.bin").write_bytes(content)
        server = subprocess.Popen([sys.executable, fault_server, "--root", str(root)], stdout=subprocess.PIPE,
                                  text=True)
        try:
            port = int(server.stdout.readline().split()[1])
            server.stdout.readline()
            for serial in ("0", "1"):
                kind = "serial" if serial == "1" else "chunked"
                output = scratch / ("out-" + kind)
                output.mkdir()
                target = output / "resource.bin"
                command = [fetch, "http://127.0.0.1:%d/resource.bin" % port, str(target),
                           str(scratch / ("state-" + kind)), "--chunk", str(CHUNK), "--workers", "2", "--serial",
                           serial]
                # The limit holds for every file that the program writes; its resume cache and log stay far below it.
                limited = subprocess.run(command, preexec_fn=limit_file_size, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, timeout=RUN_TIME_LIMIT)
                printed = limited.stdout.strip()
                if limited.returncode != 1 or not printed.startswith("error %d " % WRITE_STREAM_FAILURE):
                    failures.append("%s: a failing write ended as %d: %s" % (kind, limited.returncode, printed[-300:]))
                left = sorted(path.name for path in output.iterdir())
                if left:
                    failures.append("%s: a failed download left %s in the output folder" % (kind, left))
                again = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                       timeout=RUN_TIME_LIMIT)
                if again.returncode != 0 or not target.exists() or target.read_bytes() != content:
                    failures.append("%s: the run with room to write did not end with the server's bytes: %d %s"
                                    % (kind, again.returncode, again.stdout.strip()[-300:]))
        finally:
            server.terminate()
            server.wait()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
