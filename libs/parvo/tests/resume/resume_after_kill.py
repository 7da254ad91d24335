"""A chunked download over TLS from nginx, killed with SIGKILL at random moments and started again each time, ends with
the server's bytes; no chunk that the resume cache had recorded is fetched again; a file changed on the server between
two runs is downloaded anew.

    resume_after_kill.py PARVO_FETCH [--mebibytes N] [--chunk-mebibytes N] [--kills N] [--rate BYTES_PER_SECOND]

The defaults are the quick form that CI runs; the full measurement is --mebibytes 1024 --chunk-mebibytes 8 --kills 20.
"""

import argparse
import hashlib
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from loopback_nginx import LoopbackNginx  # noqa: E402

MIB = 1 << 20
RUN_TIME_LIMIT = 300
# The engine's probe asks for the first two bytes.
PROBE_BYTES = 2


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def write_random(path, size, seed):
    generator = random.Random(seed)
    with open(path, "wb") as file:
        left = size
        while left:
            block = min(left, MIB)
            file.write(generator.randbytes(block))
            left -= block


def recorded_chunks(state):
    database = state / "sqliteResumeTransfer.db"
    if not database.exists():
        return set()
    connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=10)
    try:
        return {row[0] for row in connection.execute("SELECT firstByte FROM DownloadChunkStatus")}
    except sqlite3.Error:
        return set()
    finally:
        connection.close()


class Downloader:
    def __init__(self, fetch, server, name, output, state, chunk):
        self.command = [fetch, server.url(name), str(output), str(state), "--chunk", str(chunk), "--workers", "4",
                        "--ca", str(server.ca)]

    def run(self, kill_after=None):
        """Returns the exit status and output, or None when the run was killed."""
        process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            output, _ = process.communicate(timeout=kill_after if kill_after is not None else RUN_TIME_LIMIT)
            return process.returncode, output
        except subprocess.TimeoutExpired:
            if kill_after is None:
                process.kill()
                process.communicate()
                raise RuntimeError("the download did not end within its time limit")
            process.send_signal(signal.SIGKILL)
            process.communicate()
            return None


CHECKS = [0]


def check(condition, message, failures):
    CHECKS[0] += 1
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fetch")
    parser.add_argument("--mebibytes", type=int, default=24)
    parser.add_argument("--chunk-mebibytes", type=int, default=1)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--rate", type=int, default=12 * MIB, help="bytes per second and connection")
    parser.add_argument("--seed", type=int, default=20261229)
    arguments = parser.parse_args()

    size, chunk = arguments.mebibytes * MIB, arguments.chunk_mebibytes * MIB
    randomness = random.Random(arguments.seed)
    failures = []
    with tempfile.TemporaryDirectory(prefix="resume-after-kill-") as scratch:
        scratch = Path(scratch)
        # nginx's workers run as another user: they must be able to reach the served folder.
        scratch.chmod(0o755)
        root, state = scratch / "www", scratch / "state"
        root.mkdir(mode=0o755)
        state.mkdir(mode=0o700)
        source = root / "resource.bin"
        write_random(source, size, arguments.seed)
        source.chmod(0o644)
        expected = sha256(source)
        output = scratch / "resource.bin"
        server = LoopbackNginx(root, arguments.rate)
        try:
            downloader = Downloader(arguments.fetch, server, "resource.bin", output, state, chunk)
            started = time.monotonic()
            whole = downloader.run()
            duration = time.monotonic() - started
            check(whole[0] == 0 and output.exists() and sha256(output) == expected,
                  f"an uninterrupted download ends complete with the server's bytes: {whole}", failures)
            check(not recorded_chunks(state), "a finished download leaves no resume rows", failures)
            output.unlink(missing_ok=True)
            print(f"uninterrupted: {duration:.2f} s")

            # Kill at random moments; after each kill, the chunks recorded so far must never be fetched again.
            recorded, seen_requests, kills, attempt = set(), 0, 0, 0
            while kills < arguments.kills and attempt < 3 * arguments.kills:
                attempt += 1
                result = downloader.run(kill_after=randomness.uniform(0.05, max(0.1, duration * 0.6)))
                requests = server.requests()
                for _, _, start, _, _, sent in requests[seen_requests:]:
                    # The probe asks for bytes 0-1 whatever is recorded; every other range must be a missing chunk.
                    is_probe = start == 0 and sent <= PROBE_BYTES
                    check(is_probe or start not in recorded,
                          f"run {attempt} fetched the recorded chunk at {start} again", failures)
                seen_requests = len(requests)
                if result is None and output.exists() and output.stat().st_size == size and sha256(output) == expected:
                    # Killed after the download completed (and dropped its records), before the program ended.
                    kills += 1
                    output.unlink()
                    recorded = set()
                elif result is None:
                    kills += 1
                    recorded |= recorded_chunks(state)
                else:
                    check(result[0] == 0 and sha256(output) == expected,
                          f"a run that finished before its kill ends complete: {result}", failures)
                    output.unlink(missing_ok=True)
                    recorded = set()
            final = downloader.run()
            for _, _, start, _, _, sent in server.requests()[seen_requests:]:
                check((start == 0 and sent <= PROBE_BYTES) or start not in recorded, f"the last run fetched the recorded chunk at {start} again",
                      failures)
            check(final[0] == 0 and sha256(output) == expected,
                  f"after {kills} kills the download ends complete with the server's bytes: {final}", failures)
            print(f"killed {kills} times; {len(recorded)} chunks were recorded before the last run")

            # A partial download whose resource changes on the server starts again from an empty file.
            output.unlink(missing_ok=True)
            kill_after = duration * 0.5
            for _ in range(10):
                killed = downloader.run(kill_after=kill_after) is None
                if killed and recorded_chunks(state):
                    break
                # A run that ended before its kill is killed sooner next time; one killed before it had recorded a
                # chunk, later.
                output.unlink(missing_ok=True)
                kill_after = kill_after * 1.5 if killed else max(0.1, kill_after / 2)
            check(bool(recorded_chunks(state)), "a killed run left recorded chunks", failures)
            write_random(source, size, arguments.seed + 1)
            os.utime(source, (time.time() + 5, time.time() + 5))
            changed = sha256(source)
            before = len(server.requests())
            final = downloader.run()
            check(final[0] == 0 and sha256(output) == changed,
                  f"a resource changed between runs is downloaded anew: {final}", failures)
            starts = {start for _, _, start, _, status, _ in server.requests()[before:] if status == 206}
            check(set(range(0, size, chunk)) <= starts, "every chunk of the changed resource was fetched", failures)
        finally:
            server.stop()
    print(f"{CHECKS[0] - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
