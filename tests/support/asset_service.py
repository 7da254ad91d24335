"""The shape search's asset service as a fault server extension: link requests and the presigned downloads they lead
to, from the storage folder given as the fault server's --root (the generated "shape_search_service" folder, whose
files lie under "v2/<kind>/<family>/<name>"). Standard library only.

    GET /download?data=<escaped JSON {"data": [{"remote_path": key}]}>
        -> {"data": [{"presigned_url": "<scheme>://<host>/v2/...?expires=<unix time>&signature=<HMAC-SHA256>"}]}
           404 when the key names no stored file, 400 when the document is not the expected one
    GET /v2/<key>?expires=...&signature=...
        -> the file; 403 when the signature does not match or the link has expired

Misbehaviours come from the fault server's rules, which apply before these handlers: a status, a body that is not
JSON or holds the wrong members, a redirect, a slow body, a body that never ends. The request log is the fault
server's (GET /_control/log)."""

import hashlib
import hmac
import json
import os
import secrets
import time
import urllib.parse

SECRET = secrets.token_bytes(32)
LINK_SECONDS = 300


def _signature(key, expires):
    return hmac.new(SECRET, ("%s\n%d" % (key, expires)).encode(), hashlib.sha256).hexdigest()


def _reply_json(handler, status, document):
    handler.send_reply(status, {"Content-Type": "application/json"},
                       json.dumps(document, separators=(",", ":")).encode())


def _scheme(handler):
    return "https" if hasattr(handler.connection, "getpeercert") else "http"


def link_request(handler, body):
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query)
    try:
        document = json.loads(query["data"][0])
        key = document["data"][0]["remote_path"]
        if not isinstance(key, str) or len(document["data"]) != 1:
            raise ValueError(key)
        key = key.lstrip("/")
    except (KeyError, IndexError, TypeError, ValueError):
        _reply_json(handler, 400, {"error": "expected {\"data\": [{\"remote_path\": key}]}"})
        return True
    if not handler.file_path("/" + key):
        _reply_json(handler, 404, {"error": "no such object"})
        return True
    expires = int(time.time()) + LINK_SECONDS
    link = "%s://%s/%s?%s" % (_scheme(handler), handler.headers["Host"], urllib.parse.quote(key),
                              urllib.parse.urlencode({"expires": expires, "signature": _signature(key, expires)}))
    _reply_json(handler, 200, {"data": [{"presigned_url": link}]})
    return True


def presigned_download(handler, body):
    parts = urllib.parse.urlsplit(handler.path)
    key = urllib.parse.unquote(parts.path.lstrip("/"))
    query = urllib.parse.parse_qs(parts.query)
    try:
        expires = int(query["expires"][0])
        signature = query["signature"][0]
    except (KeyError, ValueError):
        handler.send_reply(403, {}, b"unsigned")
        return True
    if expires < time.time() or not hmac.compare_digest(signature, _signature(key, expires)):
        handler.send_reply(403, {}, b"bad signature")
        return True
    if not handler.file_path("/" + key):
        handler.send_reply(404, {}, b"")
        return True
    handler.serve_file("/" + key, {})
    return True


register_handler("/download", link_request)
register_handler("/v2/", presigned_download)
