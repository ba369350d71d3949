#!/usr/bin/python3
"""An HTTP/2-only TLS server for the transport's tests of requests that share a connection.

    h2_server.py --dir DIR

Makes a self-signed certificate for 127.0.0.1 in DIR (DIR/cert.pem: also the authority a
client trusts), listens on a free port of 127.0.0.1 and writes it to DIR/port. Every request
is answered after --hold-ms (or the "hold" query parameter, in milliseconds): 404 with a
Status when its path contains "missing"; 429 with "Retry-After: 0" the first time a path
containing "busy" is asked for; else 200 with {"path": PATH}. GET /stats answers at
once with the requests seen (paths in order of arrival), the most that were open at once and the
connections; GET /reset clears them. Neither is counted. Test infrastructure only.
"""
import argparse
import asyncio
import json
import os
import ssl
import subprocess
import sys
import urllib.parse

import h2.config
import h2.connection
import h2.events
import h2.exceptions


class Stats:
    def __init__(self):
        self.reset()

    def reset(self):
        self.open = 0
        self.max_open = 0
        self.paths = []
        self.connections = 0
        self.busy_seen = set()


class Connection(asyncio.Protocol):
    def __init__(self, stats, hold):
        self.stats = stats
        self.hold = hold
        self.transport = None
        self.conn = h2.connection.H2Connection(
            config=h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))

    def connection_made(self, transport):
        self.transport = transport
        self.stats.connections += 1
        self.conn.initiate_connection()
        self.flush()

    def flush(self):
        data = self.conn.data_to_send()
        if data and not self.transport.is_closing():
            self.transport.write(data)

    def data_received(self, data):
        try:
            events = self.conn.receive_data(data)
        except h2.exceptions.ProtocolError:
            self.transport.close()
            return
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                self.request(event.stream_id, dict(event.headers)[":path"])
        self.flush()

    def request(self, stream_id, full_path):
        url = urllib.parse.urlsplit(full_path)
        if url.path == "/stats":
            body = {"paths": self.stats.paths, "maxOpen": self.stats.max_open,
                    "connections": self.stats.connections}
            self.answer(stream_id, 200, body)
            return
        if url.path == "/reset":
            self.stats.reset()
            self.stats.connections = 1
            self.answer(stream_id, 200, {})
            return
        self.stats.paths.append(full_path)
        self.stats.open += 1
        self.stats.max_open = max(self.stats.max_open, self.stats.open)
        hold = self.hold
        query = urllib.parse.parse_qs(url.query)
        if "hold" in query:
            hold = float(query["hold"][0]) / 1000
        headers = []
        if "missing" in url.path:
            body = {"kind": "Status", "apiVersion": "v1", "status": "Failure", "reason": "NotFound",
                    "code": 404, "message": "%s not found" % url.path}
            code = 404
        elif "busy" in url.path and url.path not in self.stats.busy_seen:
            self.stats.busy_seen.add(url.path)
            body = {"kind": "Status", "apiVersion": "v1", "status": "Failure", "reason": "TooManyRequests",
                    "code": 429, "message": "busy"}
            code = 429
            headers = [("retry-after", "0")]
        else:
            body = {"path": full_path}
            code = 200
        asyncio.get_running_loop().call_later(hold, self.later, stream_id, code, body, headers)

    def later(self, stream_id, code, body, headers):
        self.stats.open -= 1
        self.answer(stream_id, code, body, headers)

    def answer(self, stream_id, code, body, headers=()):
        data = json.dumps(body).encode()
        try:
            self.conn.send_headers(stream_id, [(":status", str(code)), ("content-type", "application/json"),
                                               ("content-length", str(len(data)))] + list(headers))
            self.conn.send_data(stream_id, data, end_stream=True)
        except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError):
            return  # the client gave the stream up
        self.flush()


async def serve(args):
    cert = os.path.join(args.dir, "cert.pem")
    key = os.path.join(args.dir, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    stats = Stats()
    server = await asyncio.get_running_loop().create_server(
        lambda: Connection(stats, args.hold_ms / 1000), "127.0.0.1", 0, ssl=context)
    port_file = os.path.join(args.dir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.replace(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--hold-ms", type=float, default=50)
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
