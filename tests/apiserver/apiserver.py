#!/usr/bin/env python3
"""A small Kubernetes API server look-alike for tests and the demo.

One process, one thread per connection: HTTPS on 127.0.0.1 with a CA, server and client
certificate made per run by the openssl command, client-certificate, bearer-token and basic
authentication, discovery, generic storage of the kinds the addon plugin uses, Status error
bodies worded like the real server's, fault injection, and a switchable simulation of the
platform's controllers. A plain-HTTP loopback control port (guarded by a per-run token) lets
tests seed objects, inject faults and read counters; the same control API is also served under
/_test/ on the HTTPS port for authenticated clients.

Run `apiserver.py --help` for the options; tests/apiserver/README.md describes the control API.
This is the entry point that every starter runs; the code is in the lookalike package beside it.
"""

import sys

from lookalike.main import main

if __name__ == "__main__":
    sys.exit(main())
