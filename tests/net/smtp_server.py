"""SMTP peer for the mail tests: aiosmtpd on 127.0.0.1, driven through its API.

Every message received is saved as msg-NNN.eml (the bytes as received) with
msg-NNN.json beside it (envelope: sender, recipients, options, TLS state,
authenticated user, EHLO name). Every command of every connection is
appended to commands.log as "conn=N tls=0|1 COMMAND ARGS". The server prints
"READY" on standard output once it accepts connections and runs until it gets
SIGTERM (or SIGINT).

Failures can be injected: a reply for the first COUNT RCPT TO of an address,
a reply after the first COUNT message bodies (the message is then NOT
stored), a reply to every RCPT TO of an address held back for some seconds, every
reply to a message body held back for some seconds (a slow server),
a dropped connection right after the first COUNT message bodies
(the message IS stored: the client cannot know it was delivered), or a
dropped connection instead of the answer to QUIT. With --log-sni the server
name the client asked for in its TLS handshake is logged as "SNI name".
"""

import argparse
import asyncio
import base64
import functools
import glob
import hashlib
import hmac
import itertools
import json
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Injector:
    """Failure rules with remaining counts (-1: always)."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.rcpt = {}
        for rule in args.fail_rcpt or []:
            address, code, text, count = rule.split("|")
            self.rcpt[address.lower()] = [f"{code} {text}", int(count)]
        self.mail = None
        if args.fail_mail:
            code, text, count = args.fail_mail.split("|")
            self.mail = [f"{code} {text}", int(count)]
        self.data = None
        if args.fail_data:
            code, text, count = args.fail_data.split("|")
            self.data = [f"{code} {text}", int(count)]
        self.drop_data = args.drop_after_data
        self.stall_data = args.stall_after_data
        self.stall_seconds = args.stall_seconds
        self.data_delay = args.data_delay
        self.stall_rcpt = {}
        for rule in args.stall_rcpt or []:
            address, seconds = rule.split("|")
            self.stall_rcpt[address.lower()] = float(seconds)
        self.hold = None
        if args.hold:
            parts = args.hold.split("|")
            self.hold = [parts[0], parts[1], int(parts[2]) if len(parts) > 2 else 1]
        self.hold_seconds = args.stall_seconds

    def take_hold(self, stage):
        """The hold's folder when the held stage is reached its Nth time (once per run)."""
        with self.lock:
            if self.hold is None or self.hold[0] != stage:
                return None
            self.hold[2] -= 1
            if self.hold[2] > 0:
                return None
            folder = self.hold[1]
            self.hold = None
            return folder

    async def hold_at(self, stage):
        """At the held stage: says so by the file "held" in the folder and waits,
        at most the stall time, for the file "release" the test writes."""
        folder = self.take_hold(stage)
        if folder is None:
            return
        with open(os.path.join(folder, "held"), "w") as held:
            held.write(stage)
        release = os.path.join(folder, "release")
        loop = asyncio.get_running_loop()
        deadline = loop.time() + self.hold_seconds
        while not os.path.exists(release) and loop.time() < deadline:
            await asyncio.sleep(0.02)

    @staticmethod
    def _take(rule):
        if rule is None or rule[1] == 0:
            return None
        if rule[1] > 0:
            rule[1] -= 1
        return rule[0]

    def rcpt_reply(self, address):
        with self.lock:
            return self._take(self.rcpt.get(address.lower()))

    def mail_reply(self):
        with self.lock:
            return self._take(self.mail)

    def data_reply(self):
        with self.lock:
            return self._take(self.data)

    def take_drop(self):
        with self.lock:
            if self.drop_data > 0:
                self.drop_data -= 1
                return True
            return False

    def take_stall(self):
        with self.lock:
            if self.stall_data > 0:
                self.stall_data -= 1
                return True
            return False


