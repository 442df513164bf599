#!/usr/bin/python3
"""TLS (or plain) server that stalls, misbehaves or floods, for the time-out
and limit tests of the HTTP back-ends.

Usage: stalling_peer.py PORT LOGFILE CERT KEY MODE

Listens on 127.0.0.1:PORT with CERT/KEY ("-" for CERT: plain TCP, no TLS).
Every connection is served on a thread of its own and never lasts longer
than HOLD seconds (60), so the peer always lets a stuck client go in the end;
a test tells "gave up at its own deadline" from "held until the peer left"
by that margin. LOGFILE gets one JSON line per event. MODE:
  trickle-handshake  passes its side of the TLS handshake one byte every half
                     second (the handshake itself is real)
  slow-read          completes the handshake, then reads 1 KiB every 50 ms
                     and never answers
  silent             accepts and never says anything (a handshake time-out)
  trickle-head       answers with an empty line every half second, never a
                     status line (each wait of the client gets something)
  empty-lines        answers a chunked reply followed by empty lines only
  huge-length        announces Content-Length: 209715200 and streams zeros
                     until the client goes; logs the bytes it got out
  huge-chunked       sends a chunked body of zeros without end; logs the
                     bytes it got out
  no-status          answers with a line that is not a status line, then closes
  reset              reads the request and resets the connection
  split-close        answers a close-delimited body one byte every 20 ms
                     (TLS records cut in pieces, a CR LF split across packets)
  slow-redirects     answers every request with a 302 to the next hop
                     ("/hop/N" to "/hop/N+1"), its header lines one every
                     half second for 4.5 s; logs each hop asked for
  over-length        announces Content-Length: 2097152, sends 1 KiB of it
                     and holds the connection
  over-chunked       sends 2 MiB of a chunked body, never its last chunk,
                     and holds the connection
  over-close         sends 2 MiB of a close-delimited body and holds the
                     connection (never closes it)
  huge-close         sends a close-delimited body of zeros without end; logs
                     the bytes it got out
  steady-length      answers a body announced by Content-Length, 64 bytes
  steady-chunked     or one chunk of 64 bytes every 100 ms of a schedule
                     fixed when the head goes out (a late piece goes as soon
                     as it can, so lateness does not add up): with "/short"
                     in the path 30 pieces (3 s) and the end of the body,
                     otherwise until the client goes or the connection's
                     60 s are over (the length announced is that of 60 s)
  no-body            answers a HEAD with 200, a request to a path ending in
                     /204 or /304 with that status, each announcing
                     Content-Length: 209715200, and holds the connection
"""
import json
import os
import socket
import ssl
import sys
import threading
import time

PORT, LOG, CERT, KEY, MODE = sys.argv[1:6]
PORT = int(PORT)
HOLD = 60
_lock = threading.Lock()

BODY = b"<retorno>inteiro</retorno>" * 4


