#!/usr/bin/env python3
"""fake_device.py PORT MODE: a device server that misbehaves on purpose, for the cases the real
orv_serve never shows. Serves connections one after another until killed.

  pings-fast  answers HELLO with PING packets, as fast as the link takes them, forever
  pings-slow  answers HELLO with one PING every half second, forever
"""
import socket
import sys
import time


def packet(code):
    return bytes([code, 0xFF, code, 0x11])


HELLO, PING = 0x50, 0x65


def serve(conn, mode):
    conn.settimeout(30)
    if conn.recv(4) != packet(HELLO):
        return
    while True:
        conn.sendall(packet(PING) * (64 if mode == "pings-fast" else 1))
        if mode == "pings-slow":
            time.sleep(0.5)


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(5)
    while True:
        conn, _ = s.accept()
        try:
            serve(conn, mode)
        except OSError:
            pass
        finally:
            conn.close()


main()
