"""Counters and the request log that tests read through the control API."""

import threading


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.tls_connections = 0
        self.log = []

    def reset(self):
        with self.lock:
            self.tls_connections = 0
            self.log = []
