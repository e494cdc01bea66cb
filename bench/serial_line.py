#!/usr/bin/env python3
"""A serial line of a given baud rate between two pseudo-terminals: serial_line.py A B BAUD.

Relays bytes both ways, each direction paced to BAUD / 10 bytes a second (8 data bits, a start
and a stop bit), so a transfer over it meets the time a real cable takes. Runs until killed.
"""
import os
import select
import sys
import time
import tty


def main():
    a = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    b = os.open(sys.argv[2], os.O_RDWR | os.O_NOCTTY)
    for fd in (a, b):
        tty.setraw(fd)
    rate = int(sys.argv[3]) / 10.0
    # Per direction: bytes waiting and the time the line is free again.
    pending = {a: bytearray(), b: bytearray()}
    free_at = {a: time.monotonic(), b: time.monotonic()}
    other = {a: b, b: a}
    while True:
        timeout = 0.05
        now = time.monotonic()
        for src in (a, b):
            if pending[src]:
                timeout = min(timeout, max(0.0, free_at[src] - now))
        readable, _, _ = select.select([a, b], [], [], timeout)
        for src in readable:
            pending[src] += os.read(src, 65536)
        now = time.monotonic()
        for src in (a, b):
            if not pending[src] or now < free_at[src]:
                continue
            # What the line carried since it was last free, in pieces of at most 1 ms of data.
            n = max(1, min(len(pending[src]), int(rate / 1000) + 1))
            sent = os.write(other[src], pending[src][:n])
            del pending[src][:sent]
            free_at[src] = max(free_at[src], now - 0.002) + sent / rate


if __name__ == "__main__":
    main()
