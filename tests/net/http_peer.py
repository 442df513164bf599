#!/usr/bin/python3
"""Scripted HTTP/1.1 server for the HTTP client tests.

Usage: http_peer.py PORT LOGFILE

Listens on 127.0.0.1:PORT and writes one JSON line per request to LOGFILE
(connection number, method, path, headers, body), so that a test can check
what the client sent and over which connection. The routes script the
behaviours the client must cope with: keep-alive, chunked bodies with
extensions and trailers, close-delimited bodies, HTTP/1.0 and HTTP/0.9
replies, redirects of every kind, basic authentication, cookies,
"Expect: 100-continue", gzip bodies and raw bytes with a chosen type.
"""
import base64
import gzip
import itertools
import json
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

PORT = int(sys.argv[1])
LOG = sys.argv[2]
_connection_ids = itertools.count(1)
_log_lock = threading.Lock()


def log_request(entry):
    with _log_lock, open(LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VrelPeer/1"
    sys_version = ""

    def setup(self):
        super().setup()
        self.connection_id = next(_connection_ids)

    def log_message(self, *args):
        pass

    # ---- helpers ---------------------------------------------------------
    def query(self):
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)

    def arg(self, name, default=""):
        return self.query().get(name, [default])[0]

    def route(self):
        return urllib.parse.urlsplit(self.path).path

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        return self.rfile.read(int(length))

    def reply(self, status, body=b"", headers=(), content_type="text/plain"):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    # ---- dispatch --------------------------------------------------------
    def handle_expect_100(self):
        if self.route() == "/expect-reject":
            log_request({"conn": self.connection_id, "method": self.command, "path": self.path,
                         "headers": dict(self.headers.items()), "body": ""})
            self.reply(417, b"no thanks")
            self.close_connection = True
            return False
        return super().handle_expect_100()

    def do_any(self):
        body = self.read_body()
        log_request({"conn": self.connection_id, "method": self.command, "path": self.path,
                     "headers": dict(self.headers.items()),
                     "head": self.raw_requestline.decode("latin-1") + str(self.headers),
                     "body": base64.b64encode(body).decode("ascii")})
        route = self.route()
        handler = ROUTES.get(route)
        if handler is None:
            for prefix, candidate in PREFIX_ROUTES:
                if route.startswith(prefix):
                    handler = candidate
                    break
        if handler is None:
            self.reply(404, b"not found: " + route.encode())
            return
        handler(self, body)

    do_GET = do_any
    do_POST = do_any
    do_PUT = do_any
    do_HEAD = do_any
    do_DELETE = do_any


# ---- routes ------------------------------------------------------------------

def hello(h, body):
    h.reply(200, b"hello world\n")


def echo(h, body):
    """The request as the server saw it, as JSON."""
    data = {"method": h.command, "path": h.path,
            "content_type": h.headers.get("Content-Type", ""),
            "body": body.decode("latin-1"),
            "authorization": h.headers.get("Authorization", ""),
            "cookie": h.headers.get("Cookie", ""),
            "host": h.headers.get("Host", "")}
    h.reply(200, json.dumps(data).encode(), content_type="application/json")


def chunked(h, body):
    """Chunks with an extension, then trailer fields and the final CR LF."""
    h.send_response(200)
    h.send_header("Content-Type", "text/plain")
    h.send_header("Transfer-Encoding", "chunked")
    h.end_headers()
    h.raw(b"5;name=value\r\nhello\r\n")
    h.raw(b"7\r\n, chunk\r\n")
    h.raw(b"0000C\r\ny trailers!\n\r\n")
    h.raw(b"0\r\nX-Checksum: 1234\r\nX-Other: yes\r\n\r\n")


def chunked_with_length(h, body):
    """Both framings announced: chunked wins."""
    h.send_response(200)
    h.send_header("Content-Length", "3")
    h.send_header("Transfer-Encoding", "chunked")
    h.end_headers()
    h.raw(b"a\r\n0123456789\r\n0\r\n\r\n")


def chunked_broken(h, body):
    h.send_response(200)
    h.send_header("Transfer-Encoding", "chunked")
    h.end_headers()
    h.raw(b"4\r\nabcd\r\nnot-a-size\r\n")
    h.close_connection = True


