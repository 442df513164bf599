"""SMTP servers that misbehave, for the mail tests: each connection is served
by a scripted peer on 127.0.0.1 in one of these modes.

  huge-greeting  greets with "220 " and SIZE bytes without a line end,
                 writing until the client stops taking them
  drip           greets with "220 " and then one byte every INTERVAL
                 seconds, never a line end, SIZE bytes at most
  ehlo-stall     greets, then never answers; every line received is logged
                 (so a HELO after the stalled EHLO shows)
  stop-reading   greets, accepts EHLO, MAIL, RCPT and DATA (354), then stops
                 reading for HOLD seconds, so the client's data fills the
                 socket buffers, then closes
  trickle-tls    implicit TLS (CERT, KEY): passes its side of the handshake
                 one byte every INTERVAL seconds, for HOLD seconds at most
  trickle-starttls  greets, offers STARTTLS, accepts it, then passes its side
                 of the handshake one byte every INTERVAL seconds
  trickle-ehlo   greets, then answers EHLO with a five-line reply one byte
                 every INTERVAL seconds

The log (LOG) gets one line per event: "conn=N recv LINE", "conn=N sent=BYTES"
(bytes the peer wrote before the client went away or it gave up) and
"conn=N closed-by-client" or "conn=N closed-by-peer". "READY" goes to
standard output once the server listens; it stops on SIGTERM or after
LIFETIME seconds.
"""

import argparse
import select
import signal
import socket
import ssl
import sys
import threading
import time


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8", buffering=1)

    def write(self, conn, text):
        with self.lock:
            self.file.write(f"conn={conn} {text}\n")


def client_gone(sock, wait):
    """True when the client closed (or reset) the connection within `wait` s."""
    readable, _, _ = select.select([sock], [], [], wait)
    if not readable:
        return False
    try:
        return sock.recv(65536, socket.MSG_PEEK) == b""
    except OSError:
        return True


def read_line(sock, pending, deadline):
    """One CR LF line (without it), or None when the client went away."""
    while b"\r\n" not in pending[0]:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        readable, _, _ = select.select([sock], [], [], min(left, 0.2))
        if not readable:
            continue
        try:
            data = sock.recv(65536)
        except OSError:
            return None
        if not data:
            return None
        pending[0] += data
    line, pending[0] = pending[0].split(b"\r\n", 1)
    return line.decode("latin-1")


def converse(conn_id, sock, pending, deadline, log, replies, last_verb):
    """Logs every line received and answers those whose verb `replies` names
    (the others get no answer). True once `last_verb` was answered, False
    when the client went away first."""
    while True:
        line = read_line(sock, pending, deadline)
        if line is None:
            log.write(conn_id, "closed-by-client")
            return False
        log.write(conn_id, "recv " + line)
        verb = line[:4].upper()
        if verb in replies:
            sock.sendall(replies[verb])
        if verb == last_verb:
            return True


