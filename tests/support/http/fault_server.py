#!/usr/bin/env python3
"""A loopback HTTP(S) server that can fail each step of an exchange on request, for the tests of the transfer engine
and of its clients. Standard library only.

It serves files below --root with Range, If-Range, ETag and Last-Modified, takes uploads by PUT, POST and PATCH, and
answers every other path with 200 and a small JSON body that describes the request. Faults are set per test through
the control endpoint:

    POST /_control/rules   [{"method": "GET", "path": "/file", "count": 1, "fault": {...}}, ...]  (replaces the rules)
    POST /_control/reset   drops rules and the log
    GET  /_control/log     every request so far: method, target, headers, body size, connection number
    POST /_control/release lets the requests that a "hold" fault keeps go on, and every later one at once

A rule matches by method ("*" for any), path (exact, or a prefix ending in "*"), with "range" only requests whose
Range header is that text, and, with "count", only the first that many matching requests. Its "fault" is one object
with one or more of:

    status, headers, body       the reply
    body_bytes                  a body of this many bytes in place of "body"
    drop_after                  close the connection after this many body bytes
    delay                       seconds to wait before the headers
    hold                        wait before the headers until /_control/release (at most five minutes)
    rate                        body bytes per second
    length_extra                announce this many bytes more than the body has
    content_range               send this Content-Range instead of the true one
    unknown_total               give ranges with "*" for the size, as "bytes 0-99/*", and refuse a range past the end
                                with "bytes */<size>"
    ignore_range                answer a ranged request with 200 and the whole file
    refuse_ranges               answer every ranged request with 416 and "bytes */<size>", and only a plain GET
    serve                       answer with another file below --root, its bytes and its validators
    ignore_if_range             serve the range even when If-Range names another version
    no_etag                     leave the ETag out, so that Last-Modified is the only validator
    gzip                        "valid", "corrupt", "truncated", "trailing" or "bomb"
    redirect, redirect_status   a Location and its status (302 by default)
    hang                        never reply
    close                       close without a reply
    stall_after                 stop sending, but keep the connection open, after this many body bytes
    endless                     a body that never ends
    chunked                     send the body in chunks of this many bytes; with drop_after, close inside a chunk
    cut_headers                 send the status line and this many bytes of the headers, then close
    header_flood                this many extra headers
    proxy_auth                  answer 407 with a Basic challenge
    answer_unread               reply before reading the request body, then read what the client still sends

The first line on standard output is "PORT <number>", the second "CONTROL <number>": the port of a plain HTTP
listener with the same state, for the control endpoint of a TLS server.
"""

import argparse
import warnings
import email.utils
import gzip
import hashlib
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import zlib

STATE_LOCK = threading.Lock()
RULES = []
LOG = []
CONNECTIONS = [0]
RELEASED = threading.Event()
HOLD_LIMIT_SECONDS = 300
HANDLERS = []  # (prefix, function(handler, body) -> bool): extensions for service protocols


def register_handler(prefix, function):
    HANDLERS.append((prefix, function))


def matching_fault(method, path, requested_range):
    with STATE_LOCK:
        for rule in RULES:
            if rule.get("method", "*") not in ("*", method):
                continue
            if "range" in rule and rule["range"] != requested_range:
                continue
            pattern = rule.get("path", "*")
            if pattern.endswith("*"):
                if not path.startswith(pattern[:-1]):
                    continue
            elif pattern != path:
                continue
            if "count" in rule:
                if rule["count"] <= 0:
                    continue
                rule["count"] -= 1
            return rule.get("fault", {})
    return None


