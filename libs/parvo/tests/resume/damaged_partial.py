"""A chunked download killed with chunks on record, whose partial file is then damaged, ends with the server's bytes when
it is started again, and fetches again only what the damage took: the chunk written over, or the chunks from where the
file was cut. The records of an earlier version, which kept no digests, still serve.

    damaged_partial.py PARVO_FETCH
"""

import hashlib
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from loopback_nginx import LoopbackNginx  # noqa: E402
from resume_after_kill import MIB, PROBE_BYTES, RUN_TIME_LIMIT, recorded_chunks, sha256, write_random  # noqa: E402

SIZE = 24 * MIB
CHUNK = MIB
# Slow enough that a run is killed with some chunks recorded and many still to come.
RATE = 2 * MIB
RECORDED_BEFORE_KILL = 6


def killed_with_chunks_recorded(command, state):
    """Runs the download until the resume cache holds enough chunks, kills it, and returns the recorded starts."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + RUN_TIME_LIMIT
    try:
        while time.monotonic() < deadline and process.poll() is None:
            if len(recorded_chunks(state)) >= RECORDED_BEFORE_KILL:
                process.send_signal(signal.SIGKILL)
                break
            time.sleep(0.02)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
    return recorded_chunks(state)


def overwrite_one_chunk(partial, recorded):
    """Writes zeros over the second recorded chunk; the file keeps its size."""
    damaged = sorted(recorded)[1]
    with open(partial, "r+b") as file:
        file.seek(damaged)
        file.write(bytes(CHUNK))
    return lambda start: start == damaged


def cut_inside_a_chunk(partial, recorded):
    """Cuts the file halfway through its second recorded chunk."""
    cut = sorted(recorded)[1] + CHUNK // 2
    with open(partial, "r+b") as file:
        file.truncate(cut)
    return lambda start: start + CHUNK > cut


def recorded_by_an_earlier_version(partial, recorded):
    """Leaves the file alone and takes away what an earlier version did not record: digests and file states. Such
    chunks are trusted while nothing shows that the file changed."""
    connection = sqlite3.connect(partial.parent / "state" / "sqliteResumeTransfer.db")
    with connection:
        connection.execute("DROP TABLE DownloadChunkDigest")
        connection.execute("DROP TABLE DownloadFileState")
    connection.close()
    return lambda start: False


DAMAGES = [("written over", overwrite_one_chunk), ("cut short", cut_inside_a_chunk),
           ("recorded by an earlier version", recorded_by_an_earlier_version)]


def main():
    fetch = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="damaged-partial-") as scratch:
        scratch = Path(scratch)
        scratch.chmod(0o755)
        root = scratch / "www"
        root.mkdir(mode=0o755)
        source = root / "resource.bin"
        write_random(source, SIZE, 20261231)
        source.chmod(0o644)
        expected = sha256(source)
        server = LoopbackNginx(root, RATE)
        try:
            for name, damage in DAMAGES:
                state, output = scratch / name / "state", scratch / name / "resource.bin"
                state.mkdir(parents=True, mode=0o700)
                partial = output.with_name(output.name + ".partial")
                command = [fetch, server.url("resource.bin"), str(output), str(state), "--chunk", str(CHUNK),
                           "--workers", "4", "--ca", str(server.ca)]
                recorded = killed_with_chunks_recorded(command, state)
                if len(recorded) < 2 or not partial.exists():
                    failures.append(f"{name}: the killed run left no partial with chunks on record ({len(recorded)})")
                    continue
                may_fetch_again = damage(partial, recorded)
                before = len(server.requests())
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        timeout=RUN_TIME_LIMIT)
                if result.returncode != 0 or not output.exists() or sha256(output) != expected:
                    failures.append(f"{name}: the restart did not end with the server's bytes: {result.returncode} "
                                    f"{result.stdout.strip()[-300:]}")
                for _, _, start, _, _, sent in server.requests()[before:]:
                    is_probe = start == 0 and sent <= PROBE_BYTES
                    if not is_probe and start in recorded and not may_fetch_again(start):
                        failures.append(f"{name}: the restart fetched the undamaged recorded chunk at {start} again")
                print(f"{name}: {len(recorded)} chunks recorded before the kill")
        finally:
            server.stop()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
