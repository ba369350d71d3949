"""Walk-through of the addon plugin against two local test API servers.

    tests/demo/run BUILD_DIR [--shell] [--keep-going]

Starts a management cluster (the bundled add-on catalogue, a workload cluster "demo" in the
namespace "team-a", a repository and the platform's repository install) and the workload
cluster "demo" itself (a kapp-controller PackageInstall ready to migrate), both as the test API
server of tests/apiserver on 127.0.0.1 with the platform controller simulation switched on.
It writes a throw-away home folder holding the host tool's configuration (whose active context
names the management cluster's kubeconfig) and runs BUILD_DIR/bin/addon the way a user would,
printing each command line and its output.

--shell        set up the same environment, skip the walk-through, show the shell completion of
               names from the management cluster, and open an interactive bash with that
               completion loaded (without a terminal: print the lines that point a shell at it
               and keep running until interrupted)
--check-completion
               set up the environment, complete command lines in bash (and zsh and fish where
               installed) with the scripts the binary writes, compare the names offered with the
               catalogue, and end (the non-interactive test of what --shell shows)
--keep-going   run every step even after one fails (the summary lists the failed ones)

Everything it starts is stopped and everything it writes is removed when it ends, also when it
is interrupted; ADDON_DEMO_KEEP=1 keeps the folder (the servers are stopped all the same).
Exit code: 0 when every step succeeded, 1 when a step failed, 2 when the environment could not
be set up.
"""

import argparse
import base64
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
APISERVER = os.path.join(HERE, "..", "apiserver", "apiserver.py")

PUBLIC_NS = "halvex-system-ruvo-public"
CLUSTER = "demo"
CLUSTER_NS = "team-a"
CAPI_CLUSTER_NAME_LABEL = "cluster.x-k8s.io/cluster-name"
MGMT_CONTEXT = "quib-mgmt-admin@quib-mgmt"
WORKLOAD_CONTEXT = "demo-admin@demo"
HOST_CONTEXT = "quib-mgmt"

SERVER_START_TIMEOUT = 60  # certificate generation included
STEP_TIMEOUT = 90          # the longest step waits 10 s for the platform to remove an add-on
WAIT_TIMEOUT = 20          # for the controller simulation to report

# Command lines that --shell completes to show names from the management cluster (the last
# word is the one being completed), and what --check-completion expects them to offer.
COMPLETION_LINES = [
    "available get ",
    "install create metrics --version ",
    f"install list -n {CLUSTER_NS} --cluster-name ",
    f"install create metrics --cluster-name {CLUSTER} -n te",
    "repository-install create mine --addon-repository-name ",
    "available-releases get log",
    "install list -o ",
]
COMPLETION_EXPECTED = [
    "logging metrics node-agent web-gateway",
    "1.2.0 1.3.0",
    CLUSTER,
    "team-a",
    "standard-addons",
    "logging-2.0.0 logging-2.1.0",
    "json listtable table wide yaml",
]


class SetupError(Exception):
    pass


class Interrupted(Exception):
    pass


def on_signal(signum, _frame):
    raise Interrupted(signal.Signals(signum).name)


def child_setup():
    """Runs in each child before it starts: a session of its own, so that a Ctrl-C in the
    terminal reaches this script alone, which then stops everything in order; and, on Linux, a
    SIGTERM when this script dies, even by SIGKILL, so that no server outlives it."""
    os.setsid()
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def stop_group(proc, grace):
    """Stops a child started with child_setup and whatever it started itself."""
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def use_colour():
    return sys.stdout.isatty() and not os.environ.get("NO_COLOR") and \
        os.environ.get("TERM", "").lower() != "dumb"


COLOUR = False


def style(text, code):
    return f"\033[{code}m{text}\033[0m" if COLOUR else text


def say(text=""):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)


def b64(data):
    if isinstance(data, str):
        data = data.encode()
    return base64.b64encode(data).decode()


def read_build_settings(build_dir):
    """The API group and label prefixes the binary was built with, so that the seeded objects
    are the ones it asks for."""
    header = os.path.join(build_dir, "generated", "build_info.h")
    try:
        text = open(header).read()
    except OSError as e:
        raise SetupError(f"cannot read the build settings: {e}")
    settings = {}
    for key, const in (("ADDON_GROUP", "kAddonGroup"),
                       ("ADDON_LABEL_PREFIX", "kAddonLabelPrefix"),
                       ("PLATFORM_LABEL_PREFIX", "kPlatformLabelPrefix")):
        m = re.search(const + r'\s*=\s*"([^"]*)"', text)
        if not m or not m.group(1):
            raise SetupError(f"{header} has no value for {const}")
        settings[key] = m.group(1)
    return settings


def render(text, settings):
    for key, value in settings.items():
        text = text.replace(f"@{key}@", value)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        raise SetupError(f"unknown placeholders {sorted(set(left))}")
    return text


