"""nginx on 127.0.0.1 over TLS with a certificate authority made for the run, serving one folder with ranges and
entity tags, and logging every request's range. Used by the download tests and the download benchmark."""

import os
import pwd
import re
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_authority(folder):
    """A CA and a certificate for 127.0.0.1 signed by it; returns (ca, certificate, key)."""
    folder = Path(folder)
    ca_key, ca = folder / "ca.key", folder / "ca.pem"
    key, request, certificate = folder / "server.key", folder / "server.csr", folder / "server.pem"
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=Loopback Test Authority"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    extensions = folder / "server.ext"
    extensions.write_text("subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n")
    subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", certificate, "-days", "2", "-extfile", extensions], **quiet)
    return ca, certificate, key


class LoopbackNginx:
    """Serves `root` at https://127.0.0.1:PORT/. `rate` limits each connection's bytes per second (0: none)."""

    LOG_FORMAT = '$connection $request_method $uri "$http_range" "$http_if_range" $status $body_bytes_sent'

    def __init__(self, root, rate=0):
        self.root = Path(root)
        self.folder = Path(tempfile.mkdtemp(prefix="nginx-"))
        self.ca, certificate, key = make_authority(self.folder)
        self.port = free_port()
        self.access_log = self.folder / "access.log"
        limit = f"limit_rate {rate};" if rate else ""
        # Started as root, nginx would serve as nobody, who may not reach a private temporary folder.
        user = f"user {pwd.getpwuid(os.geteuid()).pw_name};" if os.geteuid() == 0 else ""
        (self.folder / "nginx.conf").write_text(f"""
daemon off;
{user}
worker_processes 2;
pid {self.folder}/nginx.pid;
error_log {self.folder}/error.log warn;
events {{ worker_connections 256; }}
http {{
    log_format probe '{self.LOG_FORMAT}';
    access_log {self.access_log} probe;
    client_body_temp_path {self.folder}/body;
    proxy_temp_path {self.folder}/proxy;
    fastcgi_temp_path {self.folder}/fastcgi;
    uwsgi_temp_path {self.folder}/uwsgi;
    scgi_temp_path {self.folder}/scgi;
    sendfile on;
    keepalive_timeout 30;
    server {{
        listen 127.0.0.1:{self.port} ssl;
        ssl_certificate {certificate};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        root {self.root};
        {limit}
    }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-c", self.folder / "nginx.conf", "-p", self.folder],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start: " + (self.folder / "error.log").read_text())

    def url(self, name):
        return f"https://127.0.0.1:{self.port}/{name}"

    def requests(self):
        """Every logged request as (method, uri, range start or None, if-range, status, bytes)."""
        entries = []
        if not self.access_log.exists():
            return entries
        pattern = re.compile(r'^\d+ (\S+) (\S+) "([^"]*)" "([^"]*)" (\d+) (\d+)$')
        for line in self.access_log.read_text().splitlines():
            match = pattern.match(line)
            if not match:
                continue
            method, uri, byte_range, if_range, status, sent = match.groups()
            start = int(byte_range[6:].split("-")[0]) if byte_range.startswith("bytes=") else None
            entries.append((method, uri, start, if_range, int(status), int(sent)))
        return entries

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def serve():
    """`loopback_nginx.py ROOT [RATE]`: serves ROOT, prints the port and the CA file on one line, and stops when its
    standard input closes."""
    import sys

    server = LoopbackNginx(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
    try:
        print(server.port, server.ca, flush=True)
        sys.stdin.read()
    finally:
        server.stop()


if __name__ == "__main__":
    serve()