def trickle_handshake(conn_id, sock, args, log, deadline, already=b""):
    """Runs the server side of a real TLS handshake over memory buffers and
    passes its bytes to the client one every INTERVAL seconds."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_side=True)
    incoming.write(already)
    sock.settimeout(0.05)
    pending = b""
    sent = 0
    done = False
    while time.monotonic() < deadline:
        try:
            data = sock.recv(65536)
            if not data:
                log.write(conn_id, f"sent={sent}")
                log.write(conn_id, "closed-by-client")
                return
            incoming.write(data)
        except socket.timeout:
            pass
        if not done:
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                pass
        pending += outgoing.read()
        if pending:
            sock.sendall(pending[:1])
            pending = pending[1:]
            sent += 1
            time.sleep(args.interval)
        elif done:
            break
    log.write(conn_id, f"sent={sent}")
    log.write(conn_id, "closed-by-peer")


def serve(conn_id, sock, args, log):
    sent = 0
    pending = [b""]
    deadline = time.monotonic() + args.lifetime
    try:
        if args.mode == "huge-greeting":
            chunk = b"x" * 65536
            sock.sendall(b"220 ")
            sent = 4
            sock.settimeout(args.hold)
            while sent < args.size:
                n = sock.send(chunk[: min(len(chunk), args.size - sent)])
                sent += n
            log.write(conn_id, f"sent={sent}")
            log.write(conn_id, "closed-by-client" if client_gone(sock, args.hold) else "closed-by-peer")
        elif args.mode == "drip":
            sock.sendall(b"220 ")
            sent = 4
            while sent < args.size:
                if client_gone(sock, args.interval):
                    log.write(conn_id, f"sent={sent}")
                    log.write(conn_id, "closed-by-client")
                    return
                sock.sendall(b"x")
                sent += 1
            log.write(conn_id, f"sent={sent}")
            log.write(conn_id, "closed-by-peer")
        elif args.mode == "ehlo-stall":
            sock.sendall(b"220 hostile.test ESMTP\r\n")
            converse(conn_id, sock, pending, deadline, log, {}, None)
        elif args.mode == "trickle-tls":
            trickle_handshake(conn_id, sock, args, log, time.monotonic() + args.hold)
        elif args.mode == "trickle-starttls":
            sock.sendall(b"220 hostile.test ESMTP\r\n")
            replies = {"EHLO": b"250-hostile.test\r\n250 STARTTLS\r\n", "STAR": b"220 go ahead\r\n"}
            if not converse(conn_id, sock, pending, deadline, log, replies, "STAR"):
                return
            trickle_handshake(conn_id, sock, args, log, time.monotonic() + args.hold, pending[0])
        elif args.mode == "trickle-ehlo":
            sock.sendall(b"220 hostile.test ESMTP\r\n")
            if not converse(conn_id, sock, pending, deadline, log, {}, "EHLO"):
                return
            reply = (b"250-hostile.test\r\n250-PIPELINING\r\n250-SIZE 10240000\r\n250-ENHANCEDSTATUSCODES\r\n"
                     b"250 8BITMIME\r\n")
            stop = time.monotonic() + args.hold
            while sent < len(reply) and time.monotonic() < stop:
                if client_gone(sock, args.interval):
                    log.write(conn_id, f"sent={sent}")
                    log.write(conn_id, "closed-by-client")
                    return
                sock.sendall(reply[sent:sent + 1])
                sent += 1
            log.write(conn_id, f"sent={sent}")
            log.write(conn_id, "closed-by-peer")
        elif args.mode == "stop-reading":
            sock.sendall(b"220 hostile.test ESMTP\r\n")
            replies = {"EHLO": b"250 hostile.test\r\n", "HELO": b"250 hostile.test\r\n", "MAIL": b"250 OK\r\n",
                       "RCPT": b"250 OK\r\n", "DATA": b"354 go ahead\r\n"}
            if not converse(conn_id, sock, pending, deadline, log, replies, "DATA"):
                return
            # Take nothing more: the client's data piles up in the buffers
            # until HOLD seconds have passed.
            time.sleep(args.hold)
            log.write(conn_id, "closed-by-peer")
    except OSError:
        log.write(conn_id, f"sent={sent}")
        log.write(conn_id, "closed-by-client")
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", required=True, choices=["huge-greeting", "drip", "ehlo-stall", "stop-reading",
                                                          "trickle-tls", "trickle-starttls", "trickle-ehlo"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--size", type=int, default=64 * 1024 * 1024)
    parser.add_argument("--interval", type=float, default=0.3)
    parser.add_argument("--hold", type=float, default=20.0)
    parser.add_argument("--lifetime", type=float, default=60.0)
    args = parser.parse_args()

    log = Log(args.log)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(8)
    server.settimeout(0.2)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("READY", flush=True)
    end = time.monotonic() + args.lifetime
    conn_id = 0
    while not stop.is_set() and time.monotonic() < end:
        try:
            sock, _ = server.accept()
        except socket.timeout:
            continue
        conn_id += 1
        log.write(conn_id, "open")
        threading.Thread(target=serve, args=(conn_id, sock, args, log), daemon=True).start()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