# ---------------------------------------------------------------------------------------------
# Test API servers


class Server:
    """One apiserver.py process with its run folder."""

    def __init__(self, name, folder):
        self.name = name
        self.dir = folder
        self.proc = None
        self.info = {}
        self.log_path = folder + ".log"

    def start(self, python, group, seeds):
        os.makedirs(self.dir, mode=0o700)
        args = [python, "-B", APISERVER, "--dir", self.dir, "--group", group, "--simulate"]
        for s in seeds:
            args += ["--seed", s]
        log = open(self.log_path, "w")
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                     preexec_fn=child_setup)
        log.close()

    def wait_ready(self, deadline):
        env_file = os.path.join(self.dir, "server.env")
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise SetupError(f"the {self.name} API server exited with code "
                                 f"{self.proc.returncode}:\n{self.log_tail()}")
            if os.path.exists(env_file):
                for line in open(env_file):
                    k, _, v = line.rstrip("\n").partition("=")
                    self.info[k] = v
                self.control_token = open(self.info["controlTokenFile"]).read().strip()
                return
            time.sleep(0.05)
        raise SetupError(f"the {self.name} API server did not start within "
                         f"{SERVER_START_TIMEOUT} s:\n{self.log_tail()}")

    def log_tail(self, lines=20):
        try:
            return "".join(open(self.log_path).readlines()[-lines:])
        except OSError:
            return ""

    def control(self, method, path, body=None):
        """Calls the control API; returns (status code, decoded JSON or text)."""
        url = f"http://127.0.0.1:{self.info['controlPort']}{path}"
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(url, data=data, method=method, headers={
            "Authorization": f"Bearer {self.control_token}",
            "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                code, raw = r.status, r.read()
        except urllib.error.HTTPError as e:
            code, raw = e.code, e.read()
        try:
            return code, json.loads(raw)
        except ValueError:
            return code, raw.decode(errors="replace")

    def seed(self, objects):
        code, answer = self.control("POST", "/_test/seed", objects)
        if code >= 300:
            raise SetupError(f"seeding the {self.name} API server failed ({code}): {answer}")

    def get(self, api_version, kind, namespace, name):
        """The stored object, or None when there is none."""
        q = urllib.parse.urlencode({"apiVersion": api_version, "kind": kind,
                                    "namespace": namespace, "name": name})
        code, answer = self.control("GET", "/_test/objects?" + q)
        if code == 404:
            return None
        if code >= 300:
            raise RuntimeError(f"control API answered {code}: {answer}")
        return answer

    def stop(self):
        if self.proc is not None:
            stop_group(self.proc, 5)


def kubeconfig_text(server, cluster, user, context, namespace=None):
    d = server.info
    ns = f"\n    namespace: {namespace}" if namespace else ""
    return f"""apiVersion: v1
kind: Config
clusters:
- name: {cluster}
  cluster:
    server: {d['url']}
    certificate-authority-data: {b64(open(d['ca'], 'rb').read())}
users:
- name: {user}
  user:
    client-certificate-data: {b64(open(d['clientCert'], 'rb').read())}
    client-key-data: {b64(open(d['clientKey'], 'rb').read())}
contexts:
- name: {context}
  context:
    cluster: {cluster}
    user: {user}{ns}
current-context: {context}
"""


# ---------------------------------------------------------------------------------------------
# The environment


class Demo:
    def __init__(self, build_dir, keep_going):
        self.build_dir = os.path.abspath(build_dir)
        self.binary = os.path.join(self.build_dir, "bin", "addon")
        self.keep_going = keep_going
        self.root = None
        self.servers = []
        self.child = None
        self.results = []

    # -- set-up and clean-up ------------------------------------------------------------------

    def setup(self):
        if not os.access(self.binary, os.X_OK):
            raise SetupError(f"{self.binary} is missing: build the addon target first")
        self.settings = read_build_settings(self.build_dir)
        self.root = tempfile.mkdtemp(prefix="addon-demo-")
        self.home = os.path.join(self.root, "home")
        self.work = os.path.join(self.root, "work")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.home, self.work, self.tmp, os.path.join(self.root, "servers")):
            os.makedirs(d, mode=0o700)

        catalogue = os.path.join(self.root, "servers", "catalogue.json")
        with open(catalogue, "w") as f:
            f.write(render(open(os.path.join(HERE, "catalogue.json")).read(), self.settings))

        python = sys.executable
        group = self.settings["ADDON_GROUP"]
        self.mgmt = Server("management", os.path.join(self.root, "servers", "management"))
        self.workload = Server("workload", os.path.join(self.root, "servers", "workload"))
        self.servers = [self.mgmt, self.workload]
        self.mgmt.start(python, group, [catalogue])
        self.workload.start(python, group, [os.path.join(HERE, "workload.json")])
        deadline = time.monotonic() + SERVER_START_TIMEOUT
        for s in self.servers:
            s.wait_ready(deadline)

        # The workload cluster's credentials, where Cluster API keeps them: the secret
        # "<cluster>-kubeconfig" in the cluster's namespace, key "value".
        workload_kubeconfig = kubeconfig_text(self.workload, CLUSTER, "demo-admin",
                                              WORKLOAD_CONTEXT)
        self.mgmt.seed({
            "apiVersion": "v1", "kind": "Secret",
            "metadata": {"name": f"{CLUSTER}-kubeconfig", "namespace": CLUSTER_NS,
                         "labels": {CAPI_CLUSTER_NAME_LABEL: CLUSTER}},
            "type": "cluster.x-k8s.io/secret",
            "data": {"value": b64(workload_kubeconfig)}})

        kube_dir = os.path.join(self.home, ".kube")
        os.makedirs(kube_dir, mode=0o700)
        self.kubeconfig = os.path.join(kube_dir, "config")
        write_private(self.kubeconfig, kubeconfig_text(self.mgmt, "quib-mgmt", "quib-mgmt-admin",
                                                       MGMT_CONTEXT, namespace="default"))
        self.workload_kubeconfig = os.path.join(kube_dir, "demo-workload.kubeconfig")
        write_private(self.workload_kubeconfig, workload_kubeconfig)

        # The host tool's configuration: one context of type kubernetes, current, naming the
        # management cluster's kubeconfig file and context.
        plenx_dir = os.path.join(self.home, ".config", "plenx")
        os.makedirs(plenx_dir, mode=0o700)
        write_private(os.path.join(plenx_dir, "config.yaml"), f"""contexts:
- name: {HOST_CONTEXT}
  contextType: kubernetes
  clusterOpts:
    endpoint: {self.mgmt.info['url']}
    path: {self.kubeconfig}
    context: {MGMT_CONTEXT}
currentContext:
  kubernetes: {HOST_CONTEXT}
""")

        for name in ("metrics-values.yaml", "metrics-values-v2.yaml", "partner-repo.yaml"):
            target = {"metrics-values.yaml": "my-values.yaml",
                      "metrics-values-v2.yaml": "my-values-v2.yaml"}.get(name, name)
            with open(os.path.join(self.work, target), "w") as f:
                f.write(render(open(os.path.join(HERE, name)).read(), self.settings))

        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PLENX_", "DORVIK_", "KUBECONFIG"))}
        env.update({"HOME": self.home, "KUBECONFIG": self.kubeconfig, "TMPDIR": self.tmp})
        self.env = env

    def cleanup(self):
        if self.child is not None:
            stop_group(self.child, 2)
        for s in self.servers:
            s.stop()
        if self.root and os.path.isdir(self.root):
            if os.environ.get("ADDON_DEMO_KEEP") == "1":
                say(f"demo: kept {self.root}")
            else:
                shutil.rmtree(self.root, ignore_errors=True)

    # -- steps ---------------------------------------------------------------------------------

    def heading(self, text):
        say()
        say(style(f"=== {text} ===", "1"))

    def run_step(self, note, args, expect=(), reject=(), after=None):
        """Runs one addon command as the user would type it; prints it and its output."""
        number = len(self.results) + 1
        say()
        say(style(f">> {note}", "36"))
        say(style("$ " + shlex.join(["addon"] + args), "1"))
        output, problem = self.execute(args)
        if problem is None:
            problem = self.judge(output, expect, reject)
        if problem is None and after is not None:
            try:
                problem = after()
            except Exception as e:  # a broken check must not look like a passed step
                problem = f"checking the result failed: {e}"
        self.record(number, "addon " + shlex.join(args), output, problem)

    def show_file(self, note, name, expect=(), reject=()):
        number = len(self.results) + 1
        say()
        say(style(f">> {note}", "36"))
        say(style(f"$ cat {name}", "1"))
        try:
            text = open(os.path.join(self.work, name)).read()
        except OSError as e:
            text, problem = "", f"cannot read {name}: {e.strerror}"
        else:
            sys.stdout.write(text if text.endswith("\n") or not text else text + "\n")
            sys.stdout.flush()
            problem = self.judge(text, expect, reject)
        self.record(number, f"cat {name}", text, problem)

    def execute(self, args):
        """Runs the binary with standard output and error in one pipe, so that the transcript
        keeps their order; echoes the output as it comes. Returns (output, problem)."""
        chunks = []
        self.child = subprocess.Popen([self.binary] + args, cwd=self.work, env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, preexec_fn=child_setup)
        fd = self.child.stdout.fileno()
        deadline = time.monotonic() + STEP_TIMEOUT
        timed_out = False
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                timed_out = True
                stop_group(self.child, 2)
                break
            ready, _, _ = select.select([fd], [], [], min(left, 0.5))
            if not ready:
                continue
            data = os.read(fd, 65536)
            if not data:
                break
            chunks.append(data)
            sys.stdout.buffer.write(data)
            sys.stdout.flush()
        code = self.child.wait()
        self.child.stdout.close()
        self.child = None
        output = b"".join(chunks).decode(errors="replace")
        if output and not output.endswith("\n"):
            say()
        if timed_out:
            return output, f"no answer within {STEP_TIMEOUT} s"
        if code != 0:
            return output, f"exit code {code}"
        return output, None

    @staticmethod
    def judge(output, expect, reject):
        """Each pattern is a text to find or a compiled regular expression."""
        def found(p):
            return p.search(output) is not None if isinstance(p, re.Pattern) else p in output

        def show(p):
            return f"/{p.pattern}/" if isinstance(p, re.Pattern) else repr(p)
        missing = [e for e in expect if not found(e)]
        if missing:
            return "the output lacks " + ", ".join(show(m) for m in missing)
        present = [r for r in reject if found(r)]
        if present:
            return "the output shows " + ", ".join(show(p) for p in present)
        return None

    def record(self, number, command, output, problem):
        self.results.append((number, command, output, problem))
        if problem is not None:
            say(style(f"!! step {number} failed: {problem}", "1;31"))
            if not self.keep_going:
                raise StepFailed()

    # -- checks on the clusters' state ---------------------------------------------------------

    def addon_api(self):
        return self.settings["ADDON_GROUP"] + "/v1alpha1"

    def wait_for(self, what, probe, timeout=WAIT_TIMEOUT):
        """Polls probe() (None when satisfied, else the reason) until it is satisfied."""
        deadline = time.monotonic() + timeout
        while True:
            reason = probe()
            if reason is None:
                return None
            if time.monotonic() >= deadline:
                return f"{what}: {reason} after {timeout} s"
            time.sleep(0.05)

    def cluster_addon_ready(self, addon, release):
        """The platform has reported the add-on on the cluster, Ready, with this release."""
        def probe():
            ca = self.mgmt.get(self.addon_api(), "ClusterAddon", CLUSTER_NS, f"{CLUSTER}-{addon}")
            if ca is None:
                return "no ClusterAddon yet"
            status = ca.get("status") or {}
            ready = [c for c in status.get("conditions") or [] if c.get("type") == "Ready"]
            if not ready or ready[0].get("status") != "True":
                return "ClusterAddon not Ready"
            if (status.get("releaseRef") or {}).get("name") != release:
                return f"ClusterAddon reports release {(status.get('releaseRef') or {}).get('name')}"
            return None
        return self.wait_for(f"the platform's report of {addon} on {CLUSTER}", probe)

    def slow_controllers(self, seconds):
        """The simulated platform looks at a changed object only after this many seconds.
        Returns a problem text, or None (so that it can serve as a step's check)."""
        code, _ = self.mgmt.control("POST", "/_test/simulation", {"delaySeconds": seconds})
        return None if code < 300 else f"the simulation refused a delay of {seconds} s"

    def exists(self, server, api_version, kind, namespace, name):
        return server.get(api_version, kind, namespace, name) is not None

    def check_installed(self):
        api = self.addon_api()
        inst = self.mgmt.get(api, "AddonInstall", CLUSTER_NS, f"metrics-{CLUSTER}")
        if inst is None:
            return f"no AddonInstall metrics-{CLUSTER} in {CLUSTER_NS}"
        cfg = self.mgmt.get(api, "AddonConfig", CLUSTER_NS, f"{CLUSTER}-metrics")
        if cfg is None:
            return f"no AddonConfig {CLUSTER}-metrics in {CLUSTER_NS}"
        if (cfg.get("spec") or {}).get("values", {}).get("replicas") != 2:
            return f"AddonConfig {CLUSTER}-metrics does not carry the values file"
        return self.cluster_addon_ready("metrics", "metrics-1.2.0")

    def check_values_updated(self):
        cfg = self.mgmt.get(self.addon_api(), "AddonConfig", CLUSTER_NS, f"{CLUSTER}-metrics")
        values = ((cfg or {}).get("spec") or {}).get("values") or {}
        if values.get("replicas") != 3 or values.get("retention") != "30d":
            return f"AddonConfig {CLUSTER}-metrics holds {json.dumps(values)}"
        return None

    def check_migrated(self):
        w = self.workload
        kapp = "packaging.carvel.dev/v1alpha1"

        def pkgi_gone():
            if self.exists(w, kapp, "PackageInstall", "packages", "logging"):
                return "PackageInstall packages/logging is still there"
            return None
        problem = self.wait_for("the PackageInstall's removal", pkgi_gone)
        if problem:
            return problem
        # kapp-controller (simulated) notes whether the deletion kept what it had deployed.
        code, sim = w.control("GET", "/_test/simulation")
        events = sim.get("events", []) if code == 200 and isinstance(sim, dict) else []
        if "PackageInstall packages/logging deleted (noopDelete=true)" not in events:
            return f"the PackageInstall was not deleted with noopDelete set: {events}"
        if not self.exists(w, "v1", "ConfigMap", "halvex-system-quib", f"{CLUSTER}-logging.app"):
            return f"no app ConfigMap {CLUSTER}-logging.app in halvex-system-quib"
        leftovers = [("v1", "ConfigMap", "packages", "logging.app"),
                     ("v1", "ConfigMap", "packages", "logging.app-change-1"),
                     ("v1", "ConfigMap", "packages", "logging.app-change-2"),
                     ("v1", "Secret", "packages", "logging-packages-values"),
                     ("v1", "ServiceAccount", "packages", "logging-packages-sa"),
                     ("rbac.authorization.k8s.io/v1", "ClusterRole", "", "logging-packages-cluster-role"),
                     ("rbac.authorization.k8s.io/v1", "ClusterRoleBinding", "",
                      "logging-packages-cluster-rolebinding")]
        for api, kind, ns, name in leftovers:
            if self.exists(w, api, kind, ns, name):
                return f"{kind} {name} of the PackageInstall was not cleaned up"
        if not self.exists(w, "v1", "ConfigMap", "packages", "audit-logging.app-change-1"):
            return "the change record of another PackageInstall was deleted"
        cfg = self.mgmt.get(self.addon_api(), "AddonConfig", CLUSTER_NS, f"{CLUSTER}-logging")
        if ((cfg or {}).get("spec") or {}).get("values", {}).get("level") != "warn":
            return f"AddonConfig {CLUSTER}-logging does not carry the PackageInstall's values"
        return self.cluster_addon_ready("logging", "logging-2.0.0")

    def check_repo_install(self, repository, marked):
        ari = self.mgmt.get(self.addon_api(), "AddonRepositoryInstall", PUBLIC_NS,
                            "standard-addons-install")
        if ari is None:
            return "AddonRepositoryInstall standard-addons-install is gone"
        ref = ((ari.get("spec") or {}).get("addonRepositoryRef") or {}).get("name")
        if ref != repository:
            return f"the install references {ref}, not {repository}"
        key = self.settings["ADDON_GROUP"] + "/skip-ruvo-managed-addon-repository-update"
        has = key in ((ari.get("metadata") or {}).get("annotations") or {})
        if has != marked:
            return f"the user-change marker is {'present' if has else 'absent'}"
        return None

    def check_deleted(self):
        api = self.addon_api()
        for kind, name in (("AddonInstall", f"metrics-{CLUSTER}"),
                           ("ClusterAddon", f"{CLUSTER}-metrics"),
                           ("AddonConfig", f"{CLUSTER}-metrics")):
            if self.exists(self.mgmt, api, kind, CLUSTER_NS, name):
                return f"{kind} {name} is still there"
        return None

    # -- the walk-through ----------------------------------------------------------------------

    def walk_through(self):
        c = ["--cluster-name", CLUSTER, "-n", CLUSTER_NS]

        self.heading("The catalogue")
        self.run_step("The add-ons the platform offers (internal ones are hidden)",
                      ["available", "list"], expect=["metrics", "logging", "web-gateway"],
                      reject=["node-agent"])
        self.run_step("Internal add-ons too", ["available", "list", "--show-internal"],
                      expect=["node-agent", "INTERNAL"])
        self.run_step("Every release of every add-on", ["available-releases", "list"],
                      expect=["metrics-1.2.0", "metrics-1.3.0", "logging-2.1.0",
                              "node-agent-1.0.0", "metrics.example.com/1.2.0"])
        self.run_step("The releases of one add-on", ["available", "list", "metrics"],
                      expect=["metrics-1.2.0", "metrics-1.3.0"], reject=["logging"])

        self.heading("Configuration values")
        self.run_step("Describe release 1.2.0 of metrics and export its default values",
                      ["available", "get", "metrics", "--version", "1.2.0",
                       "-o", "defaults.yaml"], expect=["metrics-config-1.2.0"])
        self.show_file("Every default, the objects that hold them and the required fields, "
                       "commented out", "defaults.yaml",
                       expect=["# clusterLabel:", "#   tag:", "# replicas: 1",
                               "#   size: 10Gi"], reject=["alerting"])
        self.show_file("A values file made from it: uncomment and edit what you need",
                       "my-values.yaml", expect=["replicas: 2"])

        self.heading("Install, inspect and update an add-on")
        self.run_step(f"Install metrics 1.2.0 with these values on the cluster {CLUSTER}",
                      ["install", "create", "metrics", *c, "--version", "1.2.0",
                       "-f", "my-values.yaml", "--yes"],
                      expect=["is being installed"], after=self.check_installed)
        self.run_step(f"The add-ons installed on {CLUSTER} (the platform has reported metrics)",
                      ["install", "list", *c], expect=["metrics", "metrics-1.2.0", re.compile(r"\bAllowed\b")])
        self.run_step("The same as JSON", ["install", "list", *c, "-o", "json"],
                      expect=['"addonReleaseName"', "metrics-1.2.0"])
        self.run_step("The platform's record of it, with the values in use exported",
                      ["install", "get", "metrics", *c, "-o", "values-in-use.json"],
                      expect=[f"{CLUSTER}-metrics"])
        self.show_file("The values in use", "values-in-use.json", expect=['"replicas": 2'])
        self.show_file("New values", "my-values-v2.yaml", expect=["replicas: 3"])
        self.run_step("Replace the values", ["install", "update", "metrics", *c,
                                             "-f", "my-values-v2.yaml", "--yes"],
                      expect=["is being updated"], after=self.check_values_updated)
        self.run_step("First see what an upgrade to 1.3.0 would send: nothing is changed, "
                      "nothing is asked", ["install", "update", "metrics", *c,
                                            "--version", "1.3.0", "--dry-run"],
                      expect=["operation: patch", "metrics-1.3.0"], reject=["is being updated"],
                      after=lambda: self.cluster_addon_ready("metrics", "metrics-1.2.0"))
        self.run_step("The API server's answer to the same change, checked and not stored",
                      ["install", "update", "metrics", *c, "--version", "1.3.0",
                       "--dry-run=server"],
                      expect=["kind: AddonInstall", "metrics-1.3.0", "managedFields"],
                      reject=["is being updated"],
                      after=lambda: self.cluster_addon_ready("metrics", "metrics-1.2.0"))
        self.run_step("Upgrade to release 1.3.0", ["install", "update", "metrics", *c,
                                                   "--version", "1.3.0", "--yes"],
                      expect=["is being updated"],
                      after=lambda: self.cluster_addon_ready("metrics", "metrics-1.3.0"))
        self.run_step("The list shows the new release", ["install", "list", *c],
                      expect=["metrics-1.3.0"])

        self.heading("Install and wait until the platform reports the add-on ready")
        self.slow_controllers(3)
        self.run_step("Install web-gateway and wait: the platform is slow today, so the wait shows "
                      "what it is waiting for (a line per change, a heartbeat every 10 s)",
                      ["install", "create", "web-gateway", *c, "--version", "0.9.0", "--yes",
                       "--wait", "--timeout", "2m"],
                      expect=["is being installed", "no conditions reported yet",
                              "ready after", "is installed successfully"],
                      after=lambda: self.slow_controllers(0))
        self.run_step("The wide list: reason and message of each add-on's readiness",
                      ["install", "list", *c, "--wide"],
                      expect=["REASON", "MESSAGE", "web-gateway", "metrics"])

        self.heading("Migrate a PackageInstall")
        self.run_step(f"Hand the kapp-controller PackageInstall 'logging' on {CLUSTER} over to "
                      "the add-on platform, keeping its values",
                      ["install", "migrate", "logging", "--addon-name", "logging",
                       "--version", "2.0.0", *c, "--yes"],
                      expect=["is being migrated"], after=self.check_migrated)
        self.run_step("logging is now an add-on of the cluster", ["install", "list", *c],
                      expect=["logging", "logging-2.0.0", "metrics"])

        self.heading("Repositories")
        self.run_step("The registered add-on repositories", ["repository", "list"],
                      expect=["standard-addons",
                              "registry.example.com/addons/standard-repo:2025.1.0"])
        self.show_file("A repository definition", "partner-repo.yaml",
                       expect=["kind: AddonRepository"])
        self.run_step("Register it", ["repository", "register", "-f", "partner-repo.yaml",
                                      "--yes"],
                      expect=["is registered"],
                      after=lambda: None if self.exists(
                          self.mgmt, self.addon_api(), "AddonRepository", PUBLIC_NS,
                          "partner-addons") else "no AddonRepository partner-addons")
        self.run_step("Both repositories", ["repository", "list"],
                      expect=["standard-addons", "partner-addons"])
        self.run_step("The repository installs (the platform's own one)",
                      ["repository-install", "list"],
                      expect=["standard-addons-install", "standard-addons"])
        self.run_step("Point the platform's repository install at the new repository",
                      ["repository-install", "update", "standard-addons-install",
                       "--addon-repository-name", "partner-addons", "--yes"],
                      expect=["is being updated"],
                      after=lambda: self.check_repo_install("partner-addons", True))
        self.run_step("The install now references partner-addons",
                      ["repository-install", "list"], expect=["partner-addons"])
        self.run_step("Hand the install back to the platform (removes the user-change marker)",
                      ["repository-install", "reset", "standard-addons-install", "--yes"],
                      expect=["is being reset"],
                      after=lambda: self.check_repo_install("partner-addons", False))

        self.heading("Remove an add-on")
        self.run_step("Delete metrics from the cluster (waits until the platform has removed it)",
                      ["install", "delete", "metrics", *c, "--yes"],
                      expect=["has been deleted"], after=self.check_deleted)
        self.run_step("Only logging is left", ["install", "list", *c],
                      expect=["logging"], reject=["metrics"])

    def summary(self, elapsed):
        failed = [r for r in self.results if r[3] is not None]
        say()
        if not failed:
            say(f"demo: all {len(self.results)} steps succeeded in {elapsed:.1f} s")
            return 0
        if self.keep_going:
            say(f"demo: {len(failed)} of {len(self.results)} steps failed ({elapsed:.1f} s):")
        else:
            say(f"demo: step {failed[0][0]} failed after {elapsed:.1f} s; the steps after it "
                "were not run (--keep-going runs them all):")
        for number, command, output, problem in failed:
            say(f"  step {number}: {command}")
            say(f"    {problem}")
            for line in output.rstrip("\n").splitlines()[-15:]:
                say(f"    | {line}")
        return 1

    # -- the shell ------------------------------------------------------------------------------

    def write_shell_rc(self):
        """The start-up file of the demo's bash: the throw-away home, the binary on PATH and its
        completion loaded. Returns its path."""
        rc = os.path.join(self.root, "bashrc")
        write_private(rc, f"""# The addon demo's shell (removed when the demo ends).
export HOME={shlex.quote(self.home)}
export KUBECONFIG={shlex.quote(self.kubeconfig)}
export TMPDIR={shlex.quote(self.tmp)}
export PATH={shlex.quote(os.path.dirname(self.binary))}:"$PATH"
source <(addon completion bash)
cd {shlex.quote(self.work)}
PS1='(addon demo) \\w\\$ '
""")
        return rc

    def completion_transcript(self, rc):
        """Completes a few command lines in bash with the demo's start-up file, as Tab does.
        Returns [(line, candidates)]."""
        script = f"""source {shlex.quote(rc)} >/dev/null 2>&1
complete_line() {{
  COMP_WORDS=(addon "$@"); COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
  COMP_LINE="${{COMP_WORDS[*]}}"; COMP_POINT=${{#COMP_LINE}}; COMPREPLY=()
  __addon_complete 2>/dev/null
  printf '%s\\n' "${{COMPREPLY[@]}}" | sort | paste -sd' '
}}
"""
        lines = [line.split(" ") for line in COMPLETION_LINES]
        for words in lines:
            script += "complete_line " + " ".join(shlex.quote(w) for w in words) + "\n"
        out = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], env=self.env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=STEP_TIMEOUT).stdout.splitlines()
        out += [""] * (len(lines) - len(out))
        return [(" ".join(["addon"] + words), got) for words, got in zip(lines, out)]

    def other_shells(self):
        """The zsh and fish scripts on two command lines each, where those shells are installed.
        Returns [(shell, line, got, want)]."""
        bindir = os.path.dirname(self.binary)
        env = dict(self.env, PATH=bindir + os.pathsep + self.env.get("PATH", ""))
        results = []
        if shutil.which("zsh"):
            # zsh's completion system is not started; the two functions the script calls are
            # stood in for.
            got = subprocess.run(["zsh", "-f", "-c", """
                compdef() { :; }
                _describe() { print -rl -- "${(@P)2%%:*}"; }
                _files() { print FILES; }
                eval "$(addon completion zsh)"
                words=(addon available get ''); CURRENT=4; _addon | sort | paste -sd' '
                words=(addon install list -n team-a --cluster-name ''); CURRENT=7; _addon"""],
                env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                timeout=STEP_TIMEOUT).stdout.splitlines()
            got += [""] * (2 - len(got))
            results.append(("zsh", "addon available get <Tab>", got[0],
                            "logging metrics node-agent web-gateway"))
            results.append(("zsh", "addon install list -n team-a --cluster-name <Tab>", got[1],
                            CLUSTER))
        if shutil.which("fish"):
            got = subprocess.run(["fish", "--no-config", "-c", """
                addon completion fish | source
                complete -C "addon available get " | string replace -r '\t.*' '' | sort | string join ' '
                complete -C "addon install create metrics --version " | string replace -r '\t.*' '' | string join ' '"""],
                env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                timeout=STEP_TIMEOUT).stdout.splitlines()
            got += [""] * (2 - len(got))
            results.append(("fish", "addon available get <Tab>", got[0],
                            "logging metrics node-agent web-gateway"))
            results.append(("fish", "addon install create metrics --version <Tab>", got[1],
                            "1.2.0 1.3.0"))
        return results

    def check_completion(self):
        """Every line of the transcript offers the expected names. Returns the exit code."""
        problems = 0
        rc = self.write_shell_rc()
        for (line, got), want in zip(self.completion_transcript(rc), COMPLETION_EXPECTED):
            ok = got == want
            problems += not ok
            say(f"{'ok  ' if ok else 'FAIL'} bash: {line}<Tab> -> {got!r}"
                + ("" if ok else f", want {want!r}"))
        for shell, line, got, want in self.other_shells():
            ok = got == want
            problems += not ok
            say(f"{'ok  ' if ok else 'FAIL'} {shell}: {line} -> {got!r}"
                + ("" if ok else f", want {want!r}"))
        return 1 if problems else 0

    def open_shell(self):
        """Shows completion at work, then opens an interactive bash with it loaded; the demo
        ends when that shell does."""
        rc = self.write_shell_rc()
        say()
        say("Tab completes the names on the demo's management cluster, for example:")
        for line, got in self.completion_transcript(rc):
            say(f"  {line}<Tab>  ->  {got}")
        say()
        say("A bash with the addon binary on PATH and its completion loaded follows; try "
            "'addon install create <Tab><Tab>'. Leave it with 'exit' (that stops the servers and "
            f"removes {self.root}).")
        env = dict(self.env)
        env.pop("PROMPT_COMMAND", None)
        self.child = subprocess.Popen(["bash", "--rcfile", rc, "-i"], env=env, cwd=self.work)
        self.child.wait()
        self.child = None

    def shell_instructions(self):
        say()
        say("The demo environment is running: a management cluster with the add-on catalogue "
            f"and the workload cluster '{CLUSTER}' (namespace {CLUSTER_NS}).")
        say("In another terminal, point a shell at it (a throw-away home holds the host "
            "configuration and the kubeconfig):")
        say()
        say(f"  export HOME={shlex.quote(self.home)}")
        say(f"  export KUBECONFIG={shlex.quote(self.kubeconfig)}")
        say()
        say("and try, for example:")
        say(f"  cd {shlex.quote(self.work)}")
        a = shlex.quote(self.binary)
        say(f"  {a} available list")
        say(f"  {a} available get metrics --version 1.2.0 -o defaults.yaml")
        say(f"  {a} install create metrics --cluster-name {CLUSTER} -n {CLUSTER_NS} "
            "--version 1.2.0 -f my-values.yaml")
        say(f"  {a} install list --cluster-name {CLUSTER} -n {CLUSTER_NS}")
        say(f"  {a} install migrate logging --addon-name logging --version 2.0.0 "
            f"--cluster-name {CLUSTER} -n {CLUSTER_NS}")
        say("  kubectl get addons,addonreleases -A")
        say(f"  kubectl --kubeconfig {shlex.quote(self.workload_kubeconfig)} "
            "get packageinstalls -A")
        say()
        say(f"Stop it with Ctrl-C here (or: kill {os.getpid()}); that stops both servers and "
            f"removes {self.root}.")


