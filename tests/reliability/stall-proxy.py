#!/usr/bin/env python3
"""A loopback TCP peer that stops answering, for the reliability suite.

  stall-proxy.py PORT_FILE TARGET_PORT   forwards a free port to TARGET_PORT;
                                         SIGUSR1 stops forwarding (both ways,
                                         connections kept open), SIGUSR2 resumes
  stall-proxy.py PORT_FILE silent        accepts connections and never answers

The port it listens on is written to PORT_FILE once it listens.
"""
import selectors
import signal
import socket
import sys
import time

port_file, target = sys.argv[1], sys.argv[2]
stalled = False


def on_usr1(*_):
    global stalled
    stalled = True


def on_usr2(*_):
    global stalled
    stalled = False


signal.signal(signal.SIGUSR1, on_usr1)
signal.signal(signal.SIGUSR2, on_usr2)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

lsock = socket.socket()
lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
lsock.bind(("127.0.0.1", 0))
lsock.listen(64)
with open(port_file + ".tmp", "w") as f:
    f.write(str(lsock.getsockname()[1]))
import os  # noqa: E402

os.rename(port_file + ".tmp", port_file)

sel = selectors.DefaultSelector()
sel.register(lsock, selectors.EVENT_READ, None)
held = []  # silent mode: connections taken and never answered
while True:
    for key, _ in sel.select(timeout=0.05):
        if key.data is None:
            client, _ = lsock.accept()
            if target == "silent":
                held.append(client)
                continue
            server = socket.create_connection(("127.0.0.1", int(target)))
            sel.register(client, selectors.EVENT_READ, server)
            sel.register(server, selectors.EVENT_READ, client)
            continue
        if stalled:
            time.sleep(0.05)  # nothing is read or forwarded: the peer seems frozen
            continue
        try:
            data = key.fileobj.recv(65536)
        except OSError:
            data = b""
        if not data:
            for s in (key.fileobj, key.data):
                try:
                    sel.unregister(s)
                except (KeyError, ValueError):
                    pass
                s.close()
            continue
        try:
            key.data.sendall(data)
        except OSError:
            pass
