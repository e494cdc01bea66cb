#!/usr/bin/env python3
"""Minimal screen clients that count what a server sends for an animated display.

  frame_bytes_client.py orv HOST:PORT|serial:PATH SECONDS catalogue|tiles [RATE]
  frame_bytes_client.py rfb HOST:PORT SECONDS

orv: HELLO, GETDEVINFO, then (tiles) the capability question and FRAMECODING, RESYNC, and
GETFRAME for SECONDS, RATE requests a second at most (0, the default: back to back), as a
viewer's refresh asks. rfb: protocol 3.8 without security, 5-6-5 pixels, ZRLE only,
one incremental update request outstanding at a time, as a viewer keeps one. Both print one line
of key=value figures: the first whole screen's bytes, then frames (updates) with content, their
bytes, and everything the server sent in the timed part (bytes_total, headers and empty frames
included). Nothing is decoded: the figures are what travels.
"""
import os
import socket
import struct
import sys
import termios
import time
import tty

HELLO, RESYNC, GETFRAME, GETDEVINFO, PING, ACK = 0x50, 0x51, 0x52, 0x5C, 0x65, 0x61
CAPABILITIES, FRAMECODING, CODING_TILES, CAP_TILE_FRAMES = 0x5A, 0x76, 1, 2


def packet(code):
    return bytes([code, 0xFF, code, 0x11])


class Stream:
    def __init__(self, where):
        self.sock = self.fd = None
        if where.startswith("serial:"):
            self.fd = os.open(where[7:], os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.fd)
            attrs = termios.tcgetattr(self.fd)
            attrs[4] = attrs[5] = termios.B115200
            termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        else:
            host, port = where.rsplit(":", 1)
            self.sock = socket.create_connection((host, int(port)), timeout=10)
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.received = 0

    def send(self, data):
        if self.sock:
            self.sock.sendall(data)
        else:
            os.write(self.fd, data)

    def read(self, n):
        out = bytearray()
        while len(out) < n:
            chunk = self.sock.recv(n - len(out)) if self.sock else os.read(self.fd, n - len(out))
            if not chunk:
                raise EOFError("the server closed the link")
            out += chunk
        self.received += n
        return bytes(out)


def orv_frame(s):
    s.send(packet(GETFRAME))
    head = s.read(20)
    length = struct.unpack_from("<I", head, 4)[0]
    if length:
        s.read(length)
    return length


def run_orv(where, seconds, coding, rate):
    s = Stream(where)
    s.send(packet(HELLO))
    if s.read(4) != packet(ACK):
        raise SystemExit("no ACK to HELLO")
    s.send(packet(GETDEVINFO))
    s.read(332)
    chosen = 0
    if coding == "tiles":
        s.send(packet(CAPABILITIES) + packet(PING))
        first = s.read(4)
        if first == b"ORVC":
            body = s.read(struct.unpack("<I", s.read(4))[0])
            flags = struct.unpack_from("<I", body, 4)[0]
            if s.read(4) != packet(ACK):
                raise SystemExit("no ACK after the capability record")
            if flags & CAP_TILE_FRAMES:
                s.send(packet(FRAMECODING) + struct.pack("<I", CODING_TILES))
                chosen = struct.unpack("<I", s.read(4))[0] == ACK
        if not chosen:
            raise SystemExit("the server does not offer tile frames")
    s.send(packet(RESYNC))
    s.read(4)
    whole = 20 + orv_frame(s)
    # Let the whole screen's follow-up frames pass before timing (a line too slow for the
    # scene never sees an empty frame).
    settle = time.monotonic() + 2
    while orv_frame(s) and time.monotonic() < settle:
        pass
    s.received = 0
    updates = update_bytes = frames = 0
    start = time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        if rate > 0:
            due = start + frames / rate
            if due > time.monotonic():
                time.sleep(due - time.monotonic())
        n = orv_frame(s)
        frames += 1
        if n:
            updates += 1
            update_bytes += 20 + n
    print("whole=%d frames=%d updates=%d update_bytes=%d bytes_total=%d seconds=%g" %
          (whole, frames, updates, update_bytes, s.received, seconds))


def rfb_update(s):
    """One FramebufferUpdate (other messages are skipped); its bytes, and whether it had pixels."""
    start = s.received
    while True:
        kind = s.read(1)[0]
        if kind == 0:
            break
        if kind == 1:  # colour map entries
            s.read(3)
            s.read(6 * struct.unpack(">H", s.read(2))[0])
        elif kind == 2:  # bell
            pass
        elif kind == 3:  # cut text
            s.read(3)
            s.read(struct.unpack(">I", s.read(4))[0])
        else:
            raise SystemExit("unknown server message %d" % kind)
    s.read(1)
    rects = struct.unpack(">H", s.read(2))[0]
    pixels = False
    for _ in range(rects):
        x, y, w, h, enc = struct.unpack(">HHHHi", s.read(12))
        if enc == 16:  # ZRLE
            s.read(struct.unpack(">I", s.read(4))[0])
            pixels = True
        elif enc == 0:  # raw
            s.read(w * h * 2)
            pixels = True
        elif enc == 1:  # copy rectangle
            s.read(4)
            pixels = True
        elif enc < 0:  # pseudo-encodings carry nothing here
            pass
        else:
            raise SystemExit("unexpected encoding %d" % enc)
    return s.received - start, pixels


def run_rfb(where, seconds):
    s = Stream(where)
    version = s.read(12)
    if not version.startswith(b"RFB "):
        raise SystemExit("not an RFB server")
    s.send(b"RFB 003.008\n")
    types = s.read(s.read(1)[0])
    if 1 not in types:
        raise SystemExit("the server wants authentication")
    s.send(b"\x01")
    if struct.unpack(">I", s.read(4))[0] != 0:
        raise SystemExit("security handshake failed")
    s.send(b"\x01")  # shared
    w, h = struct.unpack(">HH", s.read(4))
    s.read(16)
    s.read(struct.unpack(">I", s.read(4))[0])
    fmt = struct.pack(">BBBBHHHBBB3x", 16, 16, 0, 1, 31, 63, 31, 11, 5, 0)
    s.send(b"\x00\x00\x00\x00" + fmt)
    s.send(struct.pack(">BxHi", 2, 1, 16))
    request = lambda incremental: s.send(struct.pack(">BBHHHH", 3, incremental, 0, 0, w, h))
    request(0)
    whole, _ = rfb_update(s)
    s.received = 0
    updates = update_bytes = frames = 0
    end = time.monotonic() + seconds
    request(1)
    while time.monotonic() < end:
        n, pixels = rfb_update(s)
        request(1)
        frames += 1
        if pixels:
            updates += 1
            update_bytes += n
    print("whole=%d frames=%d updates=%d update_bytes=%d bytes_total=%d seconds=%g" %
          (whole, frames, updates, update_bytes, s.received, seconds))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "orv":
        run_orv(sys.argv[2], float(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else "catalogue",
                float(sys.argv[5]) if len(sys.argv) > 5 else 0)
    elif len(sys.argv) == 4 and sys.argv[1] == "rfb":
        run_rfb(sys.argv[2], float(sys.argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
