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
# Bounds, not pauses: each is far above what a quiet machine takes (a second or two), for one at a load of 100.
# How long the window may take to show and to take the focus.
WINDOW_PATIENCE = 120
# How often the close is asked for, and how long each time the program has to log that it ends.
CLOSE_ATTEMPTS = 3
CLOSE_PATIENCE = 40
# From the logged close to the end of the process.
EXIT_PATIENCE = 150
# The X servers of namespaces of their own all take display 0 and compile their keymaps into one file, so one that
# starts beside another may fail on it; it is started again.
SERVER_STARTS = 5
LOW_MEMORY = "STABILITY/Performance/info/low-memory-notification"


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


def x_output(environment, *arguments):
    return subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True).stdout.strip()


def program_window(environment):
    """The program's window once the window manager shows it."""
    windows = x_output(environment, "xdotool", "search", "--onlyvisible", "--name", "Formwell").split()
    return windows[-1] if windows else None


def logged(installation, text, after=0):
    """Where `text` stands in the program's log after the offset `after`, or None."""
    if not os.path.exists(installation.log):
        return None
    found = open(installation.log, errors="replace").read().find(text, after)
    return None if found < 0 else found


def where_it_waits(program, installation, environment, closes):
    """What a program that did not end was doing: the closes that were sent, the window it showed, the end of its log
    and the stacks of its threads."""
    windows = x_output(environment, "xdotool", "search", "--name", "Formwell")
    focus = x_output(environment, "xdotool", "getwindowfocus")
    stacks = subprocess.run(["gdb", "-p", str(program.pid), "-batch", "-ex",
                             "thread apply all bt -frame-arguments none 12"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300).stdout
    log = open(installation.log, errors="replace").read().splitlines() if os.path.exists(installation.log) else []
    return "\n".join(["the program had not ended; the closes:", *(closes or ["none was sent"]),
                      f"windows named Formwell: {windows.split() or 'none'}; the focus on {focus or 'nothing'}",
                      f"its log ({len(log)} lines) ends with:", *log[-40:], "its threads:",
                      *[line for line in stacks.splitlines() if not line.startswith(("[New LWP", "[Thread debug"))]])


def focused_window(program, environment, deadline):
    """The program's window once the window manager shows it and has given it the focus, or what stands there when
    the time is up: the window, or None, and what has the focus."""
    while True:
        window = program_window(environment)
        focus = x_output(environment, "xdotool", "getwindowfocus")
        if (window and focus == window) or program.poll() is not None or time.monotonic() > deadline:
            return window, focus
        # The manager may take its time to give the focus to a window that it has only just shown.
        if window:
            x_output(environment, "xdotool", "windowactivate", window)
        time.sleep(0.5)


def close_program(program, installation, environment):
    """Closes the window as a user would: with the focus on it, Alt+F4 goes to the window manager, which asks the
    program to close. Gives what was done, for the report of a program that stays."""
    closes = []
    started = time.monotonic()
    window_deadline = started + WINDOW_PATIENCE
    log_from = 0
    for _ in range(CLOSE_ATTEMPTS):
        window, focus = focused_window(program, environment, window_deadline)
        when = f"at {time.monotonic() - started:.0f} s"
        if program.poll() is not None:
            break
        if not window:
            closes.append(f"no window shown {when}, the focus on {focus or 'nothing'}")
            break
        subprocess.run(["xdotool", "key", "alt+F4"], env=environment)
        closes.append(f"Alt+F4 {when}, the focus on {focus or 'nothing'}, the window {window}")
        close_deadline = time.monotonic() + CLOSE_PATIENCE
        while program.poll() is None and logged(installation, "Exit Requested", log_from) is None and \
                time.monotonic() < close_deadline:
            time.sleep(0.2)
        if program.poll() is not None or logged(installation, "Exit Requested", log_from) is not None:
            closes.append(f"the close was logged at {time.monotonic() - started:.0f} s")
            break
        log_from = os.path.getsize(installation.log) if os.path.exists(installation.log) else 0
    return closes


def run_session(installation, display, trace=None):
    """Starts the program, waits for its editor, closes the window as a user would and waits for the exit."""
    program = start_session(installation, display, trace)
    environment = installation.environment(display)
    try:
        closes = close_program(program, installation, environment)
        try:
            program.wait(EXIT_PATIENCE)
        except subprocess.TimeoutExpired:
            print(where_it_waits(program, installation, environment, closes), file=sys.stderr, flush=True)
            raise
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return program.returncode


def start_display(environment):
    """An X server with a window manager that has taken it over. Gives the server, the manager and the number."""
    for attempt in range(SERVER_STARTS):
        errors = tempfile.TemporaryFile(mode="w+")
        # No reset between clients: a program that connects while the display resets can wait on it for good.
        server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                   "-noreset"], stdout=subprocess.PIPE, stderr=errors, text=True)
        number = server.stdout.readline().strip()
        if number:
            break
        server.wait()
        errors.seek(0)
        if attempt == SERVER_STARTS - 1:
            raise SystemExit(f"Xvfb did not start: {errors.read()}")
        print(f"Xvfb did not start, and is started again: {errors.read().strip()}", file=sys.stderr, flush=True)
    display = {**environment, "DISPLAY": f":{number}"}
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=display, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        # Without a manager the window is never shown, nor given the focus that the close goes to.
        wait_for("the window manager", lambda: "window id" in x_output(display, "xprop", "-root",
                                                                       "_NET_SUPPORTING_WM_CHECK"), WINDOW_PATIENCE)
    except BaseException:
        for helper in (manager, server):
            helper.terminate()
            helper.wait()
        raise
    return server, manager, int(number)


def main():
    program, fault_server = sys.argv[1], sys.argv[2]
    if os.environ.get("FORMWELL_TEST_IN_NAMESPACE") != "1":
        os.environ["FORMWELL_TEST_IN_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "-rn", sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    root = tempfile.mkdtemp(prefix="analytics-session-")
    helpers = []
    try:
        xvfb, manager, display = start_display({"PATH": os.environ["PATH"]})
        helpers += [xvfb, manager]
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
        # Low memory is the machine's, not the session's: a loaded machine may report it in either run.
        def of_the_session(all_names):
            return collections.Counter(name for name in all_names if name != LOW_MEMORY)
        assert of_the_session(later_names) == of_the_session(names), (later_names, names)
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