def close_delimited(h, body):
    """No length, no chunks: the body ends when the server closes."""
    size = int(h.arg("n", "70000"))
    h.send_response(200)
    h.send_header("Content-Type", "application/octet-stream")
    h.send_header("Connection", "close")
    h.end_headers()
    data = bytes((i * 7) % 251 for i in range(size))
    h.raw(data[: size // 2])
    time.sleep(0.05)
    h.raw(data[size // 2:])
    h.close_connection = True


def http10(h, body):
    """An HTTP/1.0 reply with a length and no keep-alive."""
    h.raw(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nold!")
    time.sleep(0.2)
    h.close_connection = True


def http09(h, body):
    """A simple response: no status line, no headers, the body to the close."""
    h.raw(b"line one\r\nline two\r\n")
    h.close_connection = True


def interim(h, body):
    """An interim 103 with its own header field before the final answer."""
    h.raw(b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n")
    h.reply(200, b"final")


def folded(h, body):
    h.raw(b"HTTP/1.1 200 OK\r\nX-Folded: first\r\n  second\r\nContent-Length: 2\r\n\r\nok")


def status(h, body):
    code = int(h.arg("code", "200"))
    text = h.arg("body", "")
    h.reply(code, text.encode("utf-8"))


def no_content(h, body):
    h.send_response(204)
    h.end_headers()


def not_modified(h, body):
    h.send_response(304)
    h.send_header("ETag", '"x"')
    h.end_headers()


def bytes_route(h, body):
    """Raw bytes (hex in the query) with the content type asked for."""
    data = bytes.fromhex(h.arg("hex", ""))
    h.reply(int(h.arg("code", "200")), data, content_type=h.arg("ct", "") or None)


def sized(h, body):
    size = int(h.arg("n", "100000"))
    h.reply(200, bytes((i * 13) % 256 for i in range(size)), content_type="application/octet-stream")


def slow(h, body):
    time.sleep(float(h.arg("s", "3")))
    h.reply(200, b"late")


def stall(h, body):
    """Status and header fields, part of the body, then silence."""
    h.send_response(200)
    h.send_header("Content-Length", "100")
    h.end_headers()
    h.raw(b"0123456789")
    time.sleep(float(h.arg("s", "3")))
    h.close_connection = True


def gzipped(h, body):
    data = "Olá, gzip!".encode("utf-8") * 10
    h.reply(200, gzip.compress(data), headers=[("Content-Encoding", "gzip")],
            content_type="text/plain; charset=utf-8")


def auth(h, body):
    expected = "Basic " + base64.b64encode(b"user:p@ss word").decode()
    if h.headers.get("Authorization") == expected:
        h.reply(200, b"welcome")
    else:
        h.reply(401, b"who are you?", headers=[("WWW-Authenticate", 'Basic realm="vrel"')])


def cookie_set(h, body):
    h.reply(200, b"set", headers=[("Set-Cookie", "session=abc123; Path=/; HttpOnly"),
                                  ("set-cookie", "theme = dark ; Max-Age=60")])


def cookie_clear(h, body):
    h.reply(200, b"cleared", headers=[("Set-Cookie", "theme=; Max-Age=0")])


def redirect(h, body):
    """302 (or the code asked for) to the location given in the query."""
    h.reply(int(h.arg("code", "302")), b"moved", headers=[("Location", h.arg("to"))])


def redirect_nowhere(h, body):
    """A redirect status without a Location."""
    h.reply(302, b"nowhere to go")


def chain(h, body):
    """/chain/N sends to /chain/N-1; /chain/0 answers."""
    n = int(h.route().rsplit("/", 1)[1])
    if n == 0:
        h.reply(200, b"end of chain")
    else:
        code = int(h.arg("code", "301"))
        h.reply(code, b"", headers=[("Location", "/chain/%d?code=%d" % (n - 1, code))])


def slow_hop(h, body):
    """/slow-hop/N sends to /slow-hop/N+1 with a 302 whose header lines come
    one every half second, 4.5 s in all."""
    n = int(h.route().rsplit("/", 1)[1])
    h.raw(b"HTTP/1.1 302 Found\r\n")
    for i in range(9):
        time.sleep(0.5)
        h.raw(b"X-Wait: %d\r\n" % i)
    h.raw(b"Location: /slow-hop/%d\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % (n + 1))
    h.close_connection = True


def dir_page(h, body):
    """Any path under /dir/: the path itself; ".../redirect" redirects."""
    if h.route().endswith("/redirect"):
        redirect(h, body)
    else:
        h.reply(200, h.path.encode())


def huge_header(h, body):
    """A header field of N bytes, written until the client stops reading;
    the bytes written go to the log."""
    size = int(h.arg("n", str(64 * 1024 * 1024)))
    sent = 0
    try:
        h.wfile.write(b"HTTP/1.1 200 OK\r\nX-Big: ")
        chunk = b"x" * 65536
        while sent < size:
            h.wfile.write(chunk[: min(len(chunk), size - sent)])
            sent += min(len(chunk), size - sent)
        h.wfile.write(b"\r\nContent-Length: 2\r\n\r\nok")
        h.wfile.flush()
    except OSError:
        pass
    log_request({"conn": h.connection_id, "sent": sent})
    h.close_connection = True


def many_headers(h, body):
    """N header fields (each folded over a continuation line with fold=1)."""
    count = int(h.arg("n", "300"))
    fold = h.arg("fold", "") == "1"
    head = b"HTTP/1.1 200 OK\r\n"
    for i in range(count):
        head += b"X-H%d: v\r\n" % i + (b" more\r\n" if fold else b"")
    h.raw(head + b"Content-Length: 2\r\n\r\nok")


def interim_flood(h, body):
    """N interim answers before the final one."""
    count = int(h.arg("n", "1000"))
    h.raw(b"HTTP/1.1 102 Processing\r\n\r\n" * count)
    h.reply(200, b"final")


def put_here(h, body):
    h.reply(307, b"", headers=[("Location", "/echo")])


TRICKLE_HEADS = {
    # framing: (head and first bytes, the unit trickled afterwards)
    "status": (b"", b"\r\n"),
    "chunked": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", b"\r\n"),
    "chunks": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"1\r\nx\r\n"),
    "length": (b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nhello", b"x"),
    "close": (b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", b"x"),
}


def trickle(h, body):
    """A reply that never ends: its first bytes in the given framing, then
    `n` units at once and one more every `every` seconds, until the client
    goes away or 60 s have passed. The units written and whether the 60 s
    ran out go to the log."""
    head, unit = TRICKLE_HEADS[h.arg("framing", "chunked")]
    every = float(h.arg("every", "0.3"))
    deadline = time.time() + 60
    sent = 0
    try:
        h.raw(head + unit * int(h.arg("n", "0")))
        while time.time() < deadline:
            time.sleep(every)
            h.raw(unit)
            sent += 1
    except OSError:
        pass
    log_request({"conn": h.connection_id, "trickled": sent, "ended": time.time() >= deadline})
    h.close_connection = True


def big(h, body):
    """A body of n bytes in the given framing (length, chunked of 64 KiB
    chunks, or close-delimited), written until the client stops reading;
    the bytes written go to the log."""
    size = int(h.arg("n", "2000000"))
    framing = h.arg("framing", "length")
    sent = 0
    try:
        h.send_response(200)
        if framing == "length":
            h.send_header("Content-Length", str(size))
        elif framing == "chunked":
            h.send_header("Transfer-Encoding", "chunked")
        else:
            h.send_header("Connection", "close")
        h.end_headers()
        while sent < size:
            piece = b"b" * min(65536, size - sent)
            h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if framing == "chunked" else piece)
            sent += len(piece)
        if framing == "chunked":
            h.wfile.write(b"0\r\n\r\n")
        h.wfile.flush()
    except OSError:
        pass
    log_request({"conn": h.connection_id, "sent": sent})
    h.close_connection = True


ROUTES = {
    "/hello": hello,
    "/echo": echo,
    "/chunked": chunked,
    "/chunked-with-length": chunked_with_length,
    "/chunked-broken": chunked_broken,
    "/close-delimited": close_delimited,
    "/http10": http10,
    "/http09": http09,
    "/interim": interim,
    "/folded": folded,
    "/status": status,
    "/no-content": no_content,
    "/not-modified": not_modified,
    "/bytes": bytes_route,
    "/sized": sized,
    "/slow": slow,
    "/stall": stall,
    "/gzip": gzipped,
    "/auth": auth,
    "/cookie/set": cookie_set,
    "/cookie/clear": cookie_clear,
    "/redirect": redirect,
    "/redirect-nowhere": redirect_nowhere,
    "/expect": echo,
    "/put-here": put_here,
    "/huge-header": huge_header,
    "/many-headers": many_headers,
    "/interim-flood": interim_flood,
    "/trickle": trickle,
    "/big": big,
}
PREFIX_ROUTES = [("/chain/", chain), ("/slow-hop/", slow_hop), ("/dir/", dir_page), ("/c", dir_page)]


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    with Server(("127.0.0.1", PORT), Handler) as server:
        print("READY", flush=True)
        server.serve_forever()
