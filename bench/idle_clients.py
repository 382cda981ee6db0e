#!/usr/bin/env python3
"""Holds many idle keep-alive connections to a loopback HTTP server for bench/compare.sh.

  idle_clients.py PORT COUNT SOURCE_IP [REFRESH_S]

Opens COUNT connections from SOURCE_IP (a 127.x address, so repeated cycles do not run out of ports),
sends one GET on each and reads its answer, then prints "ready N" (N = connections that got an answer)
and waits. Every REFRESH_S seconds (0: never) each connection sends one more GET, so a server's
keep-alive limit does not close them while a longer measurement runs. A line "close" (or the end of
standard input) closes them all; it then prints "closed" and exits.
"""
import selectors
import socket
import sys
import time

REQUEST = b"GET /idle HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


def answered(buffer):
    end = buffer.find(b"\r\n\r\n")
    if end < 0:
        return False
    length = 0
    for line in buffer[:end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    return len(buffer) >= end + 4 + length


def round_trip(sockets, deadline_s=20.0):
    """Sends one request on every socket and waits for every answer; returns how many came back."""
    sel = selectors.DefaultSelector()
    buffers = {}
    for s in sockets:
        try:
            s.sendall(REQUEST)
        except OSError:
            continue
        buffers[s] = b""
        sel.register(s, selectors.EVENT_READ)
    done = 0
    deadline = time.monotonic() + deadline_s
    while buffers and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=0.5):
            s = key.fileobj
            try:
                chunk = s.recv(4096)
            except OSError:
                chunk = b""
            if chunk:
                buffers[s] += chunk
                if not answered(buffers[s]):
                    continue
                done += 1
            sel.unregister(s)
            del buffers[s]
    sel.close()
    return done


def main():
    port, count, source = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    refresh = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
    sockets = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((source, 0))
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            s.close()
            continue
        s.setblocking(False)
        sockets.append(s)
    ok = round_trip(sockets)
    print(f"ready {ok}", flush=True)
    sel = selectors.DefaultSelector()
    sel.register(sys.stdin, selectors.EVENT_READ)
    while True:
        events = sel.select(timeout=refresh if refresh > 0 else None)
        if events:
            line = sys.stdin.readline()
            if not line or line.strip() == "close":
                break
        elif refresh > 0:
            round_trip(sockets, deadline_s=refresh)
    for s in sockets:
        s.close()
    print("closed", flush=True)


if __name__ == "__main__":
    main()
