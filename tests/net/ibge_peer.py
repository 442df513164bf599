#!/usr/bin/python3
"""Local stand-in for IBGE's localities and indicators service.

Usage: ibge_peer.py PORT LOGFILE FIXTURE_DIR

Serves, in the service's JSON shapes:
  /api/v1/localidades/estados/                      estados.json
  /api/v1/localidades/estados/NN/municipios         municipios-NN.json ([] when absent)
  /api/v1/localidades/municipios                    every municipios-*.json together
  /api/v1/pesquisas/indicadores/A|B/resultados/L|L  computed results (below)
  /object/...                                       a JSON object instead of an array
  /fail/...                                         status 500
  /bomb/...                                         65 MiB of blanks gzip-compressed to about 66 KB,
                                                    built before the server says READY
Replies are gzip-compressed when the request accepts gzip, and typed
"application/json;charset=UTF-8". Every request is logged as
"PATH<TAB>ACCEPT-ENCODING" in LOGFILE.

Indicator results (texts, as the service gives them), for a locality L (a
2-digit state code, or a 7-digit municipality code reported as its first six
digits): area = "<L % 100000>.75", population = "<L * 3>"; each result has
two periods and the value is the last one. A locality "999999" that nobody
asked for is added to every reply.
"""
import glob
import gzip
import json
import os
import socketserver
import struct
import sys
import threading
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler

PORT = int(sys.argv[1])
LOG = sys.argv[2]
FIXTURES = sys.argv[3]
_lock = threading.Lock()
AREA_INDICATORS = {"48980", "29167"}
POPULATION_INDICATORS = {"48985", "29171"}


def fixture(name):
    path = os.path.join(FIXTURES, name)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def compressed_bomb(blank_mib):
    """A gzip member that inflates to "[", blank_mib MiB of blanks and "]".

    Compressing the whole text takes seconds, which a client would spend
    waiting on its time-out. One MiB of blanks compressed
    on its own (a raw deflate segment ended by a sync flush) refers only to
    bytes of itself, so the same segment repeated gives every further MiB:
    building the reply takes a fraction of a second."""
    def segment(data):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH)

    blank = b" " * (1024 * 1024)
    crc = zlib.crc32(b"[")
    for _ in range(blank_mib):
        crc = zlib.crc32(blank, crc)
    crc = zlib.crc32(b"]", crc)
    size = blank_mib * len(blank) + 2
    deflated = segment(b"[") + segment(blank) * blank_mib + segment(b"]") + b"\x03\x00"  # an empty final block
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
    return header + deflated + struct.pack("<II", crc & 0xFFFFFFFF, size & 0xFFFFFFFF)


# Ready before any client asks for it.
BOMB = compressed_bomb(65)


def indicator_results(indicators, localities):
    reply = []
    for indicator in indicators:
        results = []
        for locality in localities + ["999999"]:
            reported = locality[:6] if len(locality) == 7 else locality
            number = int(reported)
            if indicator in AREA_INDICATORS:
                value = "%d.75" % (number % 100000)
            else:
                value = str(number * 3)
            results.append({"localidade": reported, "res": {"2010": "1", "2022": value}})
        reply.append({"id": int(indicator), "res": results})
    return reply


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_json(self, data, status=200):
        body = json.dumps(data, ensure_ascii=False).encode("utf-8")
        encoding = self.headers.get("Accept-Encoding", "")
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=UTF-8")
        if "gzip" in encoding:
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        with _lock, open(LOG, "a", encoding="utf-8") as f:
            f.write("%s\t%s\n" % (path, self.headers.get("Accept-Encoding", "")))
        parts = [p for p in path.split("/") if p]
        if parts and parts[0] == "object":
            self.send_json({"erro": "not a list"})
            return
        if parts and parts[0] == "bomb":
            self.send_response(200)
            self.send_header("Content-Type", "application/json;charset=UTF-8")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(BOMB)))
            self.end_headers()
            self.wfile.write(BOMB)
            return
        if parts and parts[0] == "fail":
            self.send_json({"erro": "falha interna"}, 500)
            return
        if parts[:3] == ["api", "v1", "localidades"]:
            rest = parts[3:]
            if rest == ["estados"]:
                self.send_json(fixture("estados.json"))
                return
            if len(rest) == 3 and rest[0] == "estados" and rest[2] == "municipios":
                self.send_json(fixture("municipios-%d.json" % int(rest[1])) or [])
                return
            if rest == ["municipios"]:
                everything = []
                for name in sorted(glob.glob(os.path.join(FIXTURES, "municipios-*.json"))):
                    everything += fixture(os.path.basename(name))
                self.send_json(everything)
                return
        if parts[:4] == ["api", "v1", "pesquisas", "indicadores"] and len(parts) == 7 and parts[5] == "resultados":
            indicators = [i for i in parts[4].split("|") if i]
            localities = [l for l in parts[6].split("|") if l]
            self.send_json(indicator_results(indicators, localities))
            return
        self.send_json({"erro": "unknown path " + path}, 404)


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    with Server(("127.0.0.1", PORT), Handler) as server:
        print("READY", flush=True)
        server.serve_forever()