def log(entry):
    with _lock, open(LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    return ctx


def read_request(conn, deadline):
    """Reads the head and the announced body; returns the bytes read."""
    data = b""
    while b"\r\n\r\n" not in data and time.time() < deadline:
        piece = conn.recv(65536)
        if not piece:
            return data
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length and time.time() < deadline:
        piece = conn.recv(65536)
        if not piece:
            break
        body += piece
    return data


def request_path(request):
    """The path of the request line ("" when there is none)."""
    parts = request.split(b"\r\n", 1)[0].split(b" ")
    return parts[1].decode("latin-1") if len(parts) >= 2 else ""


def hold(deadline):
    while time.time() < deadline:
        time.sleep(0.2)


class BioTls:
    """A server TLS session over memory buffers, so that this peer decides
    how its bytes leave: all at once, or one at a time."""

    def __init__(self, raw):
        self.raw = raw
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.obj = context().wrap_bio(self.incoming, self.outgoing, server_side=True)
        raw.settimeout(0.05)

    def pump_in(self):
        try:
            piece = self.raw.recv(65536)
            if not piece:
                return False
            self.incoming.write(piece)
        except socket.timeout:
            pass
        return True

    def handshake(self, deadline, dribble):
        """True once done; with dribble its bytes leave one per half second."""
        pending = b""
        sent = 0
        done = False
        while time.time() < deadline:
            if not self.pump_in():
                break
            if not done:
                try:
                    self.obj.do_handshake()
                    done = True
                except ssl.SSLWantReadError:
                    pass
            pending += self.outgoing.read()
            if done and not pending:
                return True
            if pending and dribble:
                self.raw.sendall(pending[:1])
                pending = pending[1:]
                sent += 1
                time.sleep(0.45)
            elif pending:
                self.raw.sendall(pending)
                pending = b""
        log({"mode": MODE, "handshake_bytes_sent": sent, "done": done})
        return False

    def read_request(self, deadline):
        data = b""
        while b"\r\n\r\n" not in data and time.time() < deadline:
            if not self.pump_in():
                break
            try:
                data += self.obj.read(65536)
            except ssl.SSLWantReadError:
                pass
        return data

    def send_dribbled(self, data, pause):
        self.obj.write(data)
        out = self.outgoing.read()
        for i in range(len(out)):
            self.raw.sendall(out[i:i + 1])
            time.sleep(pause)
        # The close notification ends the body (a bare close would not).
        try:
            self.obj.unwrap()
        except ssl.SSLWantReadError:
            pass
        self.raw.sendall(self.outgoing.read())
        return len(out)


def serve(raw):
    deadline = time.time() + HOLD
    try:
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if MODE == "trickle-handshake":
            BioTls(raw).handshake(deadline, dribble=True)
            return
        if MODE == "split-close":
            reply = (b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + BODY)
            if CERT == "-":
                read_request(raw, deadline)
                for i in range(len(reply)):
                    raw.sendall(reply[i:i + 1])
                    time.sleep(0.02)
            else:
                tls = BioTls(raw)
                if not tls.handshake(deadline, dribble=False):
                    return
                tls.read_request(deadline)
                # TLS records cut into single bytes: the client meets records
                # that are not whole yet.
                tls.send_dribbled(reply, 0.005)
            log({"mode": MODE, "reply_bytes_sent": len(reply)})
            return
        if MODE == "silent":
            hold(deadline)
            return
        conn = context().wrap_socket(raw, server_side=True) if CERT != "-" else raw
        conn.settimeout(HOLD)
        if MODE == "slow-read":
            got = 0
            while time.time() < deadline:
                piece = conn.recv(1024)
                if not piece:
                    break
                got += len(piece)
                time.sleep(0.05)
            log({"mode": MODE, "bytes_read": got})
            return
        request = read_request(conn, deadline)
        if MODE == "trickle-head":
            while time.time() < deadline:
                conn.sendall(b"\r\n")
                time.sleep(0.5)
        elif MODE == "empty-lines":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + b"\r\n" * 20)
            hold(deadline)
        elif MODE in ("huge-length", "huge-chunked", "huge-close"):
            if MODE == "huge-length":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 209715200\r\n\r\n")
            elif MODE == "huge-close":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n")
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
            zeros = b"0" * 65536
            piece = (b"10000\r\n" + zeros + b"\r\n") if MODE == "huge-chunked" else zeros
            sent = 0
            try:
                while time.time() < deadline and sent < 400 * 1024 * 1024:
                    conn.sendall(piece)
                    sent += len(zeros)
            except (OSError, ssl.SSLError):
                pass
            log({"mode": MODE, "body_bytes_sent": sent})
        elif MODE == "slow-redirects":
            path = request_path(request)
            hop = int(path.rsplit("/", 1)[1]) if path.startswith("/hop/") else 0
            log({"mode": MODE, "hop": hop})
            conn.sendall(b"HTTP/1.1 302 Found\r\n")
            for i in range(9):
                time.sleep(0.5)
                conn.sendall(b"X-Aguarde: %d\r\n" % i)
            conn.sendall(b"Location: /hop/%d\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % (hop + 1))
        elif MODE in ("over-length", "over-chunked", "over-close"):
            size = 2 * 1024 * 1024
            piece = b"0" * 65536
            if MODE == "over-length":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % size
                             + piece[:1024])
            elif MODE == "over-chunked":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
                for _ in range(size // len(piece)):
                    conn.sendall(b"10000\r\n" + piece + b"\r\n")
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n")
                for _ in range(size // len(piece)):
                    conn.sendall(piece)
            log({"mode": MODE, "body_sent": True})
            hold(deadline)
        elif MODE in ("steady-length", "steady-chunked"):
            pieces = 30 if "/short" in request_path(request) else HOLD * 10
            piece = b"<x>" + b"0" * 57 + b"</x>"
            if MODE == "steady-length":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
                             % (pieces * len(piece)))
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
            sent = 0
            start = time.monotonic()
            try:
                for i in range(pieces):
                    wait = start + 0.1 * (i + 1) - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                    if time.time() >= deadline:
                        break
                    conn.sendall(piece if MODE == "steady-length" else b"%x\r\n%s\r\n" % (len(piece), piece))
                    sent += 1
                if MODE == "steady-chunked" and sent == pieces:
                    conn.sendall(b"0\r\n\r\n")
            except (OSError, ssl.SSLError):
                pass
            log({"mode": MODE, "pieces_sent": sent})
        elif MODE == "no-body":
            path = request_path(request)
            method = request.split(b" ", 1)[0]
            status = b"200 OK"
            if path.endswith("/204"):
                status = b"204 No Content"
            elif path.endswith("/304"):
                status = b"304 Not Modified"
            conn.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Type: text/xml\r\nContent-Length: 209715200\r\n\r\n")
            log({"mode": MODE, "method": method.decode("latin-1"), "path": path})
            hold(deadline)
        elif MODE == "no-status":
            conn.sendall(b"isto nao e uma linha de estado\r\n<retorno>x</retorno>")
        elif MODE == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            conn.close()
            return
    except (OSError, ssl.SSLError, ValueError) as e:
        log({"mode": MODE, "error": str(e)})
    finally:
        try:
            raw.close()
        except OSError:
            pass


def main():
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if MODE == "slow-read":
        # A small window, so the client's upload waits on this reader rather
        # than filling the kernel's buffers.
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    srv.bind(("127.0.0.1", PORT))
    srv.listen(16)
    print("READY", flush=True)
    end = time.time() + 600  # never outlives a test run for long
    srv.settimeout(1)
    while time.time() < end:
        try:
            raw, _ = srv.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(raw,), daemon=True).start()


main()
