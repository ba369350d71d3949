"""HTTP and TLS: the request handler (one dispatcher for every request: authentication, the
request log, faults, answers) and the threaded server that wraps connections in TLS."""

import gzip
import http.server
import socket
import ssl
import sys
import time
import urllib.parse

from .auth import Authentication
from .control import ControlApi
from .encoding import encode_json
from .errors import ApiError, status_failure
from .faults import FaultActions, wait_for_close
from .routing import Routing


class Handler(Authentication, FaultActions, Routing, ControlApi,
              http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "apiserver-test"
    sys_version = ""
    timeout = 300

    # Everything goes through one dispatcher.
    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = do_GET

    def log_message(self, fmt, *args):
        if self.server.state.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    @property
    def api(self):
        return self.server.state.api

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record_pending(self, code):
        """Logs the request being answered, before its answer leaves: a client that has read the
        answer must find the request in the log."""
        entry, self.pending_entry = getattr(self, "pending_entry", None), None
        if entry is None:
            return
        entry["code"] = code
        entry["seconds"] = round(time.monotonic() - self.pending_started, 4)
        with self.server.state.api.stats.lock:
            self.server.state.api.stats.log.append(entry)

    def send_bytes(self, code, body, content_type="application/json", headers=None):
        self.record_pending(code)
        if self.command == "HEAD":
            body_out = b""
        else:
            body_out = body
        accept_enc = self.headers.get("Accept-Encoding", "")
        extra = dict(headers or {})
        if len(body_out) > 128 * 1024 and "gzip" in accept_enc:
            body_out = gzip.compress(body_out)
            extra["Content-Encoding"] = "gzip"
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-cache, private")
        for k, v in extra.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body_out)))
        self.end_headers()
        self.wfile.write(body_out)

    def pretty(self, query):
        ua = self.headers.get("User-Agent", "")
        return query.get("pretty") in ("true", "1") or ua.startswith(("curl", "Wget",
                                                                     "Mozilla/5.0"))

    def drop_connection(self):
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       b"\x01\x00\x00\x00\x00\x00\x00\x00")
        except OSError:
            pass
        try:
            socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
        except OSError:
            pass

    def dispatch(self):
        started = time.monotonic()
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(split.query,
                                                            keep_blank_values=True).items()}
        body = self.read_body()
        user, method = self.authenticate()
        is_control = self.server.control or path.startswith("/_test/")
        entry = None
        if not is_control:
            entry = {"method": self.command, "path": path, "query": split.query,
                     "verb": "", "user": user or "", "auth": method or "",
                     "userAgent": self.headers.get("User-Agent", ""),
                     "contentType": self.headers.get("Content-Type", ""),
                     "accept": self.headers.get("Accept", ""),
                     "acceptEncoding": self.headers.get("Accept-Encoding", ""),
                     "impersonate": [[k, v] for k, v in self.headers.items()
                                     if k.lower().startswith("impersonate-")],
                     "body": body.decode("utf-8", "replace")[:65536], "code": 0}
        self.pending_entry, self.pending_started = entry, started
        try:
            if user is None:
                raise ApiError(401, status_failure(401, "Unauthorized", "Unauthorized"))
            if is_control:
                code, payload, ctype = self.control(path, query, body)
                self.send_bytes(code, payload, ctype)
                return
            verb = self.verb_for(path, query)
            entry["verb"] = verb
            faulted = self.serve_faults(verb, path, entry)
            if faulted == "answered":
                return
            code, payload = self.route(path, query, body, verb)
            if faulted == "dropAfter":
                self.record_pending(-1)
                self.drop_connection()
                return
            if payload is None:  # streamed (watch)
                entry["code"] = code
                return
            if isinstance(payload, bytes):
                self.send_bytes(code, payload, "text/plain; charset=utf-8")
            elif path == "/version":
                self.send_bytes(code, encode_json(payload, pretty=True, newline=False))
            else:
                self.send_bytes(code, encode_json(payload, pretty=self.pretty(query)))
            entry["code"] = code
        except ApiError as e:
            if entry is not None:
                entry["code"] = e.code
            if isinstance(e.body, str):
                self.send_bytes(e.code, e.body.encode(), e.content_type, e.headers)
            else:
                self.send_bytes(e.code, encode_json(e.body, pretty=self.pretty(query)),
                                e.content_type, e.headers)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        except Exception as e:  # a fault of this server: say so, keep serving
            if entry is not None:
                entry["code"] = 500
            import traceback
            traceback.print_exc()
            self.send_bytes(500, encode_json(status_failure(
                500, "InternalError", f"Internal error occurred: {e}",
                {"causes": [{"message": str(e)}]})))
        finally:
            # Dropped connections and watches send no single answer; they are logged now.
            if entry is not None:
                self.record_pending(entry["code"])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, state, sslctx, control):
        self.state = state
        self.sslctx = sslctx
        self.control = control
        super().__init__(address, Handler)

    def process_request_thread(self, request, client_address):
        try:
            # Headers and body go out in separate writes; without TCP_NODELAY every reply
            # waits for the client's delayed acknowledgement (about 40 ms a request).
            try:
                request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass
            stall = self.state.api.faults.take_connection() if self.sslctx is not None else None
            if stall is not None:
                # Accepts the connection and never answers the TLS handshake.
                wait_for_close(request, float(stall.get("seconds", 600)))
                return
            if self.sslctx is not None:
                request.settimeout(10)
                try:
                    tls = self.sslctx.wrap_socket(request, server_side=True,
                                                  do_handshake_on_connect=False)
                    tls.do_handshake()
                except (ssl.SSLError, OSError):
                    request.close()
                    return
                with self.state.api.stats.lock:
                    self.state.api.stats.tls_connections += 1
                tls.settimeout(None)
                request = tls
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.shutdown_request(request)

    def handle_error(self, request, client_address):
        if self.state.verbose:
            super().handle_error(request, client_address)