class Store:
    def __init__(self, folder, discard=False):
        self.folder = folder
        self.discard = discard
        self.lock = threading.Lock()
        # A server started again on the same folder numbers on from the
        # messages already there.
        self.counter = itertools.count(len(glob.glob(os.path.join(folder, "msg-*.json"))) + 1)
        self.log = open(os.path.join(folder, "commands.log"), "a", encoding="utf-8", buffering=1)

    def command(self, conn, tls, text):
        with self.lock:
            self.log.write(f"conn={conn} tls={int(tls)} {text}\n")

    def message(self, envelope, session, conn, tls):
        with self.lock:
            n = next(self.counter)
            if self.discard:
                with open(os.path.join(self.folder, "count"), "w") as f:
                    f.write(str(n))
                return
            base = os.path.join(self.folder, f"msg-{n:03d}")
            content = envelope.original_content or envelope.content
            if isinstance(content, str):
                content = content.encode("utf-8", "surrogateescape")
            meta = {
                "conn": conn,
                "mail_from": envelope.mail_from,
                "mail_options": envelope.mail_options,
                "rcpt_tos": envelope.rcpt_tos,
                "rcpt_options": envelope.rcpt_options,
                "tls": tls,
                "auth_user": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword)
                else None,
                "ehlo": session.host_name,
            }
            # The content first, the envelope last: a reader that sees the
            # .json file finds the message complete.
            with open(base + ".eml", "wb") as f:
                f.write(content)
            with open(base + ".json.tmp", "w", encoding="utf-8") as f:
                json.dump(meta, f)
            os.replace(base + ".json.tmp", base + ".json")


class Handler:
    def __init__(self, store, injector, users):
        self.store = store
        self.injector = injector
        self.users = users

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        # No "AUTH" line without mechanisms.
        return [r for r in responses if r.rstrip() not in ("250-AUTH", "250 AUTH")]

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        reply = self.injector.mail_reply()
        if reply:
            return reply
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        stall = self.injector.stall_rcpt.get(address.lower())
        if stall:
            await asyncio.sleep(stall)
        reply = self.injector.rcpt_reply(address)
        if reply:
            return reply
        await self.injector.hold_at("rcpt")
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.append(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        reply = self.injector.data_reply()
        if reply:
            return reply
        self.store.message(envelope, session, server.conn_id,
                           server.transport.get_extra_info("ssl_object") is not None)
        await self.injector.hold_at("data")
        if self.injector.take_drop():
            server.transport.abort()
            return "250 OK (dropped)"
        if self.injector.take_stall():
            await asyncio.sleep(self.injector.stall_seconds)
        elif self.injector.data_delay:
            await asyncio.sleep(self.injector.data_delay)
        return "250 OK: queued"

    # Extra mechanisms beside the built-in PLAIN and LOGIN.
    async def auth_CRAM__MD5(self, server, args):
        challenge = f"<{os.getpid()}.{id(server)}@vrel.test>".encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False)
        user, digest = answer.decode().rsplit(" ", 1)
        password = self.users.get(user)
        if password is None:
            return AuthResult(success=False, handled=False)
        expected = hmac.new(password.encode(), challenge, hashlib.md5).hexdigest()
        ok = hmac.compare_digest(expected, digest)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user.encode(), b"") if ok else None)

    async def auth_XOAUTH2(self, server, args):
        if len(args) < 2:
            return AuthResult(success=False)
        try:
            fields = base64.b64decode(args[1]).decode().split("\x01")
        except Exception:
            return AuthResult(success=False)
        user = fields[0][len("user="):] if fields and fields[0].startswith("user=") else ""
        token = fields[1][len("auth=Bearer "):] if len(fields) > 1 and fields[1].startswith("auth=Bearer ") else ""
        ok = self.users.get(user) == token
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user.encode(), b"") if ok else None)


_conn_ids = itertools.count(1)


def make_smtp_class(store, drop_on_quit=False):
    """An SMTP protocol class that logs every command it handles."""

    attrs = {}

    def wrap(name, method):
        @functools.wraps(method)
        async def logged(self, arg):
            store.command(self.conn_id, self.transport.get_extra_info("ssl_object") is not None,
                          f"{name[5:]} {arg or ''}".rstrip())
            if drop_on_quit and name == "smtp_QUIT":
                self.transport.abort()
                return None
            return await method(self, arg)
        return logged

    for name in dir(SMTP):
        if name.startswith("smtp_"):
            attrs[name] = wrap(name, getattr(SMTP, name))

    def __init__(self, *args, **kwargs):
        SMTP.__init__(self, *args, **kwargs)
        self.conn_id = next(_conn_ids)

    attrs["__init__"] = __init__
    return type("LoggingSMTP", (SMTP,), attrs)