def gzip_body(data, kind):
    if kind == "bomb":
        # A small body that inflates to 1 GiB of zeros.
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        chunk = bytes(1 << 20)
        parts = [compressor.compress(chunk) for _ in range(1024)]
        parts.append(compressor.flush())
        return b"".join(parts)
    packed = gzip.compress(data)
    if kind == "corrupt":
        middle = len(packed) // 2
        return packed[:middle] + bytes(b ^ 0x5A for b in packed[middle:middle + 16]) + packed[middle + 16:]
    if kind == "truncated":
        return packed[: max(10, len(packed) // 2)]
    if kind == "trailing":
        return packed + b"trailing bytes after the gzip member"
    return packed


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FaultServer/1"

    def setup(self):
        super().setup()
        with STATE_LOCK:
            CONNECTIONS[0] += 1
            self.connection_number = CONNECTIONS[0]

    def log_message(self, format, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(length) if length else b""

    def record(self, body):
        with STATE_LOCK:
            LOG.append({"method": self.command, "target": self.path, "headers": dict(self.headers.items()),
                        "header_list": list(self.headers.items()), "body_size": len(body),
                        "body_md5": hashlib.md5(body).hexdigest(), "connection": self.connection_number,
                        "body": body.decode("latin-1") if len(body) <= 65536 else ""})

    def handle_any(self):
        path = self.path.split("?", 1)[0]
        control = path.startswith("/_control/")
        fault = None if control else matching_fault(self.command, path, self.headers.get("Range"))
        if fault is not None and fault.get("answer_unread"):
            # The reply goes out first; what the client still sends of its body is read, and dropped, after it.
            self.apply_fault(fault, path, b"")
            try:
                self.record(self.read_body())
            except OSError:
                self.record(b"")
            self.close_connection = True
            return
        body = self.read_body() if self.command in ("PUT", "POST", "PATCH", "DELETE", "OPTIONS") else b""
        if path.startswith("/_control/"):
            return self.control(path, body)
        self.record(body)
        if fault is not None:
            return self.apply_fault(fault, path, body)
        for prefix, function in HANDLERS:
            if path.startswith(prefix) and function(self, body):
                return
        if self.command in ("GET", "HEAD") and self.file_path(path):
            return self.serve_file(path, {})
        reply = json.dumps({"method": self.command, "path": self.path, "body_size": len(body),
                            "body_md5": hashlib.md5(body).hexdigest()}).encode()
        self.send_reply(200, {"Content-Type": "application/json"}, reply)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any

    def control(self, path, body):
        global RULES
        if path == "/_control/rules":
            with STATE_LOCK:
                RULES = json.loads(body or b"[]")
            return self.send_reply(200, {}, b"{}")
        if path == "/_control/reset":
            with STATE_LOCK:
                RULES = []
                LOG.clear()
            RELEASED.clear()
            return self.send_reply(200, {}, b"{}")
        if path == "/_control/release":
            RELEASED.set()
            return self.send_reply(200, {}, b"{}")
        if path == "/_control/log":
            with STATE_LOCK:
                data = json.dumps(LOG).encode()
            return self.send_reply(200, {"Content-Type": "application/json"}, data)
        return self.send_reply(404, {}, b"")

    def file_path(self, path):
        root = self.server.root
        if not root:
            return None
        candidate = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not candidate.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(candidate):
            return None
        return candidate

    def serve_file(self, path, fault):
        path = fault.get("serve", path)
        with open(self.file_path(path), "rb") as file:
            data = file.read()
        status = os.stat(self.file_path(path))
        etag = '"%x-%x"' % (int(status.st_mtime_ns), status.st_size)
        headers = {"ETag": etag, "Last-Modified": email.utils.formatdate(status.st_mtime, usegmt=True),
                   "Accept-Ranges": "bytes", "Content-Type": "application/octet-stream"}
        if fault.get("no_etag"):
            del headers["ETag"]
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if (wanted and if_range and not fault.get("ignore_if_range") and
                if_range not in (headers.get("ETag"), headers["Last-Modified"])):
            wanted = None
        if wanted and fault.get("refuse_ranges"):
            headers["Content-Range"] = "bytes */%d" % len(data)
            return self.send_reply(416, headers, b"")
        if wanted and not fault.get("ignore_range") and wanted.startswith("bytes="):
            first_text, _, last_text = wanted[6:].partition("-")
            first = int(first_text or 0)
            last = int(last_text) if last_text else len(data) - 1
            if first >= len(data):
                headers["Content-Range"] = "bytes */%d" % len(data)
                return self.send_reply(416, headers, b"")
            last = min(last, len(data) - 1)
            size = "*" if fault.get("unknown_total") else str(len(data))
            headers["Content-Range"] = fault.get("content_range", "bytes %d-%d/%s" % (first, last, size))
            return self.send_reply(206, headers, data[first:last + 1], fault)
        return self.send_reply(200, headers, data, fault)

    def apply_fault(self, fault, path, body):
        if fault.get("delay"):
            time.sleep(fault["delay"])
        if fault.get("hold"):
            RELEASED.wait(HOLD_LIMIT_SECONDS)
        if fault.get("hang"):
            self.close_connection = True
            time.sleep(3600)
            return
        if fault.get("close"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if fault.get("proxy_auth"):
            return self.send_reply(407, {"Proxy-Authenticate": 'Basic realm="loopback"'}, b"proxy authentication")
        if fault.get("redirect"):
            return self.send_reply(fault.get("redirect_status", 302), {"Location": fault["redirect"]}, b"moved")
        if self.command in ("GET", "HEAD") and self.file_path(path) and "status" not in fault:
            return self.serve_file(path, fault)
        headers = dict(fault.get("headers", {}))
        data = b"x" * fault["body_bytes"] if "body_bytes" in fault else fault.get("body", "").encode()
        if fault.get("gzip"):
            data = gzip_body(data or b"gzip body " * 100, fault["gzip"])
            headers["Content-Encoding"] = "gzip"
        for number in range(fault.get("header_flood", 0)):
            headers["X-Flood-%d" % number] = "x" * 100
        return self.send_reply(fault.get("status", 200), headers, data, fault)

    def send_reply(self, status, headers, data, fault=None):
        fault = fault or {}
        if "cut_headers" in fault:
            head = "HTTP/1.1 %d %s\r\n" % (status, self.responses.get(status, ("",))[0])
            head += "".join("%s: %s\r\n" % item for item in headers.items()) + "Content-Length: %d\r\n" % len(data)
            self.wfile.write(head.encode("latin-1")[:len("HTTP/1.1 200 OK\r\n") + fault["cut_headers"]])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if fault.get("endless"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            block = b"x" * 16384
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                    time.sleep(0.001)
            except OSError:
                return
        if fault.get("chunked"):
            return self.send_chunked(data, fault)
        self.send_header("Content-Length", str(len(data) + fault.get("length_extra", 0)))
        self.end_headers()
        if self.command == "HEAD":
            return
        limit = len(data)
        for key in ("drop_after", "stall_after"):
            if key in fault:
                limit = min(limit, fault[key])
        rate = fault.get("rate")
        sent = 0
        try:
            while sent < limit:
                step = min(limit - sent, max(1, int(rate / 10)) if rate else 65536)
                self.wfile.write(data[sent:sent + step])
                sent += step
                if rate:
                    time.sleep(step / rate)
            self.wfile.flush()
            if "stall_after" in fault:
                time.sleep(3600)
            if "drop_after" in fault or fault.get("length_extra"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            self.close_connection = True


    def send_chunked(self, data, fault):
        """The body in chunks of fault["chunked"] bytes and the last chunk; with drop_after, the connection closes once
        that many body bytes went, inside a chunk or, when they are all of it, before the last chunk."""
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        step = fault["chunked"]
        limit = fault.get("drop_after")
        try:
            for start in range(0, len(data), step):
                piece = data[start:start + step]
                if limit is not None and start + len(piece) > limit:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece[:limit - start])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            if limit is not None:
                # Every chunk went, the last one does not.
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        """Clients that drop connections are what the tests are about: no traceback for them."""


def exit_with_parent():
    """A test that crashes leaves no server behind: once the parent is gone, so is the server."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", default="")
    parser.add_argument("--cert", help="PEM certificate chain; TLS when given")
    parser.add_argument("--key")
    parser.add_argument("--tls-max", choices=["1.1", "1.2", "1.3"], default="1.3")
    parser.add_argument("--tls-min", choices=["1.2", "1.3"], help="the oldest protocol the server accepts")
    parser.add_argument("--extension", action="append", default=[], help="a Python file that registers handlers")
    arguments = parser.parse_args()
    for extension in arguments.extension:
        namespace = {"register_handler": register_handler}
        exec(compile(open(extension).read(), extension, "exec"), namespace)
    server = Server(("127.0.0.1", arguments.port), Handler)
    server.root = arguments.root
    if arguments.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if arguments.tls_max == "1.1":
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
            context.set_ciphers("ALL:@SECLEVEL=0")
        if arguments.tls_min:
            context.minimum_version = ssl.TLSVersion["TLSv1_" + arguments.tls_min[-1]]
        context.load_cert_chain(arguments.cert, arguments.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    # Control always goes over plain HTTP, also when the server speaks TLS.
    control = Server(("127.0.0.1", 0), Handler)
    control.root = arguments.root
    threading.Thread(target=control.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    print("CONTROL %d" % control.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
