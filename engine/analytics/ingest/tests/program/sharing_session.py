#!/usr/bin/env python3
"""Runs the real program on an X server of its own, inside a network namespace that has only the loopback interface,
once with usage sharing on and the address of the loopback endpoint, and once each with sharing off and with no
address, and checks what reached the endpoint and what the program tried to connect to.

Arguments: the program and the fault server."""

import collections
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PRODUCT_FOLDER = "Orvel/Orvel Castrelle 3D Formwell"
HEADER = "_version: 1021\n"
# How often a close is asked for, and how long each time the program has to end.
CLOSE_ATTEMPTS = 4
CLOSE_WAIT = 30


def wait_for(what, condition, limit=60):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.2)


class Installation:
    """The program with its files, a home folder and settings of its own."""

    def __init__(self, program, root):
        built = os.path.dirname(os.path.realpath(program))
        self.bin = os.path.join(root, "bin")
        os.makedirs(self.bin)
        shutil.copy(os.path.join(built, "formwell"), self.bin)
        os.symlink(os.path.join(built, "assets"), os.path.join(self.bin, "assets"))
        shutil.copytree(os.path.join(built, "data"), os.path.join(self.bin, "data"))
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.preferences = os.path.join(self.home, ".local/share", PRODUCT_FOLDER, "pref")
        self.spool = os.path.join(self.preferences, "analytics-spool.jsonl")
        self.log = os.path.join(self.home, "Documents", PRODUCT_FOLDER, "Logs/Orvel_Castrelle_3D_Formwell.log")

    def configure(self, sharing, url):
        users = os.path.join(self.bin, "data/users")
        os.makedirs(users, exist_ok=True)
        with open(os.path.join(users, "root.config"), "w") as config:
            config.write(HEADER + "debug.logLevel: Verbose\n" + (f"analytics.ingestUrl: \"{url}\"\n" if url else ""))
        os.makedirs(self.preferences, exist_ok=True)
        with open(os.path.join(self.preferences, "Formwell.props"), "w") as props:
            props.write(HEADER + f"analytics.shareUsageData: {'true' if sharing else 'false'}\n")

    def environment(self, display):
        return {"HOME": self.home, "PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8", "DISPLAY": f":{display}",
                "TMPDIR": os.path.join(self.home, "tmp")}


def start_session(installation, display, trace=None):
    """Starts the program and waits for its editor."""
    os.makedirs(os.path.join(installation.home, "tmp"), exist_ok=True)
    if os.path.exists(installation.log):
        os.remove(installation.log)
    command = [os.path.join(installation.bin, "formwell")]
    if trace:
        command = ["strace", "-f", "-qq", "-e", "trace=connect", "-o", trace] + command
    program = subprocess.Popen(command, env=installation.environment(display), cwd=installation.home,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the editor", lambda: os.path.exists(installation.log) and
                 "Dialog opened: WelcomeMenu" in open(installation.log, errors="replace").read(), 120)
    except BaseException:
        program.kill()
        program.wait()
        raise
    return program


def run_session(installation, display, trace=None):
    """Starts the program, waits for its editor, closes the window as a user would and waits for the exit."""
    program = start_session(installation, display, trace)
    try:
        # A loaded machine may drop the first request while the window still settles, as it would a user's: the
        # close is asked for again until the program goes.
        for _ in range(CLOSE_ATTEMPTS):
            time.sleep(1)
            windows = subprocess.run(["xdotool", "search", "--name", "Formwell"],
                                     env=installation.environment(display), capture_output=True, text=True).stdout
            if windows.split():
                subprocess.run(["xdotool", "key", "--window", windows.split()[-1], "alt+F4"],
                               env=installation.environment(display))
            try:
                program.wait(CLOSE_WAIT)
                break
            except subprocess.TimeoutExpired:
                pass
        program.wait(CLOSE_WAIT)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return program.returncode


