"""The run's CA, server and client certificates, made with the openssl command."""

import os
import subprocess


OPENSSL_CONFIG = """
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign,digitalSignature
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier = keyid
[client_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
"""


def make_certificates(folder, client_subject):
    cnf = os.path.join(folder, "openssl.cnf")
    with open(cnf, "w") as f:
        f.write(OPENSSL_CONFIG)
    base = ["openssl", "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3", "-config", cnf]
    p = lambda n: os.path.join(folder, n)  # noqa: E731
    commands = [
        base + ["-keyout", p("ca.key"), "-out", p("ca.crt"), "-subj", "/CN=apiserver-test-ca",
                "-extensions", "ca_ext"],
        base + ["-keyout", p("server.key"), "-out", p("server.crt"), "-subj", "/CN=127.0.0.1",
                "-extensions", "server_ext", "-CA", p("ca.crt"), "-CAkey", p("ca.key")],
        base + ["-keyout", p("client.key"), "-out", p("client.crt"), "-subj", client_subject,
                "-extensions", "client_ext", "-CA", p("ca.crt"), "-CAkey", p("ca.key")],
    ]
    for i, cmd in enumerate(commands):
        if i == 0:
            run = subprocess.run(cmd, capture_output=True, text=True)
            if run.returncode != 0:
                raise SystemExit(f"openssl failed: {run.stderr.strip()}")
            procs = []
        else:
            procs.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True))
    for proc in procs:
        _, err = proc.communicate()
        if proc.returncode != 0:
            raise SystemExit(f"openssl failed: {err.strip()}")
    for key in ("ca.key", "server.key", "client.key"):
        os.chmod(p(key), 0o600)
