"""The crash and bug-report services of the crash tests, as a fault server extension, keeping what they receive in the
folder named by CRASH_SERVICE_FOLDER.

POST /api/<project>/crash takes a multipart report, keeps each part and the key header in "remote-<n>", and answers
{"id": "remote-<n>"}. POST /api/crash/v2 keeps the body and the Authorization header in "bug-<n>" and answers
{"success": true}."""

import os

COUNTS = {"remote": 0, "bug": 0}


def kept_folder(kind):
    COUNTS[kind] += 1
    folder = os.path.join(os.environ["CRASH_SERVICE_FOLDER"], "%s-%d" % (kind, COUNTS[kind]))
    os.makedirs(folder, exist_ok=True)
    return folder


def take_bug_report(handler, body):
    folder = kept_folder("bug")
    with open(os.path.join(folder, "body"), "wb") as file:
        file.write(body)
    with open(os.path.join(folder, "authorization"), "w") as file:
        file.write(handler.headers.get("Authorization", ""))
    handler.send_reply(200, {"Content-Type": "application/json"}, b'{"success": true}')
    return True


def take_crash(handler, body):
    folder = kept_folder("remote")
    boundary = handler.headers.get("Content-Type", "").split("boundary=")[-1].encode()
    for number, part in enumerate(body.split(b"--" + boundary)[1:-1]):
        head, _, content = part.partition(b"\r\n\r\n")
        name = head.split(b'name="')[1].split(b'"')[0].decode()
        with open(os.path.join(folder, "%d-%s" % (number, name)), "wb") as file:
            file.write(content[:-2])
    with open(os.path.join(folder, "key"), "w") as file:
        file.write(handler.headers.get("X-Crash-Key", ""))
    handler.send_reply(200, {"Content-Type": "application/json"}, b'{"id": "%s"}' % os.path.basename(folder).encode())
    return True


def take_report(handler, body):
    if handler.command != "POST":
        return False
    path = handler.path.split("?", 1)[0]
    if path == "/api/crash/v2":
        return take_bug_report(handler, body)
    if path.endswith("/crash"):
        return take_crash(handler, body)
    return False


register_handler("/api/", take_report)
