#!/usr/bin/env python3
"""Runs the C11 client against the fault server: one POST that must arrive with its body, one GET that never gets an
answer and is cancelled."""

import json
import subprocess
import sys
import urllib.request


def main(client, server_script):
    server = subprocess.Popen([sys.executable, server_script], stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        control = int(server.stdout.readline().split()[1])
        rules = json.dumps([{"method": "GET", "path": "/hang", "fault": {"hang": True}}]).encode()
        urllib.request.urlopen("http://127.0.0.1:%d/_control/rules" % control, data=rules).read()
        base = "http://127.0.0.1:%d" % port
        result = subprocess.run([client, base + "/post", base + "/hang"], timeout=60)
        if result.returncode != 0:
            sys.exit("the C11 client failed with %d" % result.returncode)
        log = json.loads(urllib.request.urlopen("http://127.0.0.1:%d/_control/log" % control).read())
        posts = [entry for entry in log if entry["method"] == "POST" and entry["target"] == "/post"]
        if len(posts) != 1 or posts[0]["body"] != "a body posted from C11":
            sys.exit("the server saw %s" % posts)
        print("1 passed, 0 failed")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
