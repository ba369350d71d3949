"""A small Kubernetes API server look-alike for tests and the demo.

The process: command line, run folder and credentials, the API and control servers, the
controller loop, the ready file, and a clean stop on SIGINT or SIGTERM."""

import argparse
import base64
import json
import os
import secrets
import shutil
import signal
import ssl
import tempfile
import threading

from .api import Api
from .certificates import make_certificates
from .errors import ApiError
from .kinds import make_kinds
from .server import Server


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)


def b64file(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode()


class State:
    def __init__(self, args):
        self.args = args
        self.verbose = args.verbose
        self.stopping = False
        self.auth_lock = threading.Lock()
        self.port = 0
        self.control_port = 0
        self.control_token = secrets.token_hex(24)
        self.api = Api(make_kinds(args.group), {
            "enabled": args.simulate, "group": args.group, "delaySeconds": args.sim_delay,
            "clusterAddonReady": "True", "clusterAddonMessage": ""})

    def info(self):
        d = self.args.dir
        return {"url": f"https://127.0.0.1:{self.port}", "port": self.port,
                "controlPort": self.control_port, "dir": d, "group": self.args.group,
                "ca": os.path.join(d, "ca.crt"), "clientCert": os.path.join(d, "client.crt"),
                "clientKey": os.path.join(d, "client.key"),
                "tokenFile": os.path.join(d, "token"),
                "basicUser": self.basic_user, "basicPasswordFile": os.path.join(
                    d, "basic-password"),
                "controlTokenFile": os.path.join(d, "control-token"),
                "pid": os.getpid()}


def write_kubeconfig(path, state):
    d = state.args.dir
    text = f"""apiVersion: v1
clusters:
- cluster:
    certificate-authority-data: {b64file(os.path.join(d, "ca.crt"))}
    server: https://127.0.0.1:{state.port}
  name: apiserver-test
contexts:
- context:
    cluster: apiserver-test
    namespace: default
    user: apiserver-test-admin
  name: apiserver-test
current-context: apiserver-test
kind: Config
preferences: {{}}
users:
- name: apiserver-test-admin
  user:
    client-certificate-data: {b64file(os.path.join(d, "client.crt"))}
    client-key-data: {b64file(os.path.join(d, "client.key"))}
"""
    write_private(path, text)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--port", type=int, default=0, help="HTTPS port (0 = pick a free one)")
    ap.add_argument("--control-port", type=int, default=0,
                    help="plain-HTTP control port on 127.0.0.1 (0 = pick a free one, "
                         "-1 = none)")
    ap.add_argument("--dir", help="run folder for certificates and credentials "
                                  "(default: a new temporary folder, removed on exit)")
    ap.add_argument("--group", default="addons.quib.dev", help="API group of the addon kinds")
    ap.add_argument("--token", action="append", default=[],
                    help="accepted bearer token, as TOKEN or TOKEN,USER (repeatable)")
    ap.add_argument("--token-file", action="append", default=[],
                    help="file of accepted tokens, one TOKEN[,USER[,...]] per line")
    ap.add_argument("--basic-auth", action="append", default=[],
                    help="accepted USER:PASSWORD for basic authentication (repeatable)")
    ap.add_argument("--client-subject", default="/O=system:masters/CN=apiserver-test-admin",
                    help="subject of the client certificate made for this run")
    ap.add_argument("--seed", action="append", default=[],
                    help="JSON file with objects to load (an object, an array or a List)")
    ap.add_argument("--simulate", action="store_true",
                    help="start with the platform controller simulation switched on")
    ap.add_argument("--sim-delay", type=float, default=0.0,
                    help="seconds the simulation waits after a change before it reacts")
    ap.add_argument("--kubeconfig", help="also write a kubeconfig (client certificate) here")
    ap.add_argument("--ready-file", help="write KEY=VALUE lines describing the server here "
                                         "once it accepts connections (default DIR/server.env)")
    ap.add_argument("--verbose", action="store_true", help="log every request on stderr")
    args = ap.parse_args(argv)

    own_dir = False
    if not args.dir:
        args.dir = tempfile.mkdtemp(prefix="apiserver-")
        own_dir = True
    os.makedirs(args.dir, exist_ok=True)
    os.chmod(args.dir, 0o700)
    args.dir = os.path.abspath(args.dir)

    state = State(args)
    api = state.api
    make_certificates(args.dir, args.client_subject)

    for spec in args.token:
        token, _, user = spec.partition(",")
        api.tokens[token] = user or "token-user"
    for path in args.token_file:
        with open(path) as f:
            for line in f:
                fields = [x.strip() for x in line.strip().split(",")]
                if fields and fields[0]:
                    api.tokens[fields[0]] = fields[1] if len(fields) > 1 and fields[1] \
                        else "token-user"
    for spec in args.basic_auth:
        user, sep, password = spec.partition(":")
        if not sep:
            ap.error("--basic-auth takes USER:PASSWORD")
        api.basic[user] = password
    # Credentials of this run, for the fixture and for manual use; kept in files with mode 0600.
    run_token = secrets.token_hex(20)
    api.tokens[run_token] = "apiserver-test-token-user"
    write_private(os.path.join(args.dir, "token"), run_token + "\n")
    state.basic_user = "apiserver-test-basic-user"
    run_password = secrets.token_hex(16)
    api.basic[state.basic_user] = run_password
    write_private(os.path.join(args.dir, "basic-password"), run_password + "\n")
    write_private(os.path.join(args.dir, "control-token"), state.control_token + "\n")

    for path in args.seed:
        with open(path) as f:
            try:
                api.seed_document(json.load(f))
            except ApiError as e:
                raise SystemExit(f"seed file {path}: {e}")

    sslctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    sslctx.minimum_version = ssl.TLSVersion.TLSv1_2
    sslctx.load_cert_chain(os.path.join(args.dir, "server.crt"),
                           os.path.join(args.dir, "server.key"))
    sslctx.load_verify_locations(os.path.join(args.dir, "ca.crt"))
    sslctx.verify_mode = ssl.CERT_OPTIONAL
    sslctx.set_alpn_protocols(["http/1.1"])

    httpd = Server(("127.0.0.1", args.port), state, sslctx, control=False)
    state.port = httpd.server_address[1]
    servers = [httpd]
    if args.control_port >= 0:
        ctl = Server(("127.0.0.1", args.control_port), state, None, control=True)
        state.control_port = ctl.server_address[1]
        servers.append(ctl)

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1},
                                daemon=True) for s in servers]
    for t in threads:
        t.start()

    def controller_loop():
        while not state.stopping:
            with api.store.cond:
                api.store.cond.wait(0.02)
            try:
                api.tick()
            except Exception:
                import traceback
                traceback.print_exc()
            api.count_pass()
    threading.Thread(target=controller_loop, daemon=True).start()

    if args.kubeconfig:
        write_kubeconfig(args.kubeconfig, state)
    info = state.info()
    ready = args.ready_file or os.path.join(args.dir, "server.env")
    tmp = ready + ".tmp"
    with open(tmp, "w") as f:
        for k, v in info.items():
            f.write(f"{k}={v}\n")
    os.replace(tmp, ready)
    print(json.dumps(info), flush=True)

    done = threading.Event()

    def stop(*_):
        done.set()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    while not done.wait(0.5):
        pass
    state.stopping = True
    for s in servers:
        s.shutdown()
        s.server_close()
    if own_dir:
        shutil.rmtree(args.dir, ignore_errors=True)
    return 0
