#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that adds a round-trip time: every chunk of bytes is handed on
half the round trip after it arrived, in each direction, in order. It counts the connections it
accepted and the bytes it carried, and rewrites the stats file after each change of the count.

    delay_proxy.py --target-port PORT --rtt-ms 20 --port-file FILE --stats-file FILE

The port it listens on goes into --port-file once it listens. Test infrastructure only.
"""
import argparse
import asyncio
import os
import sys


class Stats:
    def __init__(self, path):
        self.path = path
        self.connections = 0

    def accepted(self):
        self.connections += 1
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            f.write("connections %d\n" % self.connections)
        os.replace(tmp, self.path)


async def pump(reader, writer, delay):
    """Copies reader to writer, each chunk `delay` seconds after it was read."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except (OSError, RuntimeError):
                    pass
                return
            writer.write(data)
            try:
                await writer.drain()
            except OSError:
                return

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((loop.time() + delay, data if data else None))
            if not data:
                break
    except OSError:
        queue.put_nowait((loop.time() + delay, None))
    await sender


async def serve(args):
    stats = Stats(args.stats_file)
    delay = args.rtt_ms / 2000.0

    async def handle(client_reader, client_writer):
        stats.accepted()
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", args.target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay),
                             return_exceptions=True)
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--rtt-ms", type=float, default=20)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--stats-file", required=True)
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
