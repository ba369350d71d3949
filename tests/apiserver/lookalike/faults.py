"""Injected faults: the rules tests add through the control API, matched against requests and
new connections, and what each does on the wire."""

import fnmatch
import socket
import ssl
import threading
import time

from .errors import ApiError, err_bad_request, status_failure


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

    def _consume(self, rule):
        """Books one hit on a matching rule and uses up one of its count; a rule whose count
        reaches zero is removed (a negative count never runs out). Called with the lock held."""
        rule["hits"] += 1
        if rule["count"] >= 0:
            rule["count"] -= 1
            if rule["count"] <= 0:
                self.rules.remove(rule)

    def take_connection(self):
        """The first connection rule, consuming one of its count (path and verb do not apply:
        nothing of the request is known yet)."""
        with self.lock:
            for rule in list(self.rules):
                if rule["action"] not in CONNECTION_ACTIONS:
                    continue
                self._consume(rule)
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
                self._consume(rule)
                taken.append(rule)
        return taken


class FaultActions:
    """Mixin of Handler: what the fault rules do to a request on the wire."""

    def serve_faults(self, verb, path, entry):
        """Carries out the fault rules that match this request, in the order they were added.
        Returns "answered" when a rule answered the request or dropped its connection,
        "dropAfter" when the connection is to be dropped once the request is carried out,
        else ""; a rule that answers with a Status raises it as an ApiError."""
        after_drop = False
        for rule in self.api.faults.take(self.command, verb, path):
            action = rule["action"]
            if action == "delay":
                time.sleep(float(rule.get("seconds", 1)))
            elif action == "settle":
                self.api.settle()
            elif action == "drop":
                if rule.get("afterProcessing"):
                    after_drop = True
                    continue
                # Logged before the connection goes: a client that sees it closed finds
                # the request in the log.
                self.record_pending(-1)
                self.drop_connection()
                return "answered"
            elif action == "status":
                code = int(rule.get("code", 500))
                headers = {}
                if rule.get("retryAfter") is not None:
                    headers["Retry-After"] = str(rule["retryAfter"])
                if "raw" in rule:
                    raise ApiError(code, rule["raw"],
                                   rule.get("contentType", "text/plain; charset=utf-8"),
                                   headers)
                details = rule.get("details")
                if rule.get("retryAfter") is not None:
                    details = dict(details or {})
                    details["retryAfterSeconds"] = int(rule["retryAfter"])
                raise ApiError(code, status_failure(code, rule.get("reason", ""),
                                                    rule.get("message", ""), details),
                               headers=headers)
            elif action == "hang":
                # Reads the request and never answers; the connection stays open.
                entry["code"] = -1
                self.close_connection = True
                self.record_pending(-1)
                wait_for_close(self.connection, float(rule.get("seconds", 600)))
                return "answered"
            elif action == "gzipBomb":
                # A small compressed answer that inflates to "bytes" zero bytes.
                payload = gzip_bomb(int(rule.get("bytes", 1 << 30)))
                entry["code"] = 200
                self.record_pending(200)
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)
                return "answered"
            elif action == "endlessBody":
                # A chunked answer that never ends, "chunkBytes" at a time ("intervalSeconds"
                # apart: a trickle), until the client goes away; with "pauseSeconds" the
                # headers come, then nothing.
                entry["code"] = 200
                self.close_connection = True
                self.record_pending(200)
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                if rule.get("pauseSeconds"):
                    self.wfile.flush()
                    wait_for_close(self.connection, float(rule["pauseSeconds"]))
                    return "answered"
                chunk = b" " * int(rule.get("chunkBytes", 65536))
                frame = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
                # With "dropAfterBytes" the connection is cut once that much has gone out.
                left = int(rule.get("dropAfterBytes", -1))
                interval = float(rule.get("intervalSeconds", 0))
                try:
                    while left != 0:
                        self.wfile.write(frame if left < 0 else frame[:min(left, len(frame))])
                        left = -1 if left < 0 else max(0, left - len(frame))
                        if interval:
                            self.wfile.flush()
                            time.sleep(interval)
                    self.wfile.flush()
                    self.drop_connection()
                except (OSError, ssl.SSLError):
                    pass
                return "answered"
            elif action == "admission":
                code = max(int(rule.get("code", 403)), 400)
                name = rule.get("name", "validate.example.com")
                if rule.get("message"):
                    msg = f'admission webhook "{name}" denied the request: {rule["message"]}'
                elif rule.get("reason"):
                    msg = f'admission webhook "{name}" denied the request: {rule["reason"]}'
                else:
                    msg = f'admission webhook "{name}" denied the request without explanation'
                raise ApiError(code, status_failure(code, rule.get("reason", "Forbidden"),
                                                    msg, rule.get("details")))
        return "dropAfter" if after_drop else ""
