"""Injected faults: the rules tests add through the control API, matched against requests and
new connections, and helpers for the misbehaviour they call for."""

import fnmatch
import socket
import ssl
import threading
import time

from .errors import err_bad_request


# Fault actions on one request, and on a new connection before its TLS handshake.
REQUEST_ACTIONS = ("status", "admission", "delay", "settle", "drop", "hang", "gzipBomb",
                   "endlessBody")
CONNECTION_ACTIONS = ("stallHandshake",)


def wait_for_close(sock, seconds):
    """Holds a connection open without answering until the peer closes it or time runs out."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock.settimeout(min(1.0, max(0.01, deadline - time.monotonic())))
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            return


GZIP_BOMBS = {}
GZIP_BOMBS_LOCK = threading.Lock()


def gzip_bomb(size):
    """A gzip stream that inflates to size zero bytes (made once per size)."""
    with GZIP_BOMBS_LOCK:
        if size not in GZIP_BOMBS:
            import zlib
            comp = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = bytes(1 << 20)
            parts, left = [], size
            while left > 0:
                parts.append(comp.compress(block[:min(left, len(block))]))
                left -= min(left, len(block))
            parts.append(comp.flush())
            GZIP_BOMBS[size] = b"".join(parts)
        return GZIP_BOMBS[size]


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.next_id = 1

    def add(self, rule):
        if not isinstance(rule, dict):
            raise err_bad_request("a fault rule must be a JSON object")
        rule = dict(rule)
        rule.setdefault("verb", "*")
        rule.setdefault("path", "*")
        rule.setdefault("count", 1)
        action = rule.get("action")
        if action not in REQUEST_ACTIONS + CONNECTION_ACTIONS:
            raise err_bad_request('fault "action" must be one of ' +
                                  ", ".join(REQUEST_ACTIONS + CONNECTION_ACTIONS))
        with self.lock:
            rule["id"] = self.next_id
            self.next_id += 1
            rule["hits"] = 0
            self.rules.append(rule)
        return rule

    def take_connection(self):
        """The first connection rule, consuming one of its count (path and verb do not apply:
        nothing of the request is known yet)."""
        with self.lock:
            for rule in list(self.rules):
                if rule["action"] not in CONNECTION_ACTIONS:
                    continue
                rule["hits"] += 1
                if rule["count"] >= 0:
                    rule["count"] -= 1
                    if rule["count"] <= 0:
                        self.rules.remove(rule)
                return rule
        return None

    def take(self, method, verb, path):
        """The matching rules for this request, each consuming one of its count."""
        taken = []
        with self.lock:
            for rule in list(self.rules):
                if rule["action"] in CONNECTION_ACTIONS:
                    continue
                want = str(rule["verb"]).lower()
                if want not in ("*", verb, method.lower()):
                    continue
                if str(rule.get("method", "*")).upper() not in ("*", method):
                    continue
                if not fnmatch.fnmatchcase(path, rule["path"]):
                    continue
                rule["hits"] += 1
                if rule["count"] >= 0:
                    rule["count"] -= 1
                    if rule["count"] <= 0:
                        self.rules.remove(rule)
                taken.append(rule)
        return taken
