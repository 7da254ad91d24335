"""The crash service of the handler's tests, as a fault server extension: POST /api/<project>/crash takes a multipart
report, keeps each part in the folder named by CRASH_SERVICE_FOLDER and answers {"id": "remote-<n>"}."""

import os

RECEIVED = [0]


def take_report(handler, body):
    if handler.command != "POST":
        return False
    RECEIVED[0] += 1
    folder = os.path.join(os.environ["CRASH_SERVICE_FOLDER"], "remote-%d" % RECEIVED[0])
    os.makedirs(folder, exist_ok=True)
    boundary = handler.headers.get("Content-Type", "").split("boundary=")[-1].encode()
    for number, part in enumerate(body.split(b"--" + boundary)[1:-1]):
        head, _, content = part.partition(b"\r\n\r\n")
        name = head.split(b'name="')[1].split(b'"')[0].decode()
        with open(os.path.join(folder, "%d-%s" % (number, name)), "wb") as file:
            file.write(content[:-2])
    with open(os.path.join(folder, "key"), "w") as file:
        file.write(handler.headers.get("X-Crash-Key", ""))
    handler.send_reply(200, {"Content-Type": "application/json"}, b'{"id": "remote-%d"}' % RECEIVED[0])
    return True


register_handler("/api/", take_report)
