"""Serves /weak/<size> as <size> bytes of a fixed pattern with ranges and a weak entity tag, as a fault server
extension: the tag of a server that cannot promise byte-identical versions."""

import re

PATTERN = bytes(range(256))


def weak_file(handler, body):
    size = int(handler.path.split("?", 1)[0].rsplit("/", 1)[1])
    data = (PATTERN * (size // len(PATTERN) + 1))[:size]
    headers = {"ETag": 'W/"weak-%d"' % size, "Accept-Ranges": "bytes", "Content-Type": "application/octet-stream"}
    match = re.match(r"bytes=(\d+)-(\d*)$", handler.headers.get("Range", ""))
    if not match:
        handler.send_reply(200, headers, data)
        return True
    first = int(match.group(1))
    last = min(int(match.group(2)) if match.group(2) else size - 1, size - 1)
    headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, size)
    handler.send_reply(206, headers, data[first:last + 1])
    return True


register_handler("/weak/", weak_file)
