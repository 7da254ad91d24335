#!/usr/bin/env python3
"""Makes the test certificates with `openssl` into a folder: a CA ("ca.pem"), and signed by it a certificate for
127.0.0.1 ("good"), one that has expired ("expired") and one for another name ("wrong-name"); "unknown-ca" is signed
by a CA that nobody trusts. Each leaf is "<name>.pem" with "<name>.key"."""

import os
import subprocess
import sys
import tempfile


def run(*arguments):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(folder, name):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
        "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign")
    return key, cert


def make_leaf(folder, name, ca, subject_alt_name, start, end):
    key, request, cert = (os.path.join(folder, name + suffix) for suffix in (".key", ".csr", ".pem"))
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=" + name)
    with tempfile.NamedTemporaryFile("w", suffix=".ext", delete=False) as extensions:
        extensions.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n" % subject_alt_name)
    # `openssl ca` takes explicit start and end dates, which is how an expired certificate is made.
    database = os.path.join(folder, name + ".db")
    open(database, "w").close()
    with tempfile.NamedTemporaryFile("w", suffix=".cnf", delete=False) as config:
        config.write("[ca]\ndefault_ca=test\n[test]\ndatabase=%s\nnew_certs_dir=%s\nserial=%s\n"
                     "default_md=sha256\npolicy=anything\nunique_subject=no\n[anything]\ncommonName=supplied\n"
                     % (database, folder, os.path.join(folder, name + ".serial")))
    with open(os.path.join(folder, name + ".serial"), "w") as serial:
        serial.write("%04X\n" % (abs(hash(name)) % 60000 + 1))
    run("openssl", "ca", "-batch", "-config", config.name, "-cert", ca[1], "-keyfile", ca[0], "-in", request,
        "-out", cert, "-startdate", start, "-enddate", end, "-extfile", extensions.name, "-notext")
    os.unlink(extensions.name)
    os.unlink(config.name)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    ca = make_ca(folder, "ca")
    stranger = make_ca(folder, "stranger-ca")
    make_leaf(folder, "good", ca, "IP:127.0.0.1,DNS:localhost", "20240101000000Z", "20991231000000Z")
    make_leaf(folder, "expired", ca, "IP:127.0.0.1,DNS:localhost", "20200101000000Z", "20200201000000Z")
    make_leaf(folder, "wrong-name", ca, "DNS:another.example", "20240101000000Z", "20991231000000Z")
    make_leaf(folder, "unknown-ca", stranger, "IP:127.0.0.1,DNS:localhost", "20240101000000Z", "20991231000000Z")


if __name__ == "__main__":
    main(sys.argv[1])
