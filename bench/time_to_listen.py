#!/usr/bin/env python3
"""Time from starting a server to its port accepting connections, for bench/compare.sh.

  time_to_listen.py PORT COMMAND [ARGS...]

Starts COMMAND, tries to connect to 127.0.0.1:PORT every 0.2 ms until it succeeds, prints the time in
milliseconds, then stops the server (SIGTERM, then SIGKILL after 5 s) and waits for it. Exits 1 when
nothing listens within 10 s or the server ended first.
"""
import signal
import socket
import subprocess
import sys
import time


def listening(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.connect(("127.0.0.1", port))
            return True
        except OSError:
            return False


def main():
    port = int(sys.argv[1])
    command = sys.argv[2:]
    if listening(port):
        print(f"time_to_listen: port {port} already in use", file=sys.stderr)
        return 1
    start = time.monotonic()
    server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    elapsed = None
    while time.monotonic() - start < 10:
        if listening(port):
            elapsed = time.monotonic() - start
            break
        if server.poll() is not None:
            break
        time.sleep(0.0002)
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(5)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    if elapsed is None:
        print(f"time_to_listen: nothing listened on {port}", file=sys.stderr)
        return 1
    print(f"{elapsed * 1000:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
