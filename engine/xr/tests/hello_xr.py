"""Runs Khronos's sample client against the simulated headset, with the core validation layer, until the headset's
script ends the session: the client must exit with 0, submit the frames, and the layer must report no error."""

import json
import os
import subprocess
import sys
import tempfile

from own_folders import own_environment

FRAMES = 120


def main(manifest):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "headset.jsonl")
        script = os.path.join(folder, "script.json")
        with open(script, "w") as out:
            json.dump({"endAfterFrames": FRAMES, "log": log, "captures": {"frames": [FRAMES - 1], "folder": folder}},
                      out)
        environment = own_environment(folder, XR_RUNTIME_JSON=manifest, FORMWELL_SIMULATED_HEADSET=script,
                                      XR_ENABLE_API_LAYERS="XR_APILAYER_LUNARG_core_validation")
        # The client ends at a key press or the end of its standard input, so that stays open and silent until it
        # has exited.
        with open(os.path.join(folder, "output.txt"), "w+") as captured:
            client = subprocess.Popen(["hello_xr", "-g", "Vulkan"], env=environment, stdin=subprocess.PIPE,
                                      stdout=captured, stderr=subprocess.STDOUT)
            returncode = client.wait(timeout=300)
            client.stdin.close()
            captured.seek(0)
            output = captured.read()
        lines = [json.loads(line) for line in open(log)]
        frames = [line for line in lines if "frame" in line and "layers" in line]
        captures = [line for line in lines if "capture" in line]
        failures = []
        if returncode != 0:
            failures.append(f"hello_xr exited with {returncode}")
        if "Core Validation output type" not in output:
            failures.append("the validation layer did not load")
        failures += [line for line in output.splitlines() if "VALID_ERROR" in line]
        if len(frames) != FRAMES:
            failures.append(f"{len(frames)} frames submitted, not {FRAMES}")
        if not all(frame["layers"] and len(frame["layers"][0]["views"]) == 2 for frame in frames[10:]):
            failures.append("frames without a projection layer of two views")
        # The client clears to a colour of its own: a capture of nothing but black means no rendering arrived.
        if not captures or captures[0]["meanLinear"] <= 0.01:
            failures.append(f"the captured frame shows nothing: {captures}")
        if failures:
            print(output[-4000:])
            sys.exit("\n".join(failures))


if __name__ == "__main__":
    main(sys.argv[1])
