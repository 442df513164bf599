"""A small SOCKS 4 / 4a proxy for the socket tests (CONNECT only).

usage: socks4_server.py PORT [USERID]

Listens on 127.0.0.1:PORT. A request whose user id differs from USERID (when
given) is refused with reply code 91; so is a target that cannot be reached.
Every connection and relay is bounded by time-outs; the process runs until it
is terminated.
"""
import socket
import struct
import sys
import threading

TIMEOUT = 10


def recv_exact(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise ConnectionError("closed")
        data += piece
    return data


def recv_until_nul(conn, limit=1024):
    data = b""
    while len(data) < limit:
        byte = conn.recv(1)
        if not byte:
            raise ConnectionError("closed")
        if byte == b"\0":
            return data
        data += byte
    raise ValueError("field too long")


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def handle(client, expected_user):
    client.settimeout(TIMEOUT)
    try:
        head = recv_exact(client, 8)
        version, command, port = head[0], head[1], struct.unpack(">H", head[2:4])[0]
        address = head[4:8]
        user = recv_until_nul(client)
        if address[:3] == b"\0\0\0" and address[3] != 0:
            host = recv_until_nul(client).decode("ascii")
        else:
            host = socket.inet_ntoa(address)
        if version != 4 or command != 1 or (expected_user is not None and user != expected_user):
            client.sendall(b"\0\x5b" + head[2:8])
            return
        try:
            target = socket.create_connection((host, port), timeout=TIMEOUT)
        except OSError:
            client.sendall(b"\0\x5b" + head[2:8])
            return
        client.sendall(b"\0\x5a" + head[2:4] + socket.inet_aton(target.getpeername()[0]))
        target.settimeout(TIMEOUT)
        other = threading.Thread(target=pump, args=(target, client), daemon=True)
        other.start()
        pump(client, target)
        other.join(TIMEOUT)
        target.close()
    except (OSError, ValueError, ConnectionError):
        pass
    finally:
        client.close()


def main():
    port = int(sys.argv[1])
    expected_user = sys.argv[2].encode() if len(sys.argv) > 2 else None
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    while True:
        client, _ = server.accept()
        threading.Thread(target=handle, args=(client, expected_user), daemon=True).start()


if __name__ == "__main__":
    main()
