"""The sync, storage and content services and the S3- and Azure-style stores behind them, as a fault server extension.

The services answer their initialisation with the store's access data; the stores keep each part or block; the
finalisation reads the manifest with Python's json, assembles the object in the manifest's order and answers with
what it assembled: {"parts": [...], "bytes": N, "md5": "..."}. Written from the client's side of the protocols."""

import base64
import hashlib
import json
import math
import ssl
import threading
import urllib.parse

LOCK = threading.Lock()
PARTS = {}  # store key -> {part name: bytes}
# S3 parts that the store holds back: each one's first request waits until the test releases them and then fails
# with a 503, as a store does that is being restarted. Refused parts fail at their first request at once, with a 503
# that carries the request id that a store of the Azure kind gives every answer, the failed ones too.
HELD = {"parts": set(), "waiting": [], "released": threading.Event(), "refused": set()}

S3_CREDENTIALS = {"uploadId": "up+load/1=", "accessKey": "AKIDLOOPBACK", "secretKey": "loopback/secret+key",
                  "sessionToken": "session/token+=", "region": "eu-test-1", "assetARN": "arn:loopback:asset"}
AZURE_ACCESS = {"token": "sv=2020-01-01&sig=loopback%2Bsignature", "bucketName": "container", "objectId": "blob"}
CONTENT_BLOCK = 4 << 20
FINALIZE_RELATION = "http://ns.orvelcloud.example/orvelcloud/rel/block/finalize"
TRANSFER_RELATION = "http://ns.orvelcloud.example/orvelcloud/rel/block/transfer"


def query(handler):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(handler.path).query, keep_blank_values=True)


def base(handler, link="parts"):
    """The origin of the links that an answer hands out: the service's own, or, for a service whose links lead
    elsewhere, the one that the request names in its query as parts-origin or finalize-origin."""
    named = query(handler).get(link + "-origin")
    if named:
        return named[0]
    secure = isinstance(handler.connection, ssl.SSLSocket)
    return ("https://" if secure else "http://") + handler.headers["Host"]


def reply_json(handler, status, document, content_type="application/json", headers=None):
    handler.send_reply(status, dict(headers or {}, **{"Content-Type": content_type}), json.dumps(document).encode())


def assemble(handler, store, names, manifest=None):
    with LOCK:
        parts = PARTS.get(store, {})
        missing = [name for name in names if name not in parts]
        data = b"".join(parts.get(name, b"") for name in names)
    if missing or len(set(names)) != len(names):
        return reply_json(handler, 409, {"missing": missing, "parts": names})
    answer = {"parts": names, "bytes": len(data), "md5": hashlib.md5(data).hexdigest()}
    if manifest is not None:
        answer["manifestMd5"] = manifest.get("md5")
    reply_json(handler, 200, answer)


def storage_service(handler, body):
    mode = query(handler).get("mode", [""])[0]
    if handler.command == "PUT" and mode == "initiate":
        document = dict(S3_CREDENTIALS, **{"multipart-href": base(handler) + "/s3/bucket/object"})
        reply_json(handler, 202, document, "application/vnd.orvel.s3credentials+json")
        return True
    if handler.command == "PUT" and mode == "finalize":
        manifest = json.loads(body)
        names = [str(segment["segmentNumber"]) for segment in manifest["segments"]]
        return assemble(handler, "s3", names, manifest) or True
    return False


def s3_store(handler, body):
    if handler.command != "PUT":
        return False
    arguments = query(handler)
    if arguments.get("uploadId") != [S3_CREDENTIALS["uploadId"]]:
        reply_json(handler, 400, {"error": "unknown upload"})
        return True
    return store_part(handler, "s3", arguments["partNumber"][0], body)


def store_part(handler, store, number, body):
    """Keeps a part or block, or, when it is held back, fails it once the test releases it."""
    with LOCK:
        held = number in HELD["parts"]
        if held:
            HELD["parts"].discard(number)
            HELD["waiting"].append(number)
        refused = number in HELD["refused"]
        HELD["refused"].discard(number)
    if refused:
        reply_json(handler, 503, {"error": "part %s refused" % number}, headers={"x-ms-request-id": "refused-" + number})
        return True
    if held:
        HELD["released"].wait(30)
        reply_json(handler, 503, {"error": "part %s held back" % number})
        return True
    with LOCK:
        PARTS.setdefault(store, {})[number] = body
    handler.send_reply(200, {"ETag": '"%s"' % hashlib.md5(body).hexdigest()}, b"")
    return True