class StepFailed(Exception):
    pass


def main(argv):
    ap = argparse.ArgumentParser(
        prog="tests/demo/run", description="Walk-through of the addon plugin against local "
        "test API servers.")
    ap.add_argument("build_dir", help="the build folder that holds bin/addon")
    ap.add_argument("--shell", action="store_true",
                    help="only set up the environment and keep it running for trying commands "
                         "by hand")
    ap.add_argument("--check-completion", action="store_true",
                    help="only check that the shells complete names from the demo's cluster")
    ap.add_argument("--keep-going", action="store_true",
                    help="run every step even after one fails")
    args = ap.parse_args(argv)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)
    global COLOUR
    COLOUR = use_colour()

    demo = Demo(args.build_dir, args.keep_going)
    started = time.monotonic()
    code = 0
    try:
        try:
            demo.setup()
        except (SetupError, OSError) as e:
            say(f"demo: cannot set up the environment: {e}")
            return 2
        if args.check_completion:
            return demo.check_completion()
        if args.shell:
            if sys.stdin.isatty() and shutil.which("bash"):
                demo.open_shell()
                return 0
            demo.shell_instructions()
            while True:
                signal.pause()
        say(f"demo: management cluster at {demo.mgmt.info['url']}, workload cluster "
            f"'{CLUSTER}' at {demo.workload.info['url']}")
        say(f"demo: HOME={demo.home}")
        try:
            demo.walk_through()
        except StepFailed:
            pass
        code = demo.summary(time.monotonic() - started)
    except Interrupted as e:
        say()
        say(f"demo: interrupted ({e}); stopping")
        # Interrupting is how a --shell session ends.
        code = 0 if args.shell else 130
    finally:
        # Signals during clean-up would leave servers or files behind.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        demo.cleanup()
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