class LoggingController(Controller):
    def __init__(self, smtp_class, *args, **kwargs):
        self.smtp_class = smtp_class
        super().__init__(*args, **kwargs)

    def factory(self):
        return self.smtp_class(self.handler, **self.SMTP_kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", action="append", help="USER:PASSWORD accepted by AUTH")
    parser.add_argument("--auth-mechs", help="mechanisms offered, space separated (default: all)")
    parser.add_argument("--auth-clear", action="store_true", help="offer AUTH without TLS")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--fail-rcpt", action="append", help="ADDRESS|CODE|TEXT|COUNT")
    parser.add_argument("--fail-mail", help="CODE|TEXT|COUNT")
    parser.add_argument("--fail-data", help="CODE|TEXT|COUNT: reply after the message body")
    parser.add_argument("--drop-after-data", type=int, default=0)
    parser.add_argument("--stall-after-data", type=int, default=0)
    parser.add_argument("--stall-seconds", type=float, default=30, help="how long a stalled reply waits")
    parser.add_argument("--data-delay", type=float, default=0,
                        help="every reply to a message body waits so many seconds (after the message is stored)")
    parser.add_argument("--hold", help="STAGE|FOLDER[|N]: at the Nth (first) accepted RCPT TO (rcpt) or message body "
                        "(data), writes FOLDER/held and waits (at most --stall-seconds) for FOLDER/release")
    parser.add_argument("--stall-rcpt", action="append", help="ADDRESS|SECONDS: every RCPT TO of the address waits")
    parser.add_argument("--discard", action="store_true", help="count messages instead of storing them")
    parser.add_argument("--size-limit", type=int, default=33554432)
    parser.add_argument("--drop-on-quit", action="store_true", help="drop the connection instead of answering QUIT")
    parser.add_argument("--smtputf8", action="store_true", help="offer SMTPUTF8")
    parser.add_argument("--log-sni", action="store_true", help="log the server name of each TLS handshake")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    store = Store(args.dir, args.discard)
    users = dict(u.split(":", 1) for u in (args.user or []))
    injector = Injector(args)
    handler = Handler(store, injector, users)

    context = None
    if args.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if args.log_sni:
            def sni(ssl_object, name, ctx):
                store.command(0, True, f"SNI {name}")
            context.sni_callback = sni

    def authenticator(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword):
            ok = users.get(auth_data.login.decode("utf-8", "replace")) == auth_data.password.decode("utf-8", "replace")
            return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
        return AuthResult(success=False, handled=False)

    all_mechs = {"PLAIN", "LOGIN", "CRAM-MD5", "XOAUTH2"}
    offered = set(args.auth_mechs.upper().split()) if args.auth_mechs else all_mechs
    kwargs = dict(
        hostname="127.0.0.1",
        port=args.port,
        server_hostname="smtp.vrel.test",
        data_size_limit=args.size_limit,
        enable_SMTPUTF8=args.smtputf8,
        decode_data=False,
        auth_require_tls=not args.auth_clear and args.tls != "implicit",
        auth_required=args.auth_required,
        auth_exclude_mechanism=sorted(all_mechs - offered),
        authenticator=authenticator,
        timeout=60,
        ready_timeout=10,
    )
    if args.tls == "starttls":
        kwargs["tls_context"] = context
    elif args.tls == "implicit":
        kwargs["ssl_context"] = context
    if not users:
        kwargs.pop("authenticator")
        kwargs["auth_exclude_mechanism"] = sorted(all_mechs)

    controller = LoggingController(make_smtp_class(store, args.drop_on_quit), handler, **kwargs)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("READY", flush=True)
    while not stop.wait(0.2):
        pass
    controller.stop()
    store.log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
