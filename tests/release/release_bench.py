"""What the release's tests share: a throwaway certificate authority and
code-signing certificate made with openssl, runs of scripts/release, and
osslsigncode's verdict on a signed file, and an RFC 3161 timestamp server
of openssl's (`openssl ts -reply`) for the timestamps.

make_release.py (the ctest fixture) makes the certificates and one signed
release into WORK; the tests read it and make their own releases, each in a
temporary folder of its own."""

import http.server
import os
import subprocess
import sys
import tempfile
import threading
import zipfile
from pathlib import Path

SOURCE = Path(os.environ.get("NEBULO_SOURCE_DIR", Path(__file__).resolve().parents[2]))
WORK = Path(os.environ.get("NEBULO_RELEASE_WORK", SOURCE / "build" / "win32" / "tests" /
                           "release" / "work"))
RELEASE = WORK / "release"  # the fixture's signed release
PROGRAMS = WORK / "programs"  # its archive's files, unpacked
PKI = WORK / "pki"
URL = "https://downloads.example.org/nebulo/releases/v1"
HOMEPAGE = "https://nebulo.example.org"
# 2026-01-01, the signing time of the releases made here.
SOURCE_DATE_EPOCH = "1767225600"
# Blanks, quotes and a dollar sign: the password reaches osslsigncode from
# its file alone, not through a shell or a command line.
PASSWORD = "Release pass $HOME \"'` 7"
SIGNED_PROGRAMS = ("nebulo.scr", "nebulo-blur.exe")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=120)


def make_pki(folder):
    """A certificate authority (ca.pem), another one that signed nothing
    (other-ca.pem), and a code-signing certificate with its key in
    signer.p12, whose password is in password.txt."""
    folder.mkdir(parents=True)
    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}.key",
                "-out", f"{ca}.pem", "-days", "3650", "-subj", f"/CN=Nebulo Test {ca}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    (folder / "signer.cnf").write_text("basicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=codeSigning\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out",
            "signer.csr", "-subj", "/CN=Nebulo Test Publisher/O=Nebulo", cwd=folder)
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", "1", "-days", "365", "-extfile", "signer.cnf", "-out", "signer.pem",
            cwd=folder)
    password = folder / "password.txt"
    password.write_text(PASSWORD + "\n")
    password.chmod(0o600)
    (folder / "wrong-password.txt").write_text("not the password\n")
    openssl("pkcs12", "-export", "-in", "signer.pem", "-inkey", "signer.key", "-certfile",
            "ca.pem", "-out", "signer.p12", "-passout", f"file:{password}", cwd=folder)
    openssl("pkcs12", "-export", "-nokeys", "-in", "signer.pem", "-out",
            "signer-without-key.p12", "-passout", f"file:{password}", cwd=folder)
    make_tsa(folder)


def release(outdir, *options, source=SOURCE, sign=True, env=None):
    """Runs scripts/release of the checkout `source` into outdir; returns
    the CompletedProcess (text output)."""
    words = [sys.executable, str(source / "scripts" / "release"), "--allow-dirty", "--url", URL,
             "--homepage", HOMEPAGE]
    if sign:
        words += ["--sign", str(PKI / "signer.p12"), "--password-file",
                  str(PKI / "password.txt")]
    environment = dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH, **(env or {}))
    return subprocess.run([*words, *options, str(outdir)], capture_output=True, text=True,
                          env=environment, timeout=1500)


def unpack(archive, folder):
    folder.mkdir(parents=True)
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)


def verify(path, ca="ca.pem", at=None):
    """osslsigncode's verdict on the signature of path against the CA (and
    its timestamp against the same), now or at the Unix time `at`: (exit
    code, its report)."""
    when = ["-time", str(at)] if at else []
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", str(PKI / ca), "-TSA-CAfile",
                             str(PKI / ca), *when, "-in", str(path)], capture_output=True,
                            text=True, timeout=120)
    return result.returncode, result.stdout + result.stderr


def files(folder):
    """{relative path: bytes} of every file under folder."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*"))
            if p.is_file()}


TSA_CONFIG = """[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = {folder}/tsa-serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
certs = {folder}/ca.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def make_tsa(folder):
    """A timestamp server's certificate from the same authority, and the
    configuration of `openssl ts -reply` (tsa.cnf)."""
    (folder / "tsa.cnf.ext").write_text("basicConstraints=CA:FALSE\n"
                                        "keyUsage=critical,digitalSignature\n"
                                        "extendedKeyUsage=critical,timeStamping\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.csr",
            "-subj", "/CN=Nebulo Test Timestamps", cwd=folder)
    openssl("x509", "-req", "-in", "tsa.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", "2", "-days", "365", "-extfile", "tsa.cnf.ext", "-out", "tsa.pem",
            cwd=folder)
    (folder / "tsa-serial").write_text("01\n")
    (folder / "tsa.cnf").write_text(TSA_CONFIG.format(folder=folder))


class TimestampServer:
    """`with TimestampServer(folder) as url:` an RFC 3161 server on a free
    port of 127.0.0.1, answering each query with `openssl ts -reply`."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        folder = self.folder

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory(dir=folder) as tmp:
                    Path(tmp, "query.tsq").write_bytes(query)
                    made = subprocess.run(["openssl", "ts", "-reply", "-config",
                                           str(folder / "tsa.cnf"), "-queryfile",
                                           f"{tmp}/query.tsq", "-out", f"{tmp}/reply.tsr"],
                                          capture_output=True, timeout=60)
                    reply = Path(tmp, "reply.tsr").read_bytes() if made.returncode == 0 else b""
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return f"http://127.0.0.1:{self.server.server_address[1]}/"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()
