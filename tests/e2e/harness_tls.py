"""Test certificates and update-signing keys, made at test time with the openssl and minisign tools.

    ca = make_test_ca(tmp_path)           # ca.ca_file (what a client trusts), ca.chain_file, ca.key_file
    server = FakeHttpServer(tls=(ca.chain_file, ca.key_file))
    key = make_minisign_key(tmp_path, "release")
    key.pubkey                            # Base64 of the public-key file: the updater's `pubkey` setting
    key.sign(data)                        # Base64 of the signature file over `data` (bytes)
"""

import base64
import subprocess
from dataclasses import dataclass
from pathlib import Path


def _run(*args):
    done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, args))} failed:\n{done.stdout}{done.stderr}")


@dataclass
class CaFiles:
    ca_file: Path
    chain_file: Path
    key_file: Path


def make_test_ca(folder: Path) -> CaFiles:
    folder.mkdir(parents=True, exist_ok=True)
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    _run("openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=Talvoro Test CA",
         "-keyout", folder / "ca.key", "-out", folder / "ca.pem")
    _run("openssl", "req", *ec, "-subj", "/CN=127.0.0.1", "-keyout", folder / "server.key",
         "-out", folder / "server.csr")
    (folder / "server.ext").write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    _run("openssl", "x509", "-req", "-days", "2", "-in", folder / "server.csr", "-CA", folder / "ca.pem",
         "-CAkey", folder / "ca.key", "-CAcreateserial", "-extfile", folder / "server.ext",
         "-out", folder / "server.pem")
    chain = folder / "server-chain.pem"
    chain.write_bytes((folder / "server.pem").read_bytes() + (folder / "ca.pem").read_bytes())
    return CaFiles(folder / "ca.pem", chain, folder / "server.key")


@dataclass
class MinisignKey:
    public_file: Path
    secret_file: Path

    @property
    def pubkey(self) -> str:
        return base64.b64encode(self.public_file.read_bytes()).decode()

    def sign(self, data: bytes, trusted_comment: str = "timestamp:1 file:package") -> str:
        folder = self.secret_file.parent
        (folder / "to-sign.bin").write_bytes(data)
        _run("minisign", "-S", "-s", self.secret_file, "-m", folder / "to-sign.bin",
             "-x", folder / "to-sign.bin.minisig", "-t", trusted_comment)
        return base64.b64encode((folder / "to-sign.bin.minisig").read_bytes()).decode()


def make_minisign_key(folder: Path, name: str) -> MinisignKey:
    folder.mkdir(parents=True, exist_ok=True)
    key = MinisignKey(folder / f"{name}.pub", folder / f"{name}.key")
    _run("minisign", "-G", "-W", "-f", "-p", key.public_file, "-s", key.secret_file)
    return key
