#!/usr/bin/env python3
"""The bound of one 32 KB chunk per round trip, measured against the device server itself.

chunk_round_trip.py HOST PORT DEVICE_FILE SECONDS
Upload: WRITEBLOCKs of 32768 raw bytes on a handle the server never gave; the server reads the
whole chunk and answers a status word, so the figure is the link and the server's read, nothing
else. Download: READBLOCK of chunk 0 of DEVICE_FILE (at least 32 KB), raw, over and over: one
32 KB reply per request, read from the server's file cache. Prints "up MB/s" and "down MB/s".
Talks to the server as orv does, over a plain socket, and ends with DISCONNECT.
"""
import socket
import struct
import sys
import time

CHUNK = 32768


def packet(code):
    return bytes([code, 0xFF, code, 0x11])


def head(code, handle, index, payload, raw, crc, flags):
    return packet(code) + struct.pack("<7I", handle, index, payload, raw, crc, flags, 0)


def read_exact(s, n):
    out = bytearray()
    while len(out) < n:
        b = s.recv(n - len(out))
        if not b:
            raise SystemExit("the device closed the link")
        out += b
    return bytes(out)


def rate(seconds, fn):
    n, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        fn()
        n += 1
    return n * CHUNK / (time.perf_counter() - start) / 1e6


def main():
    host, port, path, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    s = socket.create_connection((host, port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    data = bytes(CHUNK)
    up_request = head(0x6C, 0xFFFFFFF0, 0, CHUNK, CHUNK, 0, 0) + data

    def up():
        s.sendall(up_request)
        read_exact(s, 4)

    name = path.encode() + b"\0"
    s.sendall(packet(0x68) + struct.pack("<I", len(name)) + name)  # OPENREAD
    handle = struct.unpack("<I", read_exact(s, 4))[0]
    if handle == 0xFFFFFFFF:
        raise SystemExit("the device cannot open " + path)
    down_request = head(0x6B, handle, 0, 0, CHUNK, 0, 0)

    def down():
        s.sendall(down_request)
        h = read_exact(s, 32)
        read_exact(s, struct.unpack("<I", h[12:16])[0])

    print("up %.1f" % rate(seconds, up))
    print("down %.1f" % rate(seconds, down))
    s.sendall(packet(0x6A) + struct.pack("<I", handle))  # CLOSEFILE
    s.sendall(packet(0x7A))  # DISCONNECT: the device is free for the next viewer at once
    s.close()


if __name__ == "__main__":
    main()