def sync_service(handler, body):
    if handler.path.startswith("/sync/finalize"):
        manifest = json.loads(body)
        return assemble(handler, "azure", [segment["blockId"] for segment in manifest["segments"]]) or True
    if handler.command == "GET" and handler.path == "/sync/stored":
        return assemble(handler, "sync", ["whole"]) or True
    if handler.command != "PUT":
        return False
    whole_file = body and "X-Content-Length" not in handler.headers
    if whole_file and not handler.path.startswith("/sync/refuse-whole"):
        # A small file arrives whole in the initialisation and is stored at once.
        with LOCK:
            PARTS["sync"] = {"whole": body}
        return assemble(handler, "sync", ["whole"]) or True
    document = {"cloudProvider": "azure",
                "_links": {"multipart": {"href": base(handler) + "/azure/container/blob"},
                           "finalize": {"href": base(handler, "finalize") + "/sync/finalize"}},
                "azure": AZURE_ACCESS}
    if "no-finalize" in query(handler):
        del document["_links"]["finalize"]
    # A service that takes no file whole refuses it as too large and answers with the links for its blocks; one
    # under /sync/threshold/ names the size from which files go in blocks, as the rest of its path.
    threshold = {}
    if handler.path.startswith("/sync/threshold/"):
        threshold = {"X-Upload-Threshold": urllib.parse.unquote(handler.path.split("/")[3])}
    reply_json(handler, 413 if whole_file else 202, document, "application/vnd.syncservice.v3.hal+json", threshold)
    return True


def azure_store(handler, body):
    arguments = query(handler)
    if handler.command != "PUT" or arguments.get("comp") != ["block"] or arguments.get("sig") is None:
        return False
    block = arguments["blockid"][0]
    number = str(int(base64.b64decode(block)))
    with LOCK:
        refused = number in HELD["refused"]
        HELD["refused"].discard(number)
    if refused:
        handler.send_reply(503, {"x-ms-request-id": "refused-" + block}, b"")
        return True
    with LOCK:
        PARTS.setdefault("azure", {})[block] = body
    handler.send_reply(201, {"x-ms-request-id": "request-%d" % len(PARTS["azure"])}, b"")
    return True


def content_service(handler, body):
    if handler.path.startswith("/content/init") and handler.command == "POST":
        size = json.loads(body)["size"]
        blocks = max(1, math.ceil(size / CONTENT_BLOCK))
        document = {"repo:blocksize": CONTENT_BLOCK, "repo:expires": "2099-01-01T00:00:00Z",
                    "_links": {FINALIZE_RELATION: {"href": base(handler, "finalize") + "/content/finalize{?repoMetaPatch}"},
                               TRANSFER_RELATION: [{"href": base(handler) + "/content/block/%d" % number}
                                                   for number in range(1, blocks + 1)]}}
        reply_json(handler, 200, document, "application/vnd.orvelcloud.bulk-transfer+json")
        return True
    if handler.path.startswith("/content/block/") and handler.command == "PUT":
        return store_part(handler, "content", handler.path.rsplit("/", 1)[1], body)
    if handler.path.startswith("/content/finalize") and handler.command == "POST":
        document = json.loads(body)
        names = [link["href"].rsplit("/", 1)[1] for link in document["_links"][TRANSFER_RELATION]]
        return assemble(handler, "content", names) or True
    return False


def hold(handler, body):
    """PUT /hold/parts ["2", "4"] holds those S3 parts or content blocks back, PUT /hold/refuse ["2"] makes them fail
    at once; GET /hold/state tells which parts were
    stored (blocks with ?store=content) and which wait; POST /hold/release lets the waiting ones fail and holds no
    more."""
    if handler.command == "PUT" and handler.path == "/hold/parts":
        with LOCK:
            HELD["parts"] = set(json.loads(body))
            HELD["waiting"] = []
            HELD["released"].clear()
            PARTS.pop("s3", None)
            PARTS.pop("content", None)
        reply_json(handler, 200, {})
        return True
    if handler.command == "PUT" and handler.path == "/hold/refuse":
        with LOCK:
            HELD["refused"] = set(json.loads(body))
        reply_json(handler, 200, {})
        return True
    if handler.command == "GET" and handler.path.startswith("/hold/state"):
        store = query(handler).get("store", ["s3"])[0]
        with LOCK:
            document = {"stored": sorted(PARTS.get(store, {})), "waiting": sorted(HELD["waiting"])}
        reply_json(handler, 200, document)
        return True
    if handler.command == "POST" and handler.path == "/hold/release":
        with LOCK:
            HELD["parts"] = set()
        HELD["released"].set()
        reply_json(handler, 200, {})
        return True
    return False


register_handler("/hold/", hold)
register_handler("/storage/", storage_service)
register_handler("/s3/", s3_store)
register_handler("/sync/", sync_service)
register_handler("/azure/", azure_store)
register_handler("/content/", content_service)
