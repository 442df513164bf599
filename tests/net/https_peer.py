#!/usr/bin/python3
"""HTTPS server for the transport tests.

Usage: https_peer.py PORT LOGFILE CERT KEY CLIENT_CA MODE

(Used by the fiscal core's transport tests.)

Listens on 127.0.0.1:PORT with the certificate CERT/KEY. CLIENT_CA "-" asks
for no client certificate; otherwise a client certificate issued by that
file is required. Every request is written to LOGFILE as one JSON line:
method, path, the header lines as received, the body (latin-1) and the
client certificate's subject. MODE:
  reply   answers 200 with a small SOAP reply (status from the path
          "/status/NNN", e.g. /status/500 for a SOAP fault)
  silent  accepts connections and never answers (time-out tests)
In reply mode "/redir/KIND/STATUS/N" answers STATUS with a Location to
".../N-1" until N is 0: KIND "abs" gives an absolute URL, "rel" a path
("/redir/rel/..."), "net" a "//127.0.0.1:PORT/..." reference and "seg" the
last segment alone. "/go/STATUS?to=URL" answers STATUS with URL as its
Location (a redirect to another server).
"""
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, LOG, CERT, KEY, CLIENT_CA, MODE = sys.argv[1:7]
PORT = int(PORT)
_lock = threading.Lock()

REPLY = ('<?xml version="1.0" encoding="utf-8"?><soap12:Envelope '
         'xmlns:soap12="http://www.w3.org/2003/05/soap-envelope"><soap12:Body>'
         '<nfeResultMsg xmlns="urn:teste"><retorno>ok</retorno></nfeResultMsg>'
         '</soap12:Body></soap12:Envelope>')


def log(entry):
    with _lock, open(LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        cert = self.connection.getpeercert() if hasattr(self.connection, "getpeercert") else None
        subject = ""
        if cert:
            subject = ",".join("%s=%s" % kv for rdn in cert.get("subject", ()) for kv in rdn)
        log({"method": self.command, "path": self.path,
             "headers": [[k, v] for k, v in self.headers.items()],
             "body": body.decode("latin-1"), "client": subject})
        status = 200
        if self.path.startswith("/status/"):
            status = int(self.path[len("/status/"):])
        if self.path.startswith("/go/"):
            split = urllib.parse.urlsplit(self.path)
            self.send_response(int(split.path[len("/go/"):]))
            self.send_header("Location", urllib.parse.parse_qs(split.query)["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        parts = self.path.split("/")
        if self.path.startswith("/redir/") and len(parts) == 5 and int(parts[4]) > 0:
            kind, code, n = parts[2], int(parts[3]), int(parts[4]) - 1
            rest = "/redir/%s/%d/%d" % (kind, code, n)
            location = {"abs": "https://127.0.0.1:%d%s" % (PORT, rest), "rel": rest,
                        "net": "//127.0.0.1:%d%s" % (PORT, rest), "seg": str(n)}[kind]
            self.send_response(code)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = REPLY.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = handle_any
    do_POST = handle_any


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    if CLIENT_CA != "-":
        ctx.verify_mode = ssl.CERT_REQUIRED
        ctx.load_verify_locations(CLIENT_CA)
    return ctx


def main():
    if MODE == "silent":
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", PORT))
        srv.listen(8)
        print("READY", flush=True)
        held = []
        deadline = time.time() + 120  # never outlives a test for long
        srv.settimeout(1)
        while time.time() < deadline:
            try:
                conn, _ = srv.accept()
                held.append(conn)
            except socket.timeout:
                pass
        return

    class Server(ThreadingHTTPServer):
        daemon_threads = True

        def get_request(self):
            sock, addr = super().get_request()
            sock.settimeout(10)
            # Header block and body are written apart: without this, Nagle's
            # rule holds the body back until the client's delayed ACK.
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return ctx.wrap_socket(sock, server_side=True), addr

        def handle_error(self, request, client_address):
            pass

    ctx = context()
    httpd = Server(("127.0.0.1", PORT), Handler)
    print("READY", flush=True)
    httpd.serve_forever()


main()
