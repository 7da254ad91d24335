"""Runs the program with --vr in a display of its own: on the simulated headset under the OpenXR and Vulkan
validation layers, it must reach FOCUSED and submit the frames with both eyes, with no validation message and no
assertion in its log; with no runtime at all it must start on the desktop with one warning and no error box."""

import glob
import re
import json
import os
import subprocess
import sys
import tempfile
import time

from own_folders import own_environment

FRAMES = 300
LIMIT_SECONDS = 600


def start_display():
    read, write = os.pipe()
    # A display that resets once its last client leaves can take the next program's connection during the reset and
    # never answer it: the program then waits in its first call to the display for good.
    display = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                "-noreset"], pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        return display, ":" + numbers.readline().strip()


def program_log(home):
    files = glob.glob(os.path.join(home, "Documents", "*", "*", "Logs", "Orvel_Castrelle_3D_Formwell.log"))
    return open(files[0], errors="replace").read().splitlines() if files else []


def folders_not_its_own(home, run):
    """A run that kept its temporary files outside its own temporary folder shared them with every other run."""
    return [] if os.path.isdir(os.path.join(home, "tmp", "Orvel-0")) else [f"{run}: the temporary files lay elsewhere"]


def where_it_waits(process, home, waited):
    """What a program that did not get there in time was doing: the end of its log and the stacks of its threads."""
    stacks = subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex",
                             "thread apply all bt -frame-arguments none 10"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120).stdout
    log = program_log(home)
    return "\n".join([f"{process.args} still waited after {waited:.0f} s; its log ({len(log)} lines) ends with:",
                      *log[-15:], "its threads:",
                      *[line for line in stacks.splitlines() if not line.startswith("[New LWP")]])


def run_program(program, home, environment, done, arguments=("--vr", "--debugCtx")):
    """Runs the program until `done()` holds or the time is up, then ends it. Gives its log and its output; a run whose
    time was up prints where the program waited."""
    output_file = os.path.join(home, "output.txt")
    # A file rather than a pipe: nothing reads a pipe while the program runs, and a full one would stop it.
    with open(output_file, "w") as output:
        process = subprocess.Popen([program, *arguments], env=environment, cwd=home, stdout=output,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    started = time.monotonic()
    while process.poll() is None and not done() and time.monotonic() - started < LIMIT_SECONDS:
        time.sleep(0.5)
    running = process.poll() is None
    if running and not done():
        print(where_it_waits(process, home, time.monotonic() - started), file=sys.stderr, flush=True)
    if running:
        process.terminate()
    process.wait(timeout=60)
    with open(output_file, errors="replace") as output:
        return running, program_log(home), output.read()


def normalized(line):
    """A log line without its time and the handles, which change from run to run."""
    text = line[line.find("]:") + 2:]
    return re.sub(r"0x[0-9a-f]+", "0x", text.split("The Vulkan spec states")[0]).strip()


def faults_of(log_lines):
    """Vulkan validation messages at warning level or above, and assertions."""
    faults = set()
    for line in log_lines:
        level = line[line.find("[") + 1] if "[" in line else ""
        if level in "WSFE" and ("[VULKAN]" in line or " failed at " in line):
            faults.add(normalized(line))
    return faults


def main(program, manifest):
    display, name = start_display()
    failures = []
    try:
        # What the desktop alone reports is not the headset's doing.
        with tempfile.TemporaryDirectory() as home:
            environment = own_environment(home, DISPLAY=name, FORMWELL_NO_CRASH_CAPTURE="1")
            started = time.monotonic()
            _, log, _ = run_program(program, home, environment, lambda: time.monotonic() - started > 30,
                                    ("--debugCtx",))
            desktop_faults = faults_of(log)
            failures += folders_not_its_own(home, "the desktop")
            desktop_severe = {normalized(line) for line in log if "[S]" in line or "[F]" in line}
        with tempfile.TemporaryDirectory() as home:
            headset_log = os.path.join(home, "headset.jsonl")
            script = os.path.join(home, "script.json")
            with open(script, "w") as out:
                json.dump({"endAfterFrames": FRAMES, "log": headset_log,
                           "captures": {"frames": [FRAMES - 1], "folder": home}}, out)
            environment = own_environment(home, DISPLAY=name, FORMWELL_NO_CRASH_CAPTURE="1", XR_RUNTIME_JSON=manifest,
                                          FORMWELL_SIMULATED_HEADSET=script,
                                          XR_ENABLE_API_LAYERS="XR_APILAYER_LUNARG_core_validation")

            def session_ended():
                return os.path.exists(headset_log) and '"state":8' in open(headset_log).read()

            running, log, output = run_program(program, home, environment, session_ended)
            lines = [json.loads(line) for line in open(headset_log)] if os.path.exists(headset_log) else []
            states = [line["state"] for line in lines if "state" in line]
            frames = [line for line in lines if "layers" in line]
            drawn = [frame for frame in frames if frame["layers"] and len(frame["layers"][0]["views"]) == 2]
            if not running:
                failures.append("the program did not stay up after the headset's session ended")
            if 5 not in states:
                failures.append(f"never FOCUSED: {states}")
            if len(drawn) < FRAMES - 5:
                failures.append(f"{len(drawn)} of {len(frames)} frames carried both eyes")
            if "Core Validation output type" not in output:
                failures.append("the OpenXR validation layer did not load")
            failures += [line for line in output.splitlines() if "VALID_ERROR" in line]
            failures += sorted(faults_of(log) - desktop_faults)
            failures += folders_not_its_own(home, "the headset")
            if not any("XrEventDataSessionStateChanged" in line and "FOCUSED" in line for line in log):
                failures.append("the program's log shows no FOCUSED state")

        with tempfile.TemporaryDirectory() as home:
            environment = own_environment(home, DISPLAY=name, FORMWELL_NO_CRASH_CAPTURE="1",
                                          XR_RUNTIME_JSON=os.path.join(home, "no-runtime.json"))
            environment.pop("FORMWELL_SIMULATED_HEADSET", None)
            started = time.monotonic()

            def desktop_up():
                # The desktop has run for a while once the warning stands in the log; a loaded machine may take
                # long to get there, and the run's own limit bounds the wait.
                return (any("failed to get Instance Extension List" in line for line in program_log(home))
                        and time.monotonic() - started > 20)

            running, log, output = run_program(program, home, environment, desktop_up)
            warnings = [line for line in log if "OpenXR Runtime failed to get Instance Extension List" in line]
            if not running:
                failures.append("without a runtime the program did not stay up")
            failures += folders_not_its_own(home, "without a runtime")
            if len(warnings) != 1 or "[W]" not in warnings[0]:
                failures.append(f"without a runtime: {warnings}")
            # An error box prints its text at the severe level first.
            severe = {normalized(line) for line in log if "[S]" in line or "[F]" in line} - desktop_severe
            if severe:
                failures.append(f"without a runtime: {severe}")
    finally:
        display.terminate()
        display.wait()
    if failures:
        sys.exit("\n".join(failures[:40]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