def main():
    program, fault_server = sys.argv[1], sys.argv[2]
    if os.environ.get("FORMWELL_TEST_IN_NAMESPACE") != "1":
        os.environ["FORMWELL_TEST_IN_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "-rn", sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    root = tempfile.mkdtemp(prefix="analytics-session-")
    helpers = []
    try:
        # No reset between clients: a program that connects while the display resets can wait on it for good.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                 "-noreset"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        helpers.append(xvfb)
        display = int(xvfb.stdout.readline())
        manager = subprocess.Popen(["openbox", "--sm-disable"], env={"DISPLAY": f":{display}", "PATH": os.environ["PATH"]},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helpers.append(manager)
        server = subprocess.Popen([sys.executable, fault_server], stdout=subprocess.PIPE, text=True)
        helpers.append(server)
        port = int(server.stdout.readline().split()[1])
        url = f"http://127.0.0.1:{port}/ingest"

        def requests():
            import urllib.request
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/log") as reply:
                return [entry for entry in json.load(reply) if entry["target"] == "/ingest"]

        installation = Installation(program, os.path.join(root, "shared"))

        # Sharing on, with the endpoint's address.
        installation.configure(True, url)
        assert run_session(installation, display) == 0, "the program did not end cleanly"
        events = []
        for request in requests():
            batch = json.loads(request["body"])
            assert batch["attributes"]["source.os-version"] == "other", batch["attributes"]
            events += batch["events"]
        names = [f"{e['event.workflow']}/{e['event.subcategory']}/{e['event.type']}/{e['event.subtype']}"
                 for e in events]
        print("\n".join(names))
        for event in events:
            for scope in ("x4r.dimensions", "x4r.measures"):
                if scope in event:
                    json.loads(event[scope])
        expected_start = ["HARDWARESOFTWARE/Hardware/info/instruction-set", "HARDWARESOFTWARE/OS/info/windows",
                          "HARDWARESOFTWARE/Hardware/gpu/main-gpu", "APP/Lifecycle/start/session"]
        starts = [name for name in names if name in expected_start]
        assert starts == expected_start, starts
        gpu = events[names.index("HARDWARESOFTWARE/Hardware/gpu/main-gpu")]
        dimensions, measures = json.loads(gpu["x4r.dimensions"]), json.loads(gpu["x4r.measures"])
        assert {"gpu_name", "gpu_vendor_name", "driver_version", "supports_raytracing"} <= dimensions.keys(), dimensions
        assert isinstance(measures["gpu_memory_size_mb"], int), measures
        # The timed events leave at the end in the order in which they began, then the session's two end events.
        closing = names[names.index("HARDWARESOFTWARE/Headset/info/vr-time"):]
        assert closing == ["HARDWARESOFTWARE/Headset/info/vr-time", "HARDWARESOFTWARE/Headset/info/desktop-time",
                           "APP/Mode/info/modeling", "APP/Mode/info/rendering", "APP/Mode/info/export"] + \
                          ["AUTHORING/Tools/info/placement-mode"] * 5 + \
                          ["APP/Lifecycle/success/session", "APP/Lifecycle/success/session"], closing
        modeling = json.loads(events[names.index("APP/Mode/info/modeling")]["x4r.measures"])
        assert modeling["event_duration_ms"] > 0, modeling
        assert events[-1]["event.context_guid"] == events[names.index("APP/Lifecycle/start/session")]["event.context_guid"]
        assert "event_duration_ms" in json.loads(events[-2]["x4r.measures"])
        assert not os.path.exists(installation.spool)

        # A kill loses at most the events since the last batch: the batch that left is kept, and nothing of the
        # killed run is spooled or sent again by the next one.
        before = len(requests())
        program = start_session(installation, display)
        try:
            wait_for("the first batch", lambda: len(requests()) > before, 60)
        finally:
            program.kill()
            program.wait()
        killed = [event for request in requests()[before:] for event in json.loads(request["body"])["events"]]
        killed_names = [f"{e['event.workflow']}/{e['event.subcategory']}/{e['event.type']}/{e['event.subtype']}"
                        for e in killed]
        assert [name for name in killed_names if name in expected_start] == expected_start, killed_names
        assert not os.path.exists(installation.spool)
        after_kill = len(requests())
        assert run_session(installation, display) == 0
        later = [event for request in requests()[after_kill:] for event in json.loads(request["body"])["events"]]
        later_names = [f"{e['event.workflow']}/{e['event.subcategory']}/{e['event.type']}/{e['event.subtype']}"
                       for e in later]
        # The next run sends what the first clean run sent, each event as often: a resent event of the killed run
        # would be one too many of its kind. Events that carry a time or an id are none of the killed run's.
        assert collections.Counter(later_names) == collections.Counter(names), (later_names, names)
        resent = [event for event in later if event in killed and
                  ("event.dts_start" in event or "event.context_guid" in event)]
        assert not resent, resent
        print(f"a kill after the first batch kept its {len(killed)} events")

        # Sharing off, and sharing on without an address: no connection, no request, no spool.
        for sharing, address in ((False, url), (True, None)):
            before = len(requests())
            installation.configure(sharing, address)
            trace = os.path.join(root, "connect.trace")
            assert run_session(installation, display, trace) == 0
            calls = open(trace).read()
            assert "AF_UNIX" in calls, "the trace saw no connection at all, not even the display's"
            inet = [line for line in calls.splitlines() if "AF_INET" in line]
            assert not inet, inet
            assert len(requests()) == before
            assert not os.path.exists(installation.spool)
        print("4 passed, 0 failed")
    finally:
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        if os.environ.get("KEEP_SESSION_FOLDER") != "1":
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("kept", root)


if __name__ == "__main__":
    main()
