#!/usr/bin/env python3
"""Drives the program itself along the e-mail road on real peers and checks
what arrived and what was booked.

    email_road_check.py SCENARIO --program EXE --make-invoices EXE --source DIR --work DIR [--count N]

Each scenario builds WORK afresh: a copy of the program beside its settings
file, a business database (app/sql, tools/seed-invoices.py) with COUNT
ordinary invoices written by make-demo-invoices, each for one customer
address plus the audit address, and the aiosmtpd server of the mail tests
(tests/net/smtp_server.py) on a free loopback port. The program runs
offscreen in automatic mode (a work tick every 5 s) until nothing is
pending, then gets SIGTERM.

Scenarios:
  flaky-server     no server for the first tick (connection refused), then a
                   healthy one on the same port
  misbehaving      the server answers 451 after the dot twelve times (more
                   than one send's attempts), then drops the connection
                   after storing one message
  refusal          the server refuses one message for good (554 after the dot)
  other-writer     another process commits to the database file all through
                   the pass, and once sets a sent invoice back to 1 (a resend)
  locked-kill      another process holds the database's write lock in the
                   middle of the pass; the program is killed (SIGKILL) while
                   it is held, and started again once it is released
  two-copies       two copies of the program started together
  busy-mailbox     one customer's mailbox answers 450 4.1.2 to every RCPT TO:
                   every other invoice is sent while that one waits alone
  partial-kill     the audit mailbox defers every message, so each invoice
  partial-term     is delivered to its customer only; the program is killed
                   (SIGKILL, or SIGTERM) and started again against a healthy
                   server: no customer gets a second copy
  term-at-dot      SIGTERM while the server takes 2 s to answer the first
                   message's dot: the reply is awaited, the invoice finishes
  locked-tick      another process holds the database's write lock for 12 s
                   over the program's first work tick: the program waits it
                   out and goes on, it does not end
  removed-db       the database file is removed while the program runs: it
                   stops sending and ends with code 1, saying why
  replaced-db      the database file replaced by another (a restore) between
                   two work ticks: the program ends with code 1, saying why
  replaced-db-pass the same in the middle of a pass over 40 invoices: nothing
                   more is sent or booked into the file the program had open;
                   started again, it sends the restored file's invoices
  term-at-dot-long the same with a server that never answers in time: the
                   invoice is booked uncertain and the reason names the stop
  term-in-data-wait the same with SIGTERM 3 s into an 8-second wait for the
                   reply to the data; prints how long the program took to end
  term-in-slow-server the same with a server that takes 8 s to answer every
                   message's data
  two-installations  two installations (two folders, each with the program
                   and its own settings file) started together on the one
                   database file, with two correction letters per invoice
                   and an invoice stuck without a protocol: each invoice
                   and each letter is sent by one of them, and the day's
                   stuck-invoice alert once
  two-installations-odbc  the same, both reaching the database file through
                   a data source over the SQLite ODBC driver (a private
                   ODBCSYSINI; --odbc-driver names the driver's library)
  takeover-partial one installation delivers every invoice and correction
                   letter to its customer while the audit mailbox defers,
                   and is killed; a second installation (its take-over
                   interval shortened to 3 s) finishes them against a
                   healthy server: it sends only the audit copies, and its
                   log tells each take-over once, naming the first
  frozen-holder    an installation frozen (SIGSTOP) while the reply to its
                   first message is awaited; a second takes that invoice
                   over and books it; the first, resumed, writes no row
                   about it and says once that its claim was taken
  claims-deleted   the takeover-partial road with the claim rows deleted by
                   hand before the second installation starts: the history
                   rows keep the customers from a second copy
  cloned-installations  two installations with one host name and one folder
                   path (namespaces of their own, as two cloned machines):
                   each invoice goes out once, and a log says so
  skewed-clocks    two installations started together on 30 invoices, the
                   second's clock 11 minutes ahead (libfaketime), with the
                   take-over interval as shipped: each address gets one copy
  letter-deferred  one customer's mailbox answers 450 to every RCPT TO: the
                   other invoices and correction letters go out at once, the
                   deferred customer's letters wait alone
  letter-partial   the audit mailbox defers every message while invoices and
                   letters reach their customers; SIGTERM, then a restart
                   against a healthy server: no customer gets a second copy
  journal-unwritable  the journal cannot be written (a folder in its place)
                   when the first invoice's customer copy is accepted, its
                   audit copy deferred; SIGTERM, the earlier journal put back
                   and a restart: the customer gets no second copy (the
                   invoice's claim records it)
  journal-unwritable-noclaims  the same on a database without the claim
                   tables (the history row records it)
  clock-put-right  the clock 30 days ahead (libfaketime) while a customer
                   defers and the server refuses for now, then put right
                   under the running program: everything else goes out at
                   once, the deferral goes on, the log tells it once
  clock-put-right-restart  the same with the clock put right between two
                   runs over the same journal and database
  deferral-left-queue  a deferred invoice taken back by the business system
                   leaves the journal; asked for again a day later, its
                   deferral starts afresh
  letter-journal-first  killed while a letter's audit copy is tried (no
                   claim tables): the restart sends the audit copy only
  clock-jump-ahead the clock set 30 days ahead for a while (libfaketime) and
                   put right while a customer defers an invoice and its
                   letters: nothing is given up, all goes once the mailbox
                   takes mail
  clock-jump-ahead-restart  the same with the program stopped before the
                   jump and started again under it
  resend-partial   invoices delivered to their customers while the audit
                   mailbox greylists, then finished; some asked for again
                   (status 1), one taken back while delivered in part and
                   asked for again: every resend reaches every address
  replaced-db-odbc replaced-db through a data source over the SQLite ODBC
                   driver
  writes-refused-odbc  every write refused by the database (triggers on
                   every table) while the program sends through the SQLite
                   ODBC driver: it ends with code 1 and the reason
  term-locked      while the server takes 2 s to answer the first message's
                   dot, another process takes the database's write lock and
                   the program gets SIGTERM: the invoice's rows wait for the
                   lock once and the program ends with the invoice pending;
                   started again once the lock is gone, it sends the
                   invoice's other address only

  frozen-journal   an installation stops itself (SIGSTOP) in the journal write
                   after its first customer copy; another takes the invoice
                   over and books it; the first, resumed, sends and writes
                   nothing more about it and says so once
  letter-frozen-journal  the same for a correction letter
  claim-lost-at-record  the claim handed to another installation as its
                   holder records a delivery: the loss said once
  clone-running    the folder copied while the program runs, and started
                   with the same host name and path on another boot: none of
                   the running start's claims taken back at once
  lock-edited      the lock file saved by an editor and a second copy
                   started: it ends with 1, the first locks the file again
  lock-deleted     the lock file removed and a second copy started: the
                   first ends with 1 at its next tick
  kill-loop        starts killed in a row: the third takes back at once the
                   claims of the start two back
  random-walk      a seeded walk of starts, kills, freezes, resumes and lock
                   file edits over two installations (--seed, --steps)
  frozen-invoice-STEP  the first installation stops itself (SIGSTOP, through
                   tests/app_qt/preload/stop_at.c) at a step of its first
                   invoice's delivery (claimed, selected, first-rows,
                   session, second-rows, booking, booking-status,
                   booking-request, booking-row, booked); a second takes the
                   invoice over (3 s) and books it; the first, resumed,
                   sends nothing more of it and writes no row or booking.
                   Inside the booking's transaction the first holds the
                   write lock: the second waits without sending or
                   writing, and the first, resumed, commits its booking
  frozen-letter-STEP  the same for a correction letter (claimed, rows,
                   session, recorded, booking, booking-flag,
                   booking-request, booking-row, booked)
  killed-invoice-STEP, killed-letter-STEP  the same with the first killed
                   (SIGKILL) there: a booking's transaction is rolled back
                   and the second books the item, sending no address again
  resend-clocks-apart  invoices delivered in part by an installation whose
                   clock is 3 hours ahead, finished by another: every
                   resend asked for reaches every address
  lock-deleted-handback  the lock file deleted and a second copy started
                   while the first holds claims of invoices delivered in
                   part: the first hands them back as it ends, the second
                   finishes them at once (take-over interval as shipped)
  term-handback    the same for an installation ended by SIGTERM and
                   another started then
  resend-road-HOW[-odbc]  a resend after a request left pending with the
                   customer served: the installation that served it frozen,
                   ended, killed, its database restored under it, killed
                   inside or right after its booking, the history purged or
                   the rows ending the requests deleted, its journal
                   rewritten as an earlier version's, or the invoice taken
                   back while it is stopped or runs or while another
                   installation runs; the resend reaches every address (see
                   resend_road), embedded or through the SQLite ODBC driver
  resend-letter-road-HOW[-odbc]  the same for correction letters, the
                   first installation frozen, ended or killed
  held-elsewhere   every invoice claimed by another installation, alive,
                   over more work ticks than writes refused are borne: the
                   program runs on and sends nothing, then everything once
                   the other lets go

A program started again in a scenario takes back at once the claims its
earlier runs in the same folder left (the folder's lock file proves them
ended), with the take-over interval as shipped.

Checks, whatever the scenario: no message is stored twice for one address of
one invoice (beyond the one invoice in flight at a kill, and an invoice the
business system set back to 1); no invoice is booked 2 without a message
stored for each of its addresses; nothing is left pending; every program
run ends within its time-out. Prints one line per finding and "OK" at the
end; exits 1 on any finding. Loopback only; every process it starts is
stopped on the way out.
"""

import argparse
import base64
import email
import glob
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import zlib
from email import policy

PYTHON = "/usr/bin/python3"
AUDIT = "auditoria@empresa.example"
SUBJECT = "Nota fiscal eletrônica nº"
LETTER_SUBJECT = "Carta correção: "
ALERT_SUBJECT = "Notas Paradas no Gerenciador de Exceções"
RESPONSIBLE = "gerente@empresa.example"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scramble(text):
    return base64.b64encode(text[::-1].encode()).decode()


class Road:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.db = os.path.join(self.work, "negocio.db")
        self.mail = os.path.join(self.work, "mail")
        self.port = free_port()
        self.processes = []
        self.folders = {}
        self.findings = []
        self.cleanups = []
        self.skipped = None

    # ---- set-up ----------------------------------------------------------
    def build(self):
        shutil.rmtree(self.work, ignore_errors=True)
        for folder in ("nfe", "eventos", "inu", "mail", "stage"):
            os.makedirs(os.path.join(self.work, folder))
        shutil.copy2(self.args.program, os.path.join(self.work, "ZorvNFeEmail"))
        script = "".join(open(os.path.join(self.args.source, "app", "sql", name), encoding="utf-8").read()
                         for name in ("schema-sqlserver.sql", "sqlite-catalogue.sql", "seed-reference.sql"))
        con = sqlite3.connect(self.db)
        con.executescript(script)
        con.commit()
        con.close()
        subprocess.run([self.args.make_invoices, os.path.join(self.work, "nfe"), os.path.join(self.work, "eventos"),
                        os.path.join(self.work, "stage"), str(self.args.count)],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        subprocess.run([PYTHON, os.path.join(self.args.source, "tools", "seed-invoices.py"), self.db,
                        os.path.join(self.work, "stage", "normal"), "--first-numord", "1000"],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        body = "Olá, segue a nota fiscal eletrônica em anexo.\r\nAtenciosamente\r\n".encode().hex().upper()
        ini = f"""[Banco de Dados]
Tipo=0
Servidor=sqlite
DataBase={self.db}
Usuario=demo
Senha={scramble("demo-db")}
[Certificado]
NumSerie=0A
[Geral]
PathSalvar=
Filial=01
LimiteLog=5000
ModoExecucao=1
NomeAppMonitoramento=ZorvNFeEmail
[Arquivo]
PastaMensal=1
PathNFe={self.work}/nfe
PathCan={self.work}/eventos
PathPdf=
PathInu={self.work}/inu
[WebService]
UF=SP
Ambiente=2
[Email]
Host=127.0.0.1
Port={self.port}
User=nfe@empresa.example
Assunto={SUBJECT}
EmailAuditoria={AUDIT}
Mensagem={body}
"""
        with open(os.path.join(self.work, "ZorvNFeEmail.ini"), "w", encoding="utf-8") as f:
            f.write(ini.replace("\n", "\r\n"))
        con = sqlite3.connect(self.db)
        self.invoices = {str(n): str(nnf).strip() for n, nnf in con.execute("select numord, nnf from dadosnotanfe")}
        con.close()

    # ---- processes -------------------------------------------------------
    def start_server(self, extra=()):
        if os.path.exists(os.path.join(self.work, "smtp.out")):
            os.replace(os.path.join(self.work, "smtp.out"), os.path.join(self.work, "smtp.out.old"))
        out = open(os.path.join(self.work, "smtp.out"), "w")
        p = subprocess.Popen([PYTHON, os.path.join(self.args.source, "tests", "net", "smtp_server.py"),
                              "--dir", self.mail, "--port", str(self.port), *extra],
                             stdout=out, stderr=subprocess.STDOUT)
        self.processes.append(p)
        if not self.wait(lambda: "READY" in open(os.path.join(self.work, "smtp.out")).read(), 20):
            raise RuntimeError("the mail server did not start")
        return p

    def start_program(self, name="program", folder=None, env_extra=None, command=None):
        """The program in `folder` (its output files there too); `command`
        starts it another way (its first words, the program's path last)."""
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **(env_extra or {}))
        folder = folder or self.work
        p = subprocess.Popen(command or ["./ZorvNFeEmail"], cwd=folder, env=env,
                             stdout=open(os.path.join(folder, name + ".out"), "w"),
                             stderr=open(os.path.join(folder, name + ".err"), "w"))
        self.processes.append(p)
        self.folders[p.pid] = folder
        return p

    def what_it_was_doing(self, p):
        """The threads' stacks of a live program (gdb, bounded) and the last
        lines of its logs: what a finding about a program that did not end
        shows."""
        told = []
        if shutil.which("gdb"):
            try:
                stacks = subprocess.run(["gdb", "-batch", "-p", str(p.pid), "-ex", "thread apply all bt 12"],
                                        capture_output=True, text=True, timeout=60).stdout
                told.append("\n".join(line for line in stacks.splitlines() if line.startswith(("#", "Thread"))))
            except subprocess.TimeoutExpired:
                told.append("(gdb took more than 60 s)")
        folder = self.folders.get(p.pid, self.work)
        for log in sorted(glob.glob(os.path.join(folder, "ZorvNFeEmail*.txt"))):
            lines = open(log, encoding="utf-8", errors="replace").read().splitlines()[-6:]
            told.append(f"{os.path.basename(log)}:\n" + "\n".join(lines))
        return "\n".join(told)

    def stop(self, p, grace=15):
        """SIGTERM, and the time it took to end; SIGKILL after `grace` s."""
        if p.poll() is not None:
            return p.returncode, 0.0
        start = time.monotonic()
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(grace)
        except subprocess.TimeoutExpired:
            doing = self.what_it_was_doing(p)
            p.kill()
            p.wait()
            self.findings.append(f"pid {p.pid} did not end within {grace} s of SIGTERM\n{doing}")
        return p.returncode, time.monotonic() - start

    def stop_all(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        for cleanup in self.cleanups:
            cleanup()

    @staticmethod
    def wait(predicate, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.1)
        return predicate()

    def hold_write_lock(self, seconds):
        """Another process holding the database's write lock for `seconds`, once it holds it."""
        holder = subprocess.Popen([PYTHON, "-c", "import sqlite3,sys,time\n"
                                   "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                   "c.execute('begin exclusive'); print('held', flush=True)\n"
                                   "time.sleep(float(sys.argv[2])); c.execute('commit')", self.db, str(seconds)],
                                  stdout=subprocess.PIPE, text=True)
        self.processes.append(holder)
        holder.stdout.readline()
        return holder

    # ---- what happened ---------------------------------------------------
    def query(self, sql):
        con = sqlite3.connect(self.db, timeout=30)
        try:
            return con.execute(sql).fetchall()
        finally:
            con.close()

    def pending(self):
        return self.query("select count(*) from dadosnotanfe where femail in (1, 7, 8)")[0][0]

    def stored(self):
        """(numord, recipient) -> messages stored."""
        by_nnf = {nnf: numord for numord, nnf in self.invoices.items()}
        counts = {}
        for path in sorted(glob.glob(os.path.join(self.mail, "msg-*.json"))):
            envelope = json.load(open(path, encoding="utf-8"))
            with open(path[:-5] + ".eml", "rb") as raw:
                message = email.message_from_binary_file(raw, policy=policy.default)
            subject = str(message["subject"])
            if subject.startswith(LETTER_SUBJECT) or subject == ALERT_SUBJECT:
                continue  # counted by others_stored
            if not subject.startswith(SUBJECT + " "):
                self.findings.append(f"unexpected subject {subject!r}")
                continue
            numord = by_nnf.get(subject[len(SUBJECT) + 1:])
            for rcpt in envelope["rcpt_tos"]:
                counts[(numord, rcpt)] = counts.get((numord, rcpt), 0) + 1
        return counts

    def others_stored(self):
        """(letter's event file name, recipient) -> correction-letter messages
        stored, and the recipients of every stuck-invoice alert stored."""
        letters, alerts = {}, []
        for path in sorted(glob.glob(os.path.join(self.mail, "msg-*.json"))):
            envelope = json.load(open(path, encoding="utf-8"))
            with open(path[:-5] + ".eml", "rb") as raw:
                message = email.message_from_binary_file(raw, policy=policy.default)
            subject = str(message["subject"])
            if subject == ALERT_SUBJECT:
                alerts.extend(envelope["rcpt_tos"])
            elif subject.startswith(LETTER_SUBJECT):
                names = [part.get_filename() for part in message.iter_attachments() if part.get_filename()]
                for rcpt in envelope["rcpt_tos"]:
                    key = (names[0] if len(names) == 1 else repr(names), rcpt)
                    letters[key] = letters.get(key, 0) + 1
        return letters, alerts

    def messages(self):
        return len(glob.glob(os.path.join(self.mail, "msg-*.json")))

    def run_until_done(self, seconds, env_extra=None):
        program = self.start_program(env_extra=env_extra)
        started = time.monotonic()
        # Not before the first work tick (5 s after the start) has run.
        done = self.wait(lambda: (self.pending() == 0 and time.monotonic() - started > 7) or
                         program.poll() is not None, seconds)
        if not done:
            self.findings.append(f"still {self.pending()} invoices pending after {seconds} s")
        code, took = self.stop(program)
        if code != 0:
            self.findings.append(f"the program ended with code {code}")
        return program

    def check(self, duplicates_allowed=(), max_duplicated=0, failed_expected=0):
        counts = self.stored()
        statuses = {str(n): str(s) for n, s in self.query("select numord, femail from dadosnotanfe")}
        duplicated = sorted({numord for (numord, rcpt), n in counts.items() if n > 1})
        unexplained = [n for n in duplicated if n not in duplicates_allowed]
        if len(unexplained) > max_duplicated:
            self.findings.append(f"delivered twice: {unexplained}")
        failed = []
        for numord, status in statuses.items():
            if status == "2":
                for rcpt in (self.customer(numord), AUDIT):
                    if counts.get((numord, rcpt), 0) == 0:
                        self.findings.append(f"invoice {numord} booked 2, nothing stored for {rcpt}")
            elif status == "6":
                failed.append(numord)
            else:
                self.findings.append(f"invoice {numord} ends with status {status}")
        if len(failed) != failed_expected:
            self.findings.append(f"{len(failed)} invoices booked 6 ({failed}), {failed_expected} expected")
        errors = self.query("select codmensagem, count(*) from inconsistencianfe where codmensagem <> 'E07' "
                            "group by codmensagem")
        if errors:
            self.findings.append(f"inconsistencies booked: {errors}")
        return counts, statuses

    def customer(self, numord):
        rows = self.query("select c.valor from comunicacao c join nfsaidacad n on c.ritem = n.codclie "
                          f"where n.numord = {numord} and c.rtipo = 32979")
        return rows[0][0] if rows else None

    def email_log(self):
        path = os.path.join(self.work, "ZorvNFeEmailEmail.txt")
        return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""


# ---- scenarios -----------------------------------------------------------

def flaky_server(road):
    program = road.start_program()
    # The first tick (5 s after the start) finds nobody listening.
    if not road.wait(lambda: "Falha temporária" in road.email_log(), 20):
        road.findings.append("no transient failure logged while the server was down")
    road.start_server()
    if not road.wait(lambda: road.pending() == 0, 90):
        road.findings.append(f"still {road.pending()} invoices pending after the server came back")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    road.check()
    history = road.query("select count(*) from historiconfe where historico like 'Falha temporária%'")[0][0]
    if history < 1:
        road.findings.append("no history row tells of the transient failure")


def misbehaving(road):
    # Twelve refusals: more than the program's ten attempts of one send, so
    # the invoice waits for a later tick.
    road.start_server(["--fail-data", "451|try again later|12", "--drop-after-data", "1"])
    road.run_until_done(120)
    road.check(failed_expected=1)
    later = road.query("select count(*) from historiconfe where historico like 'Falha temporária%'")[0][0]
    if later != 1:
        road.findings.append(f"{later} history rows of a transient failure, 1 expected")
    uncertain = road.query("select count(*) from historiconfe where historico like 'Resultado incerto%'")[0][0]
    if uncertain != 1:
        road.findings.append(f"{uncertain} history rows of an uncertain outcome, 1 expected")


def refusal(road):
    road.start_server(["--fail-data", "554|message rejected|1"])
    road.run_until_done(60)
    road.check(failed_expected=1)
    refused = road.query("select count(*) from historiconfe where historico like 'Recusa definitiva%'")[0][0]
    if refused != 1:
        road.findings.append(f"{refused} history rows of a refusal for good, 1 expected")


def other_writer(road):
    road.start_server()
    stop = threading.Event()
    resent = []

    def writer():
        con = sqlite3.connect(road.db, timeout=30)
        con.execute("create table if not exists vrel_outro_escritor (n integer)")
        con.commit()
        n = 0
        while not stop.is_set():
            n += 1
            con.execute("insert into vrel_outro_escritor values (?)", (n,))
            if not resent:
                row = con.execute("select numord from dadosnotanfe where femail = 2 order by numord limit 1").fetchone()
                if row:
                    con.execute("update dadosnotanfe set femail = 1 where numord = ?", row)
                    resent.append(str(row[0]))
            con.commit()
            time.sleep(0.05)
        con.close()

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        road.run_until_done(90)
    finally:
        stop.set()
        thread.join()
    road.check(duplicates_allowed=resent)
    if not resent:
        road.findings.append("the other writer never set an invoice back to 1")
    locked = road.query("select count(*) from historiconfe where historico like '%locked%'")[0][0]
    if locked or "locked" in road.email_log():
        road.findings.append("a write of the pass failed with the database locked")


def locked_kill(road):
    road.start_server()
    program = road.start_program()
    if not road.wait(lambda: road.messages() >= 6, 40):
        road.findings.append("the pass did not start sending")
    # Another process takes the write lock in the middle of the pass.
    holder = road.hold_write_lock(12)
    at_lock = road.messages()
    time.sleep(9)
    sent_while_locked = road.messages() - at_lock
    program.kill()
    program.wait()
    holder.wait(30)
    # While the lock was held at most the invoice in flight went out (two messages).
    if sent_while_locked > 2:
        road.findings.append(f"{sent_while_locked} messages sent while no status could be written")
    road.run_until_done(120)
    road.check(max_duplicated=1)


def two_copies(road):
    road.start_server()
    first = road.start_program("first")
    second = road.start_program("second")
    ended = road.wait(lambda: first.poll() is not None or second.poll() is not None, 20)
    refused = first if first.poll() is not None else second
    running = second if refused is first else first
    if not ended or refused.returncode != 1:
        road.findings.append("no copy refused to start with code 1")
    else:
        name = "first" if refused is first else "second"
        err = open(os.path.join(road.work, name + ".err"), encoding="utf-8").read()
        if "já está em execução" not in err:
            road.findings.append(f"the refused copy said {err!r}")
    if not road.wait(lambda: road.pending() == 0, 90):
        road.findings.append(f"still {road.pending()} invoices pending")
    code, _ = road.stop(running)
    if code != 0:
        road.findings.append(f"the running copy ended with code {code}")
    road.check()


def statuses(road):
    return {str(n): str(s) for n, s in road.query("select numord, femail from dadosnotanfe")}


def history(road, like):
    return road.query(f"select numord, historico from historiconfe where historico like '{like}'")


def busy_mailbox(road):
    deferred = sorted(road.invoices)[0]
    customer = road.customer(deferred)
    road.start_server(["--fail-rcpt", f"{customer}|450|4.1.2 domain lookup failed|-1"])
    program = road.start_program()
    others = [n for n in road.invoices if n != deferred]
    if not road.wait(lambda: all(statuses(road)[n] == "2" for n in others), 90):
        road.findings.append(f"other invoices held up behind a deferred mailbox: {statuses(road)}")
    # Another pass or two while the wait of the deferred invoice runs out.
    time.sleep(12)
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    status = statuses(road)[deferred]
    if status != "1":
        road.findings.append(f"the deferred invoice ends with status {status}, 1 (pending) expected")
    counts = road.stored()
    if counts.get((deferred, AUDIT), 0) != 1:
        road.findings.append(f"audit copy of the deferred invoice stored {counts.get((deferred, AUDIT), 0)} times")
    if counts.get((deferred, customer), 0) != 0:
        road.findings.append("the deferred mailbox got a message")
    for numord in others:
        for rcpt in (road.customer(numord), AUDIT):
            if counts.get((numord, rcpt), 0) != 1:
                road.findings.append(f"invoice {numord} stored {counts.get((numord, rcpt), 0)} times for {rcpt}")
    rows = history(road, "Entrega para % adiada pelo servidor de e-mail%")
    if not rows or any(str(n) != deferred or customer not in h for n, h in rows):
        road.findings.append(f"history of the deferral: {rows}")
    # One row when the deferral starts, none for its retries (the log has them).
    if len(rows) != 1:
        road.findings.append(f"{len(rows)} history rows for one deferral, 1 expected: {rows}")
    if f"Numord: {deferred}. Número: {road.invoices[deferred]}. Entrega para {customer} adiada" not in road.email_log():
        road.findings.append("no log line names the deferred invoice and address")
    if history(road, "Falha temporária%"):
        road.findings.append("a deferred mailbox was booked as the server's transient failure")
    # The audit copy went out while the invoice stays pending: told once.
    accepted = [n for n, _ in history(road, f"E-mail entregue para {AUDIT}%") if str(n) == deferred]
    if len(accepted) != 1:
        road.findings.append(f"{len(accepted)} history rows name the accepted audit copy of the pending invoice, 1 expected")


def partial_first_run(road, how):
    """A first run while the audit mailbox defers every message, ended by
    SIGKILL or SIGTERM after some customer copies went out; the server too."""
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    program = road.start_program("first")
    # Customer copies go out; every audit copy is deferred.
    if not road.wait(lambda: road.messages() >= 3, 40):
        road.findings.append(f"only {road.messages()} customer copies went out while the audit mailbox deferred")
    if how == "kill":
        program.kill()
        program.wait()
    else:
        code, _ = road.stop(program)
        if code != 0:
            road.findings.append(f"the program ended with code {code}")
    for p in road.processes:
        if p.poll() is None and p is not program:
            road.stop(p)


def drain(road, program, seconds, after, **check):
    """Waits for nothing pending, stops the program and checks the road."""
    if not road.wait(lambda: road.pending() == 0 or program.poll() is not None, seconds):
        road.findings.append(f"still {road.pending()} invoices pending after {after}")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    road.check(**check)


def run_together(road, folders, programs, pending, what="invoices"):
    """Installations started together: waits until nothing is pending (once
    the first work tick ran) or one of them ends, then stops each."""
    started = time.monotonic()
    if not road.wait(lambda: (pending() == 0 and time.monotonic() - started > 7) or
                     any(p.poll() is not None for p in programs), 150):
        road.findings.append(f"still {pending()} {what} pending after 150 s")
    for folder, program in zip(folders, programs):
        code, _ = road.stop(program)
        if code != 0:
            err = open(os.path.join(folder, "program.err"), encoding="utf-8", errors="replace").read()
            road.findings.append(f"installation {os.path.basename(folder)} ended with code {code}: {err[-300:]!r}")


def selected_once(road):
    """Each invoice taken up for sending by one installation, once."""
    selected = dict(road.query("select numord, count(*) from historiconfe "
                               "where historico = 'Nota selecionada para envio via e-mail com êxito' group by numord"))
    times = {n: selected.get(int(n), selected.get(n, 0)) for n in road.invoices}
    if any(t != 1 for t in times.values()):
        road.findings.append(f"invoices selected for sending other than once: {times}")


def partial_restart(road, how):
    partial_first_run(road, how)
    before = road.messages()
    road.start_server()
    road.run_until_done(90)
    road.check(max_duplicated=1 if how == "kill" else 0)
    if road.messages() - before > 2 * len(road.invoices):
        road.findings.append(f"{road.messages() - before} messages after the restart for {len(road.invoices)} invoices")


def term_at_dot(road, stall, into=0.0, every=False):
    # The first reply to a message's data held `stall` seconds, or every one (a slow server).
    road.start_server(["--data-delay", str(stall)] if every else
                      ["--stall-after-data", "1", "--stall-seconds", str(stall)])
    program = road.start_program("first")
    if not road.wait(lambda: road.messages() >= 1, 40):
        road.findings.append("no message reached the server")
    # The server stores the message and then holds its reply: the SIGTERM
    # falls `into` seconds into that wait (a measurement, not a sync).
    time.sleep(into)
    code, took = road.stop(program)
    print(f"SIGTERM {into:g} s into a {stall:g} s wait for the reply to the data: the program ended {took:.1f} s "
          "after it")
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    first = road.query("select min(numord) from dadosnotanfe")[0][0]
    status = statuses(road)[str(first)]
    reasons = history(road, "%interrompido pelo encerramento do programa%")
    if every:
        # A slow server: only the stop itself is checked, the message out
        # when it came booked uncertain for the stop.
        if status != "6" or not any(str(n) == str(first) for n, _ in reasons):
            road.findings.append(f"invoice {first} status {status}, reasons {reasons}: 6 naming the stop expected")
    elif stall < 4:
        # The reply came within the grace: the invoice is delivered and booked.
        if status != "2":
            road.findings.append(f"invoice {first} ends with status {status} after SIGTERM, 2 expected")
        road.run_until_done(90)
        road.check()
    else:
        if status != "6" or not any(str(n) == str(first) for n, _ in reasons):
            road.findings.append(f"invoice {first} status {status}, reasons {reasons}: 6 naming the stop expected")
        if history(road, "Falha temporária%"):
            road.findings.append("the stop was booked as the server's transient failure")
        road.run_until_done(90)
        road.check(failed_expected=1)


def term_locked(road):
    road.start_server(["--stall-after-data", "1", "--stall-seconds", "2"])
    program = road.start_program("first")
    if not road.wait(lambda: road.messages() >= 1, 40):
        road.findings.append("no message reached the server")
        return
    holder = road.hold_write_lock(40)
    # A generous bound, a guard against a hang only.
    code, _ = road.stop(program, grace=60)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    if "database is locked" not in road.email_log():
        road.findings.append("no write of the invoice met the lock")
    # Its customer copy went out; the audit copy was cut short by the stop.
    first = road.query("select min(numord) from dadosnotanfe")[0][0]
    if statuses(road)[str(first)] != "1":
        road.findings.append(f"invoice {first} ends the first run with status {statuses(road)[str(first)]}, 1 expected")
    holder.wait(60)
    road.run_until_done(90)
    road.check()


def journal_damaged(road, how):
    partial_first_run(road, "term")
    journal = os.path.join(road.work, "ZorvNFeEmail.envios")
    whole = open(journal, "rb").read()
    at = whole.find(b"@example.invalid")
    if at < 0:
        road.findings.append(f"no delivered address in the journal: {whole!r}")
        return
    if how == "garbled":
        # One letter of the first delivered address changed, the length kept.
        garbled = whole[:at - 1] + (b"x" if whole[at - 1:at] != b"x" else b"y") + whole[at:]
    elif how == "emptied":
        garbled = b""
    else:
        # The facts in the unsealed form with CR LF line ends, as an editor
        # leaves them: every address would end in a CR.
        garbled = b"".join(line + b"\r\n" for line in whole.split(b"\n")[1:-2])
    with open(journal, "wb") as f:
        f.write(garbled)
    before = road.messages()
    road.start_server()
    program = road.start_program("second")
    said = "vazio (0 bytes" if how == "emptied" else "danificado"
    if not road.wait(lambda: said in road.email_log() or program.poll() is not None, 30):
        road.findings.append("nothing says the journal is damaged")
    time.sleep(6)  # another work tick with the journal still damaged
    refusals = [line for line in road.email_log().splitlines() if "Registro dos envios" in line]
    if len(refusals) != 1:
        road.findings.append(f"the refused journal is told {len(refusals)} times, once expected: {refusals}")
    if how == "emptied" and not any("danificado" not in line and "versão anterior do programa" in line and
                                    "remova-o" in line for line in refusals):
        # An empty file is what the earlier version left when nothing was
        # pending: the line says so, and what to do, without calling it damaged.
        road.findings.append(f"the empty journal's line does not say what it may be and what to do: {refusals}")
    if program.poll() is not None:
        road.findings.append(f"the program ended with code {program.returncode} over a damaged journal")
        return
    if road.messages() != before:
        road.findings.append(f"{road.messages() - before} messages sent while the journal was damaged")
    if open(journal, "rb").read() != garbled:
        road.findings.append("the damaged journal was written over")
    # Put back whole (a person restores it): the next tick reads it.
    with open(journal, "wb") as f:
        f.write(whole)
    drain(road, program, 60, "the journal was put back")


def pdf_full(road):
    if os.geteuid() != 0:
        road.skipped = "mounting a small file system for the PDF folder needs root"
        return
    pdf = os.path.join(road.work, "pdf")
    os.makedirs(pdf)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", pdf], stderr=subprocess.DEVNULL).returncode:
        road.skipped = "tmpfs could not be mounted"
        return
    road.cleanups.append(lambda: subprocess.run(["umount", "-l", pdf], stderr=subprocess.DEVNULL))
    ini = os.path.join(road.work, "ZorvNFeEmail.ini")
    text = open(ini, encoding="utf-8", newline="").read().replace("PathPdf=\r\n", f"PathPdf={pdf}\r\n")
    with open(ini, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    # Room for two blocks: the folder's probe fits, a DANFE does not.
    info = os.statvfs(pdf)
    filler = os.path.join(pdf, "enchimento")
    with open(filler, "wb") as f:
        f.write(b"\0" * (info.f_bavail * info.f_frsize - 8192))
    road.start_server()
    program = road.start_program()
    if not road.wait(lambda: "DANFE não gerado" in road.email_log() or program.poll() is not None, 30):
        road.findings.append("nothing says the DANFE could not be written")
    time.sleep(6)  # another work tick with the folder still full
    status = statuses(road)
    if any(s != "1" for s in status.values()):
        road.findings.append(f"statuses while the PDF folder was full: {status}")
    if road.messages():
        road.findings.append(f"{road.messages()} messages sent without their DANFE")
    os.remove(filler)
    drain(road, program, 90, "room was made")


def locked_tick(road):
    road.start_server()
    # Held from before the start over the first work tick (5 s after it).
    holder = road.hold_write_lock(12)
    program = road.start_program()
    holder.wait(30)
    if not road.wait(lambda: road.pending() == 0 or program.poll() is not None, 90):
        road.findings.append(f"still {road.pending()} invoices pending")
    if program.poll() is not None:
        road.findings.append(f"the program ended with code {program.returncode} over a busy database")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    road.check(max_duplicated=0)


def removed_db(road):
    road.start_server()
    program = road.start_program()
    if not road.wait(lambda: road.messages() >= 4, 40):
        road.findings.append("the pass did not start sending")
    os.rename(road.db, road.db + ".movido")
    at_removal = road.messages()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        road.findings.append("the program went on after its database file was removed")
    if program.poll() is not None and program.returncode != 1:
        road.findings.append(f"the program ended with code {program.returncode}, 1 expected")
    # The one invoice in flight may still go out.
    if road.messages() - at_removal > 2:
        road.findings.append(f"{road.messages() - at_removal} messages sent after the database file was removed")
    general = os.path.join(road.work, "ZorvNFeEmailGeral.txt")
    text = open(general, encoding="utf-8", errors="replace").read() if os.path.exists(general) else ""
    if "não existe mais" not in text:
        road.findings.append(f"the general log does not say the database is gone: {text[-300:]!r}")


def ends_with_code_1(road, program, seconds, going_on, folder=None):
    """Waits for the program to end with code 1 (else a finding, `going_on`
    when it does not end in time, and SIGTERM); the general log's text."""
    try:
        program.wait(seconds)
    except subprocess.TimeoutExpired:
        road.findings.append(going_on)
        road.stop(program)
    if program.returncode != 1:
        road.findings.append(f"the program ended with code {program.returncode}, 1 expected")
    general = os.path.join(folder or road.work, "ZorvNFeEmailGeral.txt")
    return open(general, encoding="utf-8", errors="replace").read() if os.path.exists(general) else ""


def ends_for_replaced_file(road, program, folder=None):
    """The program, its database file replaced, ends with 1 and says why,
    and only that: it reached the database to the end."""
    text = ends_with_code_1(road, program, 30, "the program went on with the replaced database file", folder)
    if "substituído" not in text:
        road.findings.append(f"the general log does not say the database file was replaced: {text[-300:]!r}")
    if "conectar no banco" in text:
        road.findings.append(f"the general log says the database could not be reached: {text[-300:]!r}")


def replaced_db(road, odbc=False):
    """A restore: the database file replaced by another at the same name
    while the program runs. The running program works on a copy in which
    every invoice is already booked; the file put in its place has them all
    pending. The program must notice at its next tick and end with 1 and the
    reason; started again, it sends the new file's invoices, each once.
    `odbc`: the program reaches the file through a data source over the
    SQLite ODBC driver, which names the file."""
    folder, env = road.work, None
    if odbc:
        driver = road.args.odbc_driver or ""
        if not os.path.exists(driver):
            road.findings.append(f"no SQLite ODBC driver at {driver!r}")
            return
        (folder,), env = installation_folders(road, ("a",), driver)
    restore = road.db + ".restaurado"
    shutil.copyfile(road.db, restore)
    con = sqlite3.connect(road.db)
    con.execute("update dadosnotanfe set femail = 2 where femail in (1, 7, 8)")
    con.commit()
    con.close()
    road.start_server()
    program = road.start_program("first", folder, env)
    time.sleep(8)  # the first work tick (5 s after the start) has opened the old file
    if program.poll() is not None:
        road.findings.append(f"the program ended with code {program.returncode} before the file was replaced")
        return
    os.rename(restore, road.db)
    ends_for_replaced_file(road, program, folder)
    if road.messages():
        road.findings.append(f"{road.messages()} messages sent from the old file, whose invoices were booked")
    drain(road, road.start_program("second", folder, env), 90, "the restart on the restored file")


def replaced_db_pass(road):
    """A restore while the pass works through its queue: a copy of the
    database made before the start (every invoice pending) renamed over the
    file once the first messages are out. The program sends nothing more and
    books nothing into the file it had open, and ends with 1 and the reason;
    started again, it sends the restored file's invoices. Only the invoices
    mailed before the restore (the restored file still has them pending) and
    the one in flight may go twice."""
    restore = road.db + ".restaurado"
    shutil.copyfile(road.db, restore)
    road.start_server()
    program = road.start_program("first")
    if not road.wait(lambda: road.messages() >= 4 or program.poll() is not None, 40):
        road.findings.append("the pass did not start sending")
    os.rename(restore, road.db)
    before = {numord for numord, _ in road.stored()}
    at_restore = road.messages()
    ends_for_replaced_file(road, program)
    if road.messages() - at_restore > 2:
        road.findings.append(f"{road.messages() - at_restore} messages sent after the database file was replaced")
    road.run_until_done(120)
    road.check(duplicates_allowed=before, max_duplicated=1)


READ_ONLY = "attempt to write a readonly database"


def writes_refused(road):
    """The database takes no write any more while the program sends (every
    table refuses, as a database made read-only does), the program reaching
    it through a data source over the SQLite ODBC driver: the program ends
    with code 1 and the reason within a few work ticks instead of running on
    without booking anything. Started again on a database that takes writes,
    it books what went out and sends the rest, no address twice."""
    driver = road.args.odbc_driver or ""
    if not os.path.exists(driver):
        road.findings.append(f"no SQLite ODBC driver at {driver!r}")
        return
    (folder,), env = installation_folders(road, ("a",), driver)
    road.start_server()
    program = road.start_program("first", folder, env)
    if not road.wait(lambda: road.messages() >= 2 or program.poll() is not None, 40):
        road.findings.append("the pass did not start sending")
    con = sqlite3.connect(road.db, timeout=30)
    tables = [name for (name,) in con.execute("select name from sqlite_master where type = 'table'")]
    for table in tables:
        for event in ("INSERT", "UPDATE", "DELETE"):
            con.execute(f"CREATE TRIGGER vrel_ro_{event}_{table} BEFORE {event} ON {table} "
                        f"BEGIN SELECT RAISE(ABORT, '{READ_ONLY}'); END")
    con.commit()
    con.close()
    text = ends_with_code_1(road, program, 60, "the program went on although the database took no write", folder)
    err = open(os.path.join(folder, "first.err"), encoding="utf-8", errors="replace").read()
    for name, said in (("general log", text), ("standard error", err)):
        if "não aceitou nenhuma gravação" not in said or READ_ONLY not in said:
            road.findings.append(f"the {name} does not say the database took no write: {said[-300:]!r}")
    con = sqlite3.connect(road.db, timeout=30)
    for (name,) in con.execute("select name from sqlite_master where type = 'trigger' and name like 'vrel_ro_%'")\
            .fetchall():
        con.execute(f"DROP TRIGGER {name}")
    con.commit()
    con.close()
    drain(road, road.start_program("second", folder, env), 90, "the database took writes again")


def installation_folders(road, names, odbc_driver=None):
    """Folders each with a copy of the program and of the settings file;
    with `odbc_driver`, the settings name a data source over the SQLite ODBC
    driver instead of the file, and the environment the programs need."""
    ini = open(os.path.join(road.work, "ZorvNFeEmail.ini"), encoding="utf-8", newline="").read()
    env = {}
    if odbc_driver:
        odbc = os.path.join(road.work, "odbc")
        os.makedirs(odbc)
        with open(os.path.join(odbc, "odbcinst.ini"), "w") as f:
            f.write(f"[VrelSQLite3]\nDriver={odbc_driver}\n")
        with open(os.path.join(odbc, "odbc.ini"), "w") as f:
            f.write(f"[VrelRoad]\nDriver=VrelSQLite3\nDatabase={road.db}\nTimeout=5000\nNoCreat=1\n"
                    "SyncPragma=NORMAL\n")
        ini = ini.replace("Servidor=sqlite\r\n", "Servidor=VrelRoad\r\n")
        env["ODBCSYSINI"] = odbc
    folders = []
    for name in names:
        folder = os.path.join(road.work, name)
        os.makedirs(folder)
        shutil.copy2(os.path.join(road.work, "ZorvNFeEmail"), folder)
        with open(os.path.join(folder, "ZorvNFeEmail.ini"), "w", encoding="utf-8", newline="") as f:
            f.write(ini)
        folders.append(folder)
    return folders, env


def add_letters_and_alert(road, alert=True):
    """Two registered correction letters (sequences 1 and 2) for every
    invoice, each with its event file (the demo letter's, under the
    invoice's key and the letter's sequence); an outbound invoice stuck
    without a protocol, and the responsible person's address in the
    settings, for the daily alert. Returns {OID: (numord, event file name)}."""
    demo = glob.glob(os.path.join(road.work, "eventos", "*", "110110*01-procEventoNFe.xml"))
    if len(demo) != 1:
        raise RuntimeError(f"the demo correction letter's event file is not where expected: {demo}")
    demo_key = os.path.basename(demo[0])[6:50]
    template = open(demo[0], encoding="utf-8").read()
    letters = {}
    con = sqlite3.connect(road.db)
    rows = con.execute("select d.numord, d.nnf, c.chavedeacessonfe from dadosnotanfe d "
                       "join complementonfsaida c on c.numord = d.numord order by d.numord").fetchall()
    oid = 5000
    for numord, nnf, key in rows:
        key = key.strip()
        for seq in ("01", "02"):
            oid += 1
            name = f"110110{key}{seq}-procEventoNFe.xml"
            folder = os.path.join(road.work, "eventos", "20" + key[2:6])
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(template.replace(demo_key, key))
            con.execute("INSERT INTO CARTACORRECAO (OID, TWNUMORDNFS, CHAVENFE, NOME, CODIGO, PROTOCOLO, "
                        "DATAPROTOCOLO, CORRECAO, EMAIL, RSITUACAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 35914)",
                        (oid, numord, key, f"CC-{oid}", str(int(seq)), f"1352600000{oid}",
                         time.strftime("%Y-%m-%d %H:%M:%S"), "Correcao do endereco do destinatario."))
            letters[oid] = (str(numord), name)
    con.commit()
    if not alert:
        con.close()
        return letters
    con.execute("INSERT INTO nfsaidacad (numord, filial, numnota, modelonf, codclie, numped, tpo) "
                "VALUES (9000, '01', 9000, '55', 0, 0, '2.01')")
    con.execute("INSERT INTO complementonfsaida (numord, numeroprotocolo) VALUES (9000, 0)")
    con.commit()
    con.close()
    ini = os.path.join(road.work, "ZorvNFeEmail.ini")
    with open(ini, "a", encoding="utf-8", newline="") as f:
        f.write(f"UsarioResponsavel={RESPONSIBLE}\r\n")  # the [Email] section is the file's last
    return letters


def check_letters_and_alert(road, letters, taken_up=1, alert=True):
    """Every letter flagged sent, stored once for its customer and once for
    the audit address, taken up `taken_up` times (an installation that
    finishes another's letter takes it up again); one alert for the day; no
    claim left but the day's alert."""
    stored, alerts = road.others_stored()
    flags = dict(road.query("select OID, EMAIL from CARTACORRECAO"))
    sending = dict(road.query("select historico, count(*) from historiconfe "
                              "where historico like 'Enviando e-mail Carta Correção nº: %' group by historico"))
    sent = dict(road.query("select historico, count(*) from historiconfe "
                           "where historico like 'E-mail enviado Carta Correção nº: %' group by historico"))
    for oid, (numord, name) in letters.items():
        if str(flags.get(oid)) != "1":
            road.findings.append(f"letter {oid} ends with EMAIL {flags.get(oid)}")
        for rcpt in (road.customer(numord), AUDIT):
            if stored.get((name, rcpt), 0) != 1:
                road.findings.append(f"letter {oid} ({name}) stored {stored.get((name, rcpt), 0)} times for {rcpt}")
        taken = sum(n for text, n in sending.items() if text.startswith(f"Enviando e-mail Carta Correção nº: CC-{oid}."))
        if taken != taken_up:
            road.findings.append(f"letter {oid} taken up for sending {taken} times, {taken_up} expected")
        if sent.get(f"E-mail enviado Carta Correção nº: CC-{oid}", 0) != 1:
            road.findings.append(f"letter {oid} booked as sent {sent.get(f'E-mail enviado Carta Correção nº: CC-{oid}', 0)} times")
    expected = {(name, rcpt) for oid, (numord, name) in letters.items() for rcpt in (road.customer(numord), AUDIT)}
    for key in set(stored) - expected:
        road.findings.append(f"unexpected letter message {key}: {stored[key]}")
    if alerts != ([RESPONSIBLE] if alert else []):
        road.findings.append(f"stuck-invoice alerts stored for {alerts}, one for {RESPONSIBLE} expected")
    claims = road.query("select chave, instalacao from TRAVAEMAILENVIO")
    if not alert and claims:
        road.findings.append(f"letter claims left: {claims}")
    elif alert and (len(claims) != 1 or not claims[0][0].startswith("ALERTA ")):
        road.findings.append(f"letter and alert claims left: {claims}, the day's alert's only expected")
    print(f"letters: {len(letters)}, stored {sum(stored.values())} letter messages; alerts {len(alerts)}")


def two_installations(road, odbc_driver=None):
    if odbc_driver is not None and not os.path.exists(odbc_driver):
        road.findings.append(f"no SQLite ODBC driver at {odbc_driver!r}")
        return
    road.start_server()
    letters = add_letters_and_alert(road)
    folders, env = installation_folders(road, ("a", "b"), odbc_driver)
    programs = [road.start_program("program", folder, env) for folder in folders]
    run_together(road, folders, programs, lambda: road.pending() + road.query(
        "select count(*) from CARTACORRECAO where EMAIL = 0")[0][0], "invoices and letters")
    road.check()
    selected_once(road)
    sent = [open(os.path.join(folder, "ZorvNFeEmailEmail.txt"), encoding="utf-8", errors="replace").read()
            .count("E-mail enviado com sucesso") if os.path.exists(os.path.join(folder, "ZorvNFeEmailEmail.txt"))
            else 0 for folder in folders]
    print(f"messages accepted per installation: {sent}; stored {road.messages()} for {len(road.invoices)} "
          f"invoices of 2 addresses")
    claims = road.query("select numord, instalacao from TRAVAEMAILNFE")
    if claims:
        road.findings.append(f"claims left after every invoice was booked: {claims}")
    check_letters_and_alert(road, letters)


def faketime_library():
    for path in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                 "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"):
        if os.path.exists(path):
            return path
    return None


def faketime_or_skip(road):
    """libfaketime's library, or None with the scenario skipped."""
    library = faketime_library()
    if library is None:
        road.skipped = "libfaketime (package libfaketime) is not installed"
    return library


def letters_taken_once(road, letters):
    """Each letter stored at most once per address (customer, audit)."""
    stored, _ = road.others_stored()
    for key, n in stored.items():
        if n > 1:
            road.findings.append(f"letter message {key} stored {n} times")
    return stored


def takeover_partial(road):
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    letters = add_letters_and_alert(road)
    folders, env = installation_folders(road, ("a", "b"))
    first = road.start_program("program", folders[0])
    # Every customer copy (invoices and letters) and the day's alert out,
    # every audit copy deferred: each claim records its customer.
    expected = len(road.invoices) + len(letters) + 1
    if not road.wait(lambda: road.messages() >= expected or first.poll() is not None, 60):
        road.findings.append(f"only {road.messages()} of {expected} customer copies went out while the audit "
                             f"mailbox deferred")
    time.sleep(2)
    first.kill()
    first.wait()
    for p in road.processes:
        if p.poll() is None and p is not first:
            road.stop(p)
    claims = road.query("select count(*) from TRAVAEMAILNFE where entregues is not null")[0][0]
    if claims != len(road.invoices):
        road.findings.append(f"{claims} invoice claims record a delivery, {len(road.invoices)} expected")
    road.start_server()
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))

    def pending():
        return road.pending() + road.query("select count(*) from CARTACORRECAO where EMAIL = 0")[0][0]
    if not road.wait(lambda: pending() == 0 or second.poll() is not None, 90):
        road.findings.append(f"still {pending()} invoices and letters pending after the second installation took over")
    code, _ = road.stop(second)
    if code != 0:
        road.findings.append(f"the second installation ended with code {code}")
    road.check(max_duplicated=0)
    check_letters_and_alert(road, letters, taken_up=2)
    # Every take-over told once, naming the installation whose claim it was.
    for numord in road.invoices:
        lines = takeover_lines(road, folders[1], numord)
        if len(lines) != 1 or not any(f"{folders[0]}/ZorvNFeEmail.ini" in line for line in lines):
            road.findings.append(f"the take-over of invoice {numord} told as {lines}")
    rows = history(road, "Reserva de envio da nota assumida da instalação %")
    if sorted(str(n) for n, _ in rows) != sorted(road.invoices):
        road.findings.append(f"history rows of the take-overs: {rows}")
    letter_log = os.path.join(folders[1], "ZorvNFeEmailCartaCorrecao.txt")
    text = open(letter_log, encoding="utf-8", errors="replace").read() if os.path.exists(letter_log) else ""
    told = [line for line in text.splitlines() if "reserva de envio da carta assumida da instalação" in line and
            f"{folders[0]}/ZorvNFeEmail.ini" in line]
    if len(told) != len(letters):
        road.findings.append(f"{len(told)} letter take-overs told, {len(letters)} expected")
    if road.query("select count(*) from TRAVAEMAILNFE")[0][0]:
        road.findings.append(f"invoice claims left: {road.query('select * from TRAVAEMAILNFE')}")


def takeover_lines(road, folder, numord):
    """The e-mail log lines of the installation in `folder` telling that it
    took the invoice's claim over."""
    path = os.path.join(folder, "ZorvNFeEmailEmail.txt")
    text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
    return [line for line in text.splitlines()
            if f"Numord: {numord}. " in line and "Reserva de envio da nota assumida da instalação" in line]


def frozen_holder(road):
    """An installation frozen (SIGSTOP, a frozen machine) while the reply to
    its first message is awaited; a second one (take-over interval 3 s)
    takes that invoice over, sends it and books it 2. The first, resumed
    (SIGCONT), writes no row about the invoice and says once that its claim
    went to another installation. Its customer copy in flight may go twice."""
    road.start_server(["--stall-after-data", "1", "--stall-seconds", "4"])
    folders, env = installation_folders(road, ("a", "b"))
    first = road.start_program("program", folders[0])
    if not road.wait(lambda: road.messages() >= 1 or first.poll() is not None, 40):
        road.findings.append("no message reached the server")
        return
    first.send_signal(signal.SIGSTOP)
    numord = str(road.query("select min(numord) from dadosnotanfe")[0][0])
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    if not road.wait(lambda: road.pending() == 0 or second.poll() is not None, 60):
        road.findings.append(f"still {road.pending()} invoices pending while the first installation was frozen")
    first.send_signal(signal.SIGCONT)
    time.sleep(7)  # the reply read, the rest of its pass and a work tick
    for folder, program in zip(folders, (first, second)):
        code, _ = road.stop(program)
        if code != 0:
            road.findings.append(f"installation {os.path.basename(folder)} ended with code {code}")
    road.check(max_duplicated=1)
    if len(takeover_lines(road, folders[1], numord)) != 1:
        road.findings.append(f"the take-over of invoice {numord} told {len(takeover_lines(road, folders[1], numord))} "
                             "times, once expected")
    rows = [h for n, h in history(road, "E-mail entregue para %") if str(n) == numord]
    if rows:
        road.findings.append(f"rows written by the installation whose claim was taken over: {rows}")
    path = os.path.join(folders[0], "ZorvNFeEmailEmail.txt")
    text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
    told = [line for line in text.splitlines()
            if f"Numord: {numord}. " in line and "passou para outra instalação" in line]
    if len(told) != 1:
        road.findings.append(f"the frozen installation told the loss of its claim {len(told)} times: {told}")


def claims_deleted(road):
    """Claim rows deleted by hand: an installation delivers every invoice to
    its customer while the audit mailbox defers, and is killed; a person
    deletes the invoices' claim rows; another installation, on a healthy
    server, sends the audit copies alone: the history rows name the
    customers who have a copy."""
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    folders, env = installation_folders(road, ("a", "b"))
    first = road.start_program("program", folders[0])
    if not road.wait(lambda: road.messages() >= len(road.invoices) or first.poll() is not None, 60):
        road.findings.append(f"only {road.messages()} of {len(road.invoices)} customer copies went out")
    time.sleep(1)
    first.kill()
    first.wait()
    for p in road.processes:
        if p.poll() is None:
            road.stop(p)
    con = sqlite3.connect(road.db)
    deleted = con.execute("delete from TRAVAEMAILNFE").rowcount
    con.commit()
    con.close()
    if deleted != len(road.invoices):
        road.findings.append(f"{deleted} invoice claims deleted, {len(road.invoices)} expected")
    road.start_server()
    drain(road, road.start_program("program", folders[1], env), 90, "the claims were deleted", max_duplicated=1)


def cloned_installations(road):
    """Two installations that are one to their names, as two cloned machines
    are: the same host name and the same folder path, each program in a
    mount and host-name namespace of its own (unshare) with its folder bound
    over the one path. Each invoice goes out once, and a log says that
    claims under its name were made by another run of the program. The
    reply to the first message is held 20 s, so that the installation that
    did not send it meets its claim however the two are scheduled."""
    unshare = ["unshare", "--user", "--map-root-user", "--mount", "--uts"]
    if shutil.which("unshare") is None or subprocess.run(unshare + ["true"], stdout=subprocess.DEVNULL,
                                                         stderr=subprocess.DEVNULL).returncode != 0:
        road.skipped = "unshare cannot make user, mount and host-name namespaces here"
        return
    road.start_server(["--stall-after-data", "1", "--stall-seconds", "20"])
    folders, env = installation_folders(road, ("a", "b"))
    common = os.path.join(road.work, "clone")
    os.makedirs(common)
    script = ('echo vrel-clone > /proc/sys/kernel/hostname && mount --bind "$1" "$2" && cd "$2" && '
              'exec ./ZorvNFeEmail')
    programs = [road.start_program("program", folder, env, unshare + ["sh", "-c", script, "sh", folder, common])
                for folder in folders]
    run_together(road, folders, programs, road.pending)
    road.check(max_duplicated=0)
    selected_once(road)
    logs = [open(os.path.join(f, "ZorvNFeEmailEmail.txt"), encoding="utf-8", errors="replace").read()
            if os.path.exists(os.path.join(f, "ZorvNFeEmailEmail.txt")) else "" for f in folders]
    if not any("feita por outra execução do programa" in log for log in logs):
        road.findings.append("no log says that a claim under the installation's name was made by another run")
    claims = road.query("select numord, instalacao from TRAVAEMAILNFE")
    if claims:
        road.findings.append(f"claims left after every invoice was booked: {claims}")


def skewed_clocks(road):
    library = faketime_or_skip(road)
    if library is None:
        return
    road.start_server()
    folders, env = installation_folders(road, ("a", "b"))
    ahead = dict(env, LD_PRELOAD=library, FAKETIME="+11m")
    programs = [road.start_program("program", folders[0], env), road.start_program("program", folders[1], ahead)]
    run_together(road, folders, programs, road.pending)
    road.check(max_duplicated=0)
    selected_once(road)
    # libfaketime in effect: a process started as the second installation was
    # reads a clock 11 minutes ahead, and the log lines that installation wrote
    # (none when the first one took every invoice) are stamped ahead as well.
    probe = subprocess.run([sys.executable, "-c", "import time; print(time.time())"], capture_output=True,
                           text=True, timeout=30, env=dict(os.environ, **ahead))
    try:
        probe_ahead = float(probe.stdout.strip()) > time.time() + 540
    except ValueError:
        probe_ahead = False
    if not probe_ahead:
        road.findings.append(f"a process under the second installation's clock is not ahead: {probe.stdout!r}")
    stamps = []
    for path in glob.glob(os.path.join(folders[1], "*.txt")):
        stamps += re.findall(r"\[(\d\d/\d\d/\d\d\d\d \d\d:\d\d:\d\d)",
                             open(path, encoding="utf-8", errors="replace").read())
    if stamps and not any(time.mktime(time.strptime(t, "%d/%m/%Y %H:%M:%S")) > time.time() + 540 for t in stamps):
        road.findings.append(f"the second installation's log lines are not stamped ahead: {stamps[:3]}")


def letter_deferred(road):
    letters = add_letters_and_alert(road)
    deferred = sorted(road.invoices)[0]
    customer = road.customer(deferred)
    road.start_server(["--fail-rcpt", f"{customer}|450|4.1.2 domain lookup failed|-1"])
    program = road.start_program()
    others = [n for n in road.invoices if n != deferred]
    other_letters = [oid for oid, (numord, _) in letters.items() if numord != deferred]

    def flags():
        return {int(o): str(e) for o, e in road.query("select OID, EMAIL from CARTACORRECAO")}
    # The first tick runs 5 s after the start; one pass sends everything else.
    if not road.wait(lambda: all(statuses(road)[n] == "2" for n in others) and
                     all(flags()[o] == "1" for o in other_letters), 30):
        road.findings.append(f"held up behind a deferred mailbox: invoices {statuses(road)}, letters {flags()}")
    time.sleep(16)  # the deferred letters' own waits (10 s) run out and they are tried again
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    stored = letters_taken_once(road, letters)
    for oid, (numord, name) in letters.items():
        flag = flags()[oid]
        if numord == deferred:
            if flag != "0":
                road.findings.append(f"letter {oid} of the deferred customer ends with EMAIL {flag}, 0 expected")
            if stored.get((name, customer), 0) != 0:
                road.findings.append(f"the deferred mailbox got letter {oid}")
            if stored.get((name, AUDIT), 0) != 1:
                road.findings.append(f"audit copy of letter {oid} stored {stored.get((name, AUDIT), 0)} times")
        elif stored.get((name, road.customer(numord)), 0) != 1 or stored.get((name, AUDIT), 0) != 1:
            road.findings.append(f"letter {oid} stored {stored.get((name, road.customer(numord)), 0)} and "
                                 f"{stored.get((name, AUDIT), 0)} times")
    rows = [h for n, h in history(road, "Entrega para % adiada pelo servidor de e-mail; a carta continua pendente%")
            if str(n) == deferred]
    deferred_letters = [oid for oid, (numord, _) in letters.items() if numord == deferred]
    if not rows:
        road.findings.append("no history row tells of the deferred letter")
    if history(road, "Falha temporária%"):
        road.findings.append("a deferred mailbox was booked as the server's transient failure")
    letter_log = os.path.join(road.work, "ZorvNFeEmailCartaCorrecao.txt")
    text = open(letter_log, encoding="utf-8", errors="replace").read() if os.path.exists(letter_log) else ""
    tries = text.count(f"Envio para {customer}: Entrega adiada pelo servidor de e-mail")
    if tries == 0:
        road.findings.append(f"no letters' log line names the deferred address: {text[-400:]!r}")
    # Every try is in the log; the history has one row when the deferral
    # starts (and one when it ends), not two rows at every try.
    if tries < 2 * len(deferred_letters):
        road.findings.append(f"the deferred letters were tried {tries} times in all, each at least twice expected")
    if len(rows) != len(deferred_letters):
        road.findings.append(f"{len(rows)} history rows of a deferral for {len(deferred_letters)} deferred letters: "
                             f"{rows}")
    sending = [h for n, h in history(road, "Enviando e-mail Carta Correção nº: %") if str(n) == deferred]
    if len(sending) != len(deferred_letters):
        road.findings.append(f"{len(sending)} rows taking up {len(deferred_letters)} deferred letters: {sending}")


def letter_partial(road):
    letters = add_letters_and_alert(road, alert=False)
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    program = road.start_program("first")
    expected = len(road.invoices) + len(letters)
    # Every customer copy out and every letter's audit copy deferred.
    deferred = lambda: history(road, f"Entrega para {AUDIT} adiada pelo servidor de e-mail; a carta continua%")
    if not road.wait(lambda: (road.messages() >= expected and len(deferred()) >= len(letters)) or
                     program.poll() is not None, 60):
        road.findings.append(f"only {road.messages()} of {expected} customer copies went out and "
                             f"{len(deferred())} letters' audit copies deferred")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    for p in road.processes:
        if p.poll() is None:
            road.stop(p)
    road.start_server()
    program = road.start_program("second")
    if not road.wait(lambda: (road.pending() == 0 and
                              road.query("select count(*) from CARTACORRECAO where EMAIL = 0")[0][0] == 0)
                     or program.poll() is not None, 90):
        road.findings.append("invoices or letters still pending after the restart")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    road.check(max_duplicated=0)
    # The restart only retries the deferred audit copies: no letter is taken
    # up again, and the end of each deferral is told once.
    check_letters_and_alert(road, letters, taken_up=1, alert=False)
    ended = history(road, f"E-mail da Carta Correção nº: CC-% entregue para {AUDIT} após adiamento pelo servidor "
                          f"de e-mail.")
    if len(ended) != len(letters):
        road.findings.append(f"{len(ended)} history rows end the deferral of {len(letters)} letters' audit copies")


def journal_unwritable(road, claims=True):
    if not claims:
        con = sqlite3.connect(road.db)
        con.executescript("drop table TRAVAEMAILNFE; drop table TRAVAEMAILENVIO;")
        con.close()
    # The first message's reply takes 4 s: time to take the journal's place.
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1", "--stall-after-data", "1",
                       "--stall-seconds", "4"])
    journal = os.path.join(road.work, "ZorvNFeEmail.envios")
    program = road.start_program("first")
    if not road.wait(lambda: road.messages() >= 1 or program.poll() is not None, 40):
        road.findings.append("no message reached the server")
        return
    if not os.path.isfile(journal):
        road.findings.append("no journal written before the first send")
        return
    earlier = open(journal, "rb").read()
    os.remove(journal)
    os.mkdir(journal)
    if not road.wait(lambda: "Registro dos envios não gravado" in road.email_log() or program.poll() is not None, 20):
        road.findings.append("nothing says the journal could not be written")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    for p in road.processes:
        if p.poll() is None:
            road.stop(p)
    first = sorted(road.invoices)[0]
    rows = history(road, "E-mail entregue para %; a nota continua pendente%")
    if not any(str(n) == first for n, _ in rows):
        road.findings.append(f"no history row tells of the accepted copy: {rows}")
    # The folder is writable again: the journal as it was before the copy went out.
    os.rmdir(journal)
    with open(journal, "wb") as f:
        f.write(earlier)
    road.start_server()
    road.run_until_done(90)
    road.check(max_duplicated=0)


CLOCK_PUT_RIGHT = "O relógio do computador voltou atrás"


def set_clock(clock, offset):
    """libfaketime's clock file: the program's clock `offset` from the true one."""
    with open(clock, "w") as f:
        f.write(offset + "\n")


def faked_clock(road, library, offset):
    """The clock file, set to `offset`, and the environment under which the
    program reads it (at most a second late); the monotonic clock stays
    true: the program's timers run on it."""
    clock = os.path.join(road.work, "relogio.rc")
    set_clock(clock, offset)
    return clock, {"LD_PRELOAD": library, "FAKETIME_TIMESTAMP_FILE": clock, "FAKETIME_CACHE_DURATION": "1",
                   "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def clock_put_right(road, live):
    """The machine's clock 30 days ahead while the customer of the first
    invoice defers and the server refuses every message for now: the
    invoice's waits and windows are computed 30 days ahead. The clock is put
    right (`live`: under the running program, through libfaketime's clock
    file; else between two runs over the same journal and database) and
    the server takes messages again: everything but the deferring address
    goes out at once, the deferral is neither given up nor held for 30
    days, and the log tells the correction once."""
    library = faketime_or_skip(road)
    if library is None:
        return
    first = sorted(road.invoices)[0]
    customer = road.customer(first)
    defer = ["--fail-rcpt", f"{customer}|450|4.1.2 domain lookup failed|-1"]
    server = road.start_server(defer + ["--fail-data", "451|try again later|-1"])
    clock, ahead = faked_clock(road, library, "+30d")
    program = road.start_program("first", env_extra=ahead)
    if not road.wait(lambda: "Falha temporária do servidor de e-mail" in road.email_log() or
                     program.poll() is not None, 40):
        road.findings.append("no transient failure of the server logged with the clock ahead")
        return
    road.stop(server)
    if not live:
        code, _ = road.stop(program)
        if code != 0:
            road.findings.append(f"the first run ended with code {code}")
        journal = open(os.path.join(road.work, "ZorvNFeEmail.envios"), encoding="utf-8").read()
        waits = [float(line.split("\t")[-1]) for line in journal.splitlines() if line.startswith("servidor\t")]
        # Day numbers since 30/12/1899, local time.
        today = (time.time() - time.timezone) / 86400 + 25569
        if not waits or waits[0] < today + 29:
            road.findings.append(f"the journal holds no wait 30 days ahead: {journal!r}")
        program = road.start_program("second")
    else:
        set_clock(clock, "+0")
    road.start_server(defer)
    others = [n for n in road.invoices if n != first]
    if not road.wait(lambda: all(statuses(road)[n] == "2" for n in others) and
                     road.stored().get((first, AUDIT), 0) == 1, 40):
        road.findings.append(f"after the clock was put right, statuses {statuses(road)}")
    time.sleep(6)  # another pass
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    told = road.email_log().count(CLOCK_PUT_RIGHT)
    if told != 1:
        road.findings.append(f"the clock's correction told {told} times in the e-mail log, once expected")
    if statuses(road)[first] != "1":
        road.findings.append(f"invoice {first} ends with status {statuses(road)[first]}, 1 (still deferred) expected")
    if history(road, "%há mais de%"):
        road.findings.append(f"given up after the clock was put right: {history(road, '%há mais de%')}")
    counts = road.stored()
    for numord in others:
        for rcpt in (road.customer(numord), AUDIT):
            if counts.get((numord, rcpt), 0) != 1:
                road.findings.append(f"invoice {numord} stored {counts.get((numord, rcpt), 0)} times for {rcpt}")
    if counts.get((first, customer), 0):
        road.findings.append("the deferring mailbox got a message")


def set_status(road, numords, status):
    """The business system sets the invoices' e-mail status."""
    con = sqlite3.connect(road.db, timeout=30)
    con.executemany("update dadosnotanfe set femail = ? where numord = ?", [(status, n) for n in numords])
    con.commit()
    con.close()


def take_back(road, numord):
    """The business system takes the pending invoice back (status 0): the
    program's journal lets it go at its next pass."""
    set_status(road, [numord], 0)
    journal = os.path.join(road.work, "ZorvNFeEmail.envios")
    mentions = lambda: [line for line in open(journal, encoding="utf-8").read().splitlines()
                        if f"NF {numord}" in line or line.startswith(f"entregue\t{numord}\t")]
    if not road.wait(lambda: not mentions(), 20):
        road.findings.append(f"the journal keeps the invoice taken back: {mentions()}")


def clock_jump_ahead(road, restart):
    """The first invoice's customer defers (450) the invoice and both its
    correction letters while the machine's clock is set 30 days ahead for a
    while (libfaketime's clock file; the monotonic clock left true) and put
    right. `restart`: the program is stopped before the jump and started
    again under it, over the same journal. No time that did not pass gives
    the invoice or its letters up: they stay pending, told by no "há mais
    de" row, and go out once the mailbox takes mail, each copy once."""
    library = faketime_or_skip(road)
    if library is None:
        return
    letters = add_letters_and_alert(road, alert=False)
    first = sorted(road.invoices)[0]
    customer = road.customer(first)
    server = road.start_server(["--fail-rcpt", f"{customer}|450|4.1.2 domain lookup failed|-1"])
    clock, faked = faked_clock(road, library, "+0")
    program = road.start_program("first", env_extra=faked)
    letter_log = os.path.join(road.work, "ZorvNFeEmailCartaCorrecao.txt")
    deferred_letters = [oid for oid, (numord, _) in letters.items() if numord == first]

    def tries():
        """The deferral's tries so far: the invoice's and its letters'."""
        letters_text = open(letter_log, encoding="utf-8", errors="replace").read() \
            if os.path.exists(letter_log) else ""
        return (road.email_log().count(f"Entrega para {customer} adiada"),
                letters_text.count(f"Envio para {customer}: Entrega adiada"))

    def flags():
        return {int(o): str(e) for o, e in road.query("select OID, EMAIL from CARTACORRECAO")}

    def given_up():
        return statuses(road)[first] != "1" or any(flags()[oid] != "0" for oid in deferred_letters)
    others = [n for n in road.invoices if n != first]
    if not road.wait(lambda: all(statuses(road)[n] == "2" for n in others) and tries()[0] >= 1 and
                     tries()[1] >= len(deferred_letters) and
                     all(e == "1" for oid, e in flags().items() if oid not in deferred_letters), 40):
        road.findings.append(f"no deferral while the others went: {statuses(road)}, {flags()}, tries {tries()}")
        return
    if restart:
        code, _ = road.stop(program)
        if code != 0:
            road.findings.append(f"the first run ended with code {code}")
    set_clock(clock, "+30d")
    if restart:
        program = road.start_program("second", env_extra=faked)
    before = tries()
    # Each deferred item is tried again under the clock ahead (its wait is 10 s).
    if not road.wait(lambda: given_up() or (tries()[0] > before[0] and
                                             tries()[1] >= before[1] + len(deferred_letters)), 40):
        road.findings.append(f"the deferred invoice and letters were not tried with the clock ahead: {tries()}")
    set_clock(clock, "+0")
    road.stop(server)
    road.start_server()
    if not road.wait(lambda: road.pending() == 0 and all(e != "0" for e in flags().values()), 60):
        road.findings.append(f"the deferred invoice and letters still pending once the mailbox took mail: "
                             f"{statuses(road)[first]}, {flags()}")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    if history(road, "%há mais de%"):
        road.findings.append(f"given up for a clock that was wrong: {history(road, '%há mais de%')}")
    road.check(max_duplicated=0)
    check_letters_and_alert(road, letters, alert=False)


def resend_partial(road):
    """Every invoice delivered to its customer while the audit mailbox
    greylists, its history telling the copy of a sending left pending; one
    of them is taken back by the business system (status 0) then, and the
    others go to the audit address once it takes mail (booked 2). The
    business system asks for three of those again (status 1), and for the
    one taken back: each resend is a new request and reaches every address,
    the customer included."""
    server = road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    program = road.start_program()
    invoices = sorted(road.invoices)
    taken_back, resent = invoices[0], invoices[1:4]
    pending_rows = lambda: {str(n) for n, _ in history(road, "E-mail entregue para %; a nota continua pendente%")}
    if not road.wait(lambda: pending_rows() >= set(invoices) or program.poll() is not None, 60):
        road.findings.append(f"not every invoice was delivered to its customer alone: {sorted(pending_rows())}")
        return
    take_back(road, taken_back)
    road.stop(server)
    road.start_server()
    if not road.wait(lambda: all(statuses(road)[n] == "2" for n in invoices[1:]), 60):
        road.findings.append(f"the audit copies did not go once the mailbox took mail: {statuses(road)}")
    asked = [taken_back] + resent
    set_status(road, asked, 1)
    drain(road, program, 60, "the resends were asked for", duplicates_allowed=asked)
    counts = road.stored()
    for numord in invoices:
        expected = {road.customer(numord): 2 if numord in asked else 1,
                    AUDIT: 2 if numord in resent else 1}
        for rcpt, n in expected.items():
            if counts.get((numord, rcpt), 0) != n:
                road.findings.append(f"invoice {numord} stored {counts.get((numord, rcpt), 0)} times for {rcpt}, "
                                     f"{n} expected")


def deferral_left_queue(road):
    """The first invoice's customer defers; the business system takes the
    invoice back (status 0) and asks for it again a day later, when the
    mailbox still defers: its deferral starts afresh, it is not given up
    at its first try by a window the invoice left behind."""
    library = faketime_or_skip(road)
    if library is None:
        return
    first = sorted(road.invoices)[0]
    customer = road.customer(first)
    road.start_server(["--fail-rcpt", f"{customer}|450|4.1.2 domain lookup failed|-1"])
    program = road.start_program("first")
    others = [n for n in road.invoices if n != first]
    deferrals = lambda: [h for n, h in history(road, f"Entrega para {customer} adiada%") if str(n) == first]
    if not road.wait(lambda: all(statuses(road)[n] == "2" for n in others) and deferrals(), 40):
        road.findings.append(f"no deferral of {customer} while the others went: {statuses(road)}")
    take_back(road, first)
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    set_status(road, [first], 1)
    program = road.start_program("second", env_extra={"LD_PRELOAD": library, "FAKETIME": "+25h"})
    if not road.wait(lambda: len(deferrals()) >= 2 or statuses(road)[first] != "1", 40):
        road.findings.append(f"the resent invoice was not tried: {deferrals()}")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    if statuses(road)[first] != "1":
        road.findings.append(f"the resent invoice ends with status {statuses(road)[first]}, 1 (deferred afresh) "
                             f"expected: {history(road, '%há mais de%')}")
    if len(deferrals()) != 2 or not all("a nota continua pendente" in h for h in deferrals()):
        road.findings.append(f"the resend's deferral does not start afresh: {deferrals()}")


def letter_journal_first(road):
    """A letter's customer copy is on disk before its audit copy is tried:
    killed (SIGKILL) while the audit copy's RCPT TO is unanswered, the
    program started again sends that letter's audit copy only. No claim
    tables, so the journal is the letters' only record; the invoices were
    mailed earlier."""
    con = sqlite3.connect(road.db)
    con.executescript("drop table TRAVAEMAILNFE; drop table TRAVAEMAILENVIO; update dadosnotanfe set femail = 2;")
    con.close()
    letters = add_letters_and_alert(road, alert=False)
    road.start_server(["--stall-rcpt", f"{AUDIT}|60"])
    program = road.start_program("first")
    commands = os.path.join(road.mail, "commands.log")
    if not road.wait(lambda: os.path.exists(commands) and f"RCPT TO:<{AUDIT}>" in open(commands).read(), 40):
        road.findings.append("no letter's audit copy was tried")
    program.kill()
    program.wait()
    for p in road.processes:
        if p.poll() is None:
            road.stop(p)
    if road.messages() != 1:
        road.findings.append(f"{road.messages()} messages stored before the kill, the first customer copy expected")
    road.start_server()
    program = road.start_program("second")
    flags = lambda: {int(o): str(e) for o, e in road.query("select OID, EMAIL from CARTACORRECAO")}
    if not road.wait(lambda: all(f == "1" for f in flags().values()) or program.poll() is not None, 60):
        road.findings.append(f"letters still pending after the restart: {flags()}")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code}")
    stored = letters_taken_once(road, letters)
    for oid, (numord, name) in letters.items():
        for rcpt in (road.customer(numord), AUDIT):
            if stored.get((name, rcpt), 0) != 1:
                road.findings.append(f"letter {oid} stored {stored.get((name, rcpt), 0)} times for {rcpt}")



# ---- claims held, starts proven ended ------------------------------------

def stop_at_journal(road, text, mark):
    """The environment that makes the program stop itself (SIGSTOP) right
    after it writes a delivery journal holding `text`, the first time, and
    write `mark` then (tests/app_qt/preload/stop_at.c); None, with the
    scenario skipped, without that library."""
    shim = road.args.stop_shim
    if not shim or not os.path.exists(shim):
        road.skipped = "the library that stops the program at a journal write was not given (--stop-shim)"
        return None
    return {"LD_PRELOAD": os.path.abspath(shim), "VREL_STOP_RENAME_SUFFIX": ".envios", "VREL_STOP_RENAME_TEXT": text,
            "VREL_STOP_RENAME_MARK": mark}


def is_stopped(pid):
    """Whether the process is stopped (SIGSTOP)."""
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2:].startswith("T")


def log_text(folder, name="ZorvNFeEmailEmail.txt"):
    path = os.path.join(folder, name)
    return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""


def lost_lines(text, numord):
    """The log lines saying the claim of the invoice (its letters too) went
    to another installation."""
    return [line for line in text.splitlines() if f"Numord: {numord}. " in line and "passou para outra instalação" in line]


def frozen_in_journal(road, folders, env, text, claims):
    """Starts the first installation so that it stops itself in the journal
    write that first holds `text`, one customer copy out and recorded in one
    claim of the `claims` table; the process and that claim's key once it
    is stopped, else (None, None)."""
    mark = os.path.join(road.work, "frozen")
    preload = stop_at_journal(road, text, mark)
    if preload is None:
        return None, None
    first = road.start_program("program", folders[0], dict(env, **preload))
    if not road.wait(lambda: (os.path.exists(mark) and is_stopped(first.pid)) or first.poll() is not None, 60):
        road.findings.append("the first installation never stopped at its journal write")
        return None, None
    if first.poll() is not None:
        road.findings.append(f"the first installation ended with code {first.returncode} before its journal write")
        return None, None
    rows = road.query(f"select * from {claims} where entregues is not null")
    if len(rows) != 1 or road.messages() != 1:
        road.findings.append(f"frozen with claims {rows} and {road.messages()} messages stored, one customer copy "
                             "expected")
        return None, None
    return first, rows[0][0]


def resumed_and_stopped(road, folders, first, second, settled):
    """Resumes the frozen first installation, waits until `settled` says it
    acted on what it found (bounded), and stops both."""
    first.send_signal(signal.SIGCONT)
    if not road.wait(lambda: settled() or first.poll() is not None, 60):
        road.findings.append("the resumed installation neither said its claim was lost nor sent anything")
    for folder, program in zip(folders, (first, second)):
        code, _ = road.stop(program)
        if code != 0:
            road.findings.append(f"installation {os.path.basename(folder)} ended with code {code}")


def frozen_journal(road):
    """An installation stops (SIGSTOP) in its journal write right after its
    first invoice's customer copy was accepted and recorded, before the
    audit copy is tried: no copy is in flight. A second installation
    (take-over interval 3 s) takes the invoice over, sends the audit copy
    alone and books it 2, removing the claim. The first, resumed, must find
    its claim gone: no audit copy again, no row about the invoice, the loss
    said once."""
    road.start_server()
    folders, env = installation_folders(road, ("a", "b"))
    first, key = frozen_in_journal(road, folders, env, "entregue\t", "TRAVAEMAILNFE")
    if first is None:
        return
    numord = str(key)
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    if not road.wait(lambda: road.pending() == 0 or second.poll() is not None, 90):
        road.findings.append(f"still {road.pending()} invoices pending while the first installation was frozen")
    before = road.query(f"select count(*) from historiconfe where numord = '{numord}'")[0][0]
    resumed_and_stopped(road, folders, first, second,
                        lambda: lost_lines(log_text(folders[0]), numord) or
                        road.stored().get((numord, AUDIT), 0) > 1)
    road.check(max_duplicated=0)
    after = road.query(f"select historico from historiconfe where numord = '{numord}' order by rowid")[before:]
    if after:
        road.findings.append(f"rows written about invoice {numord} after the other installation booked it: {after}")
    told = lost_lines(log_text(folders[0]), numord)
    if len(told) != 1:
        road.findings.append(f"the resumed installation told the loss of its claim {len(told)} times: {told}")


def letters_only(road):
    """Every invoice booked as sent, and two correction letters for each
    (no alert): a road of letters alone. Returns the letters as
    add_letters_and_alert does."""
    con = sqlite3.connect(road.db)
    con.executescript("update dadosnotanfe set femail = 2;")
    con.close()
    return add_letters_and_alert(road, alert=False)


def letter_frozen_journal(road):
    """The same for a correction letter: the holder stops in its journal
    write after the letter's customer copy; another installation takes the
    letter over, sends the audit copy and flags it; the first, resumed,
    sends nothing more of it, writes no second "E-mail enviado Carta
    Correção nº" row and says the loss once."""
    letters = letters_only(road)
    road.start_server()
    folders, env = installation_folders(road, ("a", "b"))
    first, key = frozen_in_journal(road, folders, env, "entregue\tCC ", "TRAVAEMAILENVIO")
    if first is None:
        return
    oid = int(key.split()[1])
    numord, name = letters[oid]

    def unsent():
        return road.query("select count(*) from CARTACORRECAO where EMAIL = 0")[0][0]
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    if not road.wait(lambda: unsent() == 0 or second.poll() is not None, 90):
        road.findings.append(f"still {unsent()} letters unsent while the first installation was frozen")
    resumed_and_stopped(road, folders, first, second,
                        lambda: lost_lines(log_text(folders[0], "ZorvNFeEmailCartaCorrecao.txt"), numord) or
                        road.others_stored()[0].get((name, AUDIT), 0) > 1)
    stored, _ = road.others_stored()
    for other, (n, other_name) in letters.items():
        for rcpt in (road.customer(n), AUDIT):
            if stored.get((other_name, rcpt), 0) != 1:
                road.findings.append(f"letter {other} stored {stored.get((other_name, rcpt), 0)} times for {rcpt}")
    sent = road.query(f"select count(*) from historiconfe where historico = 'E-mail enviado Carta Correção nº: CC-{oid}'")
    if sent[0][0] != 1:
        road.findings.append(f"letter {oid} booked as sent {sent[0][0]} times")
    flags = road.query("select count(*) from CARTACORRECAO where EMAIL <> 1")[0][0]
    if flags:
        road.findings.append(f"{flags} letters not flagged 1")
    told = lost_lines(log_text(folders[0], "ZorvNFeEmailCartaCorrecao.txt"), numord)
    if len(told) != 1:
        road.findings.append(f"the resumed installation told the loss of the letter's claim {len(told)} times: {told}")


OTHER_HOLDER = "outra-maquina:/opt/outra/ZorvNFeEmail.ini#0123456789abcdef"


def claim_lost_at_record(road):
    """The claim of the first invoice goes to another installation at the
    very moment its holder records the customer copy in it (a trigger hands
    the row over and drops the holder's update). The holder says once that
    its claim went elsewhere, writes nothing more, and once the other
    installation's claim is seen idle (3 s) takes it over and sends the
    audit copy alone."""
    con = sqlite3.connect(road.db)
    con.executescript(f"""
        create table vrel_passou (n integer);
        create trigger vrel_passa_reserva before update of entregues on TRAVAEMAILNFE
        when new.entregues is not null and not exists (select 1 from vrel_passou)
        begin
            insert into vrel_passou values (old.numord);
            update TRAVAEMAILNFE set instalacao = '{OTHER_HOLDER}', contador = contador + 1
             where numord = old.numord;
            select raise(ignore);
        end;""")
    con.close()
    road.start_server()
    program = road.start_program(env_extra={"VREL_CLAIM_TAKEOVER_SECONDS": "3"})
    drain(road, program, 90, "the claim went to another installation", max_duplicated=0)
    handed = road.query("select n from vrel_passou")
    if len(handed) != 1:
        road.findings.append(f"the claim was handed over {len(handed)} times, once expected")
        return
    numord = str(handed[0][0])
    told = lost_lines(road.email_log(), numord)
    if len(told) != 1:
        road.findings.append(f"the loss of the claim of invoice {numord} told {len(told)} times: {told}")


def copy_running_folder(road, source, target):
    """A copy of the installation's folder taken while its program runs (an
    image of the machine), lock file and journal included."""
    shutil.copytree(source, target, symlinks=True)
    for name in ("program.out", "program.err"):
        if os.path.exists(os.path.join(target, name)):
            os.remove(os.path.join(target, name))


def clone_running(road):
    """A machine whose image was copied while the program ran, started
    beside the original: one host name and one folder path (namespaces of
    their own), the clone on another boot (a boot id of its own). The
    clone's lock file names the original's start, which still runs: none of
    its claims may be taken back at once. The original is awaiting the
    reply to its first message when the clone starts."""
    unshare = ["unshare", "--user", "--map-root-user", "--mount", "--uts"]
    boot = "/proc/sys/kernel/random/boot_id"
    if shutil.which("unshare") is None or subprocess.run(
            unshare + ["sh", "-c", f"echo x > /tmp/vrel-boot-$$ && mount --bind /tmp/vrel-boot-$$ {boot}; "
                       "r=$?; rm -f /tmp/vrel-boot-$$; exit $r"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        road.skipped = "unshare cannot make user, mount and host-name namespaces, or bind a file over the boot id"
        return
    road.start_server(["--stall-after-data", "1", "--stall-seconds", "20"])
    folders, env = installation_folders(road, ("a",))
    original = folders[0]
    clone = os.path.join(road.work, "b")
    common = os.path.join(road.work, "clone")
    os.makedirs(common)
    script = ('echo vrel-clone > /proc/sys/kernel/hostname && mount --bind "$1" "$2" && '
              'if [ -n "$3" ]; then echo "$3" > "$1/boot_id" && mount --bind "$1/boot_id" ' + boot + '; fi && '
              'cd "$2" && exec ./ZorvNFeEmail')
    first = road.start_program("program", original, env, unshare + ["sh", "-c", script, "sh", original, common, ""])
    if not road.wait(lambda: road.messages() >= 1 or first.poll() is not None, 40):
        road.findings.append("the original sent nothing")
        return
    copy_running_folder(road, original, clone)
    second = road.start_program("program", clone, env, unshare + ["sh", "-c", script, "sh", clone, common,
                                                                   "00000000-0000-4000-8000-00000000c10e"])
    run_together(road, [original, clone], [first, second], road.pending)
    road.check(max_duplicated=0)
    selected_once(road)


def rewrite_like_an_editor(path):
    """Saves the file as editors do: a new file with the same bytes renamed
    over the name."""
    content = open(path, "rb").read()
    with open(path + ".vrel-edit", "wb") as f:
        f.write(content)
    os.replace(path + ".vrel-edit", path)


def awaiting_first_reply(road, seconds):
    """The program started ("first") on a server that holds the reply to the
    first message back for `seconds`: the program once that message is
    stored and its reply awaited, else None."""
    road.start_server(["--stall-after-data", "1", "--stall-seconds", str(seconds)])
    first = road.start_program("first")
    if not road.wait(lambda: road.messages() >= 1 or first.poll() is not None, 40):
        road.findings.append("the program sent nothing")
        return None
    return first


def lock_edited(road):
    """The lock file saved by an editor (a new file renamed over it) while
    the program awaits the reply to its first message, and a second copy
    started in the same folder: it finds the running start named in the
    file and ends with 1; the first locks the file again at its next tick
    and goes on, and a third copy is refused by the lock itself."""
    first = awaiting_first_reply(road, 15)
    if first is None:
        return
    rewrite_like_an_editor(os.path.join(road.work, "ZorvNFeEmail.ini.lock"))
    second = road.start_program("second")
    if not road.wait(lambda: second.poll() is not None, 30):
        road.findings.append("a second copy runs beside the first in the same folder")
    elif second.returncode != 1:
        road.findings.append(f"the second copy ended with code {second.returncode}, 1 expected")
    err = open(os.path.join(road.work, "second.err"), encoding="utf-8", errors="replace").read()
    if second.poll() is not None and "já está em execução" not in err:
        road.findings.append(f"the second copy said {err!r}")
    if not road.wait(lambda: road.pending() == 0 or first.poll() is not None, 90):
        road.findings.append(f"still {road.pending()} invoices pending")
    if first.poll() is not None:
        road.findings.append(f"the first copy ended with code {first.returncode}")
    elif not road.wait(lambda: "esta cópia o travou de novo" in log_text(road.work, "ZorvNFeEmailGeral.txt"), 30):
        road.findings.append("the first copy did not lock the lock file again")
    else:
        third = road.start_program("third")
        if not road.wait(lambda: third.poll() is not None, 30) or third.returncode != 1:
            road.findings.append("a third copy was not refused while the first runs")
    for p in (first, second):
        code, _ = road.stop(p)
        if p is first and code != 0:
            road.findings.append(f"the first copy ended with code {code}")
    road.check(max_duplicated=0)


def lock_deleted(road):
    """The lock file deleted while the program awaits the reply to its first
    message, and a second copy started in the same folder (it makes a new
    lock file): the first notices at its next tick that the file it locked
    is no longer the folder's lock, says so and ends with 1; the second
    sends the rest. No address gets a second copy."""
    first = awaiting_first_reply(road, 8)
    if first is None:
        return
    os.remove(os.path.join(road.work, "ZorvNFeEmail.ini.lock"))
    second = road.start_program("second")
    if not road.wait(lambda: first.poll() is not None or second.poll() is not None, 60):
        road.findings.append("two copies kept running side by side in one folder")
    elif first.poll() is None:
        road.findings.append(f"the second copy ended (code {second.returncode}) and the first goes on")
    else:
        err = open(os.path.join(road.work, "first.err"), encoding="utf-8", errors="replace").read()
        if first.returncode != 1 or "arquivo de trava" not in err:
            road.findings.append(f"the first copy ended with code {first.returncode}: {err!r}")
    drain(road, second, 90, "the lock file was deleted", max_duplicated=0)


def kill_loop(road):
    """Starts killed in a row: the first delivers every invoice to its
    customer while the audit mailbox defers, and is killed (SIGKILL); the
    second is killed before it could claim anything (the database held by
    another process); the third, on a healthy server and with the take-over
    interval as shipped, takes back at once the claims of the start two
    back, proven ended, and sends the audit copies alone."""
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    lock = os.path.join(road.work, "ZorvNFeEmail.ini.lock")
    first = road.start_program("first")
    if not road.wait(lambda: road.messages() >= len(road.invoices) or first.poll() is not None, 60):
        road.findings.append(f"only {road.messages()} of {len(road.invoices)} customer copies went out")
    first.kill()
    first.wait()
    holders = road.query("select distinct instalacao from TRAVAEMAILNFE")
    holder = road.hold_write_lock(60)
    second = road.start_program("second")
    if not road.wait(lambda: os.path.exists(lock) and open(lock).read().split("\n")[0] == str(second.pid), 30):
        road.findings.append("the second start did not record itself in the lock file")
    second.kill()
    second.wait()
    holder.kill()
    holder.wait()
    if road.query("select distinct instalacao from TRAVAEMAILNFE") != holders:
        road.findings.append("the second start claimed invoices before it was killed")
    for p in road.processes:
        if p.poll() is None:
            road.stop(p)
    road.start_server()
    drain(road, road.start_program("third"), 60, "two starts were killed in a row", max_duplicated=0)
    claims = road.query("select numord, instalacao from TRAVAEMAILNFE")
    if claims:
        road.findings.append(f"claims left: {claims}")


def random_walk(road):
    """A seeded walk of operator actions over two installations (folders a
    and b) on one database, invoices and correction letters, a mail server
    that takes 0.3 s to answer each message: starts (a second copy beside a
    running one in its folder), SIGKILL, SIGSTOP and SIGCONT, the lock file
    saved by an editor or deleted, and waits for the next stored message.
    After each step no folder keeps two unstopped copies running for long
    (one is refused, or the one whose lock file went away ends). Then
    everything is resumed and stopped, each installation started once more,
    and the road drained: each address of each invoice and letter got one
    copy, beyond one per kill or freeze (a copy in flight), and every one got
    one; nothing is left pending or claimed; no letter is booked sent twice;
    a run ends only by SIGKILL, by SIGTERM or sent away by the lock (1).
    The steps are printed; --seed and --steps replay a walk."""
    import random
    rng = random.Random(road.args.seed)
    print(f"seed {road.args.seed}")
    letters = add_letters_and_alert(road, alert=False)
    road.start_server(["--data-delay", "0.3"])
    folders, env = installation_folders(road, ("a", "b"))
    env = dict(env, VREL_CLAIM_TAKEOVER_SECONDS="8")
    runs = {folder: [] for folder in folders}  # every process started in the folder
    frozen = set()  # stopped processes
    faults = 0
    serial = [0]
    deadline = time.monotonic() + 120

    def start(folder, name=None):
        serial[0] += 1
        p = road.start_program(name or f"run{serial[0]}", folder, env)
        runs[folder].append(p)
        return p

    def live(folder):
        return [p for p in runs[folder] if p.poll() is None]

    def pending():
        return road.pending() + road.query("select count(*) from CARTACORRECAO where EMAIL = 0")[0][0]

    for step in range(road.args.steps):
        if time.monotonic() > deadline:
            print(f"step {step}: the walk's time is up")
            break
        folder = rng.choice(folders)
        name = os.path.basename(folder)
        action = rng.choice(["start", "start", "kill", "freeze", "resume", "edit-lock", "delete-lock", "wait",
                             "wait"])
        print(f"step {step}: {action} {name}", flush=True)
        lock = os.path.join(folder, "ZorvNFeEmail.ini.lock")
        stopped = [p for p in live(folder) if p in frozen]
        awake = [p for p in live(folder) if p not in frozen]
        if action == "start":
            start(folder)
        elif action == "kill" and live(folder):
            victim = rng.choice(live(folder))
            victim.kill()
            victim.wait()
            frozen.discard(victim)
            faults += 1
        elif action == "freeze" and awake:
            victim = rng.choice(awake)
            victim.send_signal(signal.SIGSTOP)
            frozen.add(victim)
            faults += 1
        elif action == "resume" and stopped:
            sleeper = rng.choice(stopped)
            sleeper.send_signal(signal.SIGCONT)
            frozen.discard(sleeper)
        elif action == "edit-lock" and os.path.exists(lock):
            rewrite_like_an_editor(lock)
        elif action == "delete-lock" and os.path.exists(lock):
            os.remove(lock)
        else:
            at = road.messages()
            road.wait(lambda: road.messages() > at or pending() == 0, 8)
        # Two unstopped copies in one folder: one of them ends soon.
        for f in folders:
            if not road.wait(lambda: len([p for p in live(f) if p not in frozen]) <= 1, 20):
                road.findings.append(f"step {step}: {len(live(f))} copies keep running in {os.path.basename(f)}")
                for p in live(f)[1:]:
                    frozen.discard(p)
                    road.stop(p)
    for folder in folders:
        for p in live(folder):
            if p in frozen:
                p.send_signal(signal.SIGCONT)
    for folder in folders:
        for p in live(folder):
            road.stop(p)
    for folder in folders:
        for p in runs[folder]:
            # SIGTERM before the program set its handler up ends it by the signal.
            if p.returncode not in (0, 1, -signal.SIGKILL, -signal.SIGTERM):
                road.findings.append(f"a run in {os.path.basename(folder)} ended with {p.returncode}")
    finals = [start(folder, "final") for folder in folders]
    started = time.monotonic()
    # Not before their first work tick (5 s after the start) has run.
    if not road.wait(lambda: (pending() == 0 and time.monotonic() - started > 7) or
                     all(p.poll() is not None for p in finals), 120):
        road.findings.append(f"still {pending()} invoices and letters pending at the end")
    for p in finals:
        code, _ = road.stop(p)
        if code != 0:
            road.findings.append(f"a final run ended with code {code}")
    counts = road.stored()
    stored, _ = road.others_stored()
    copies = list(counts.items()) + list(stored.items())
    extra = sum(n - 1 for _, n in copies if n > 1)
    print(f"faults {faults}, extra copies {extra}, messages {road.messages()}")
    if extra > faults:
        road.findings.append(f"{extra} copies beyond one per address, for {faults} kills and freezes: "
                             f"{dict((k, n) for k, n in copies if n > 1)}")
    for numord in road.invoices:
        for rcpt in (road.customer(numord), AUDIT):
            if counts.get((numord, rcpt), 0) == 0:
                road.findings.append(f"invoice {numord} never reached {rcpt}")
    for oid, (numord, name) in letters.items():
        for rcpt in (road.customer(numord), AUDIT):
            if stored.get((name, rcpt), 0) == 0:
                road.findings.append(f"letter {oid} never reached {rcpt}")
    status = road.query("select femail, count(*) from dadosnotanfe group by femail")
    if status != [(2, len(road.invoices))]:
        road.findings.append(f"invoice statuses at the end: {status}")
    flags = road.query("select EMAIL, count(*) from CARTACORRECAO group by EMAIL")
    if flags != [(1, len(letters))]:
        road.findings.append(f"letter flags at the end: {flags}")
    sent = road.query("select historico, count(*) from historiconfe where historico like "
                      "'E-mail enviado Carta Correção nº: %' group by historico having count(*) > 1")
    if sent:
        road.findings.append(f"letters booked as sent more than once: {sent}")
    claims = road.query("select numord from TRAVAEMAILNFE union all select chave from TRAVAEMAILENVIO")
    if claims:
        road.findings.append(f"claims left: {claims}")
    errors = road.query("select codmensagem, count(*) from inconsistencianfe group by codmensagem")
    if errors:
        road.findings.append(f"inconsistencies booked: {errors}")


# ---- a holder frozen at each step of a delivery --------------------------

# Where the first installation stops itself (tests/app_qt/preload/stop_at.c)
# while it delivers the first invoice (or correction letter) it takes: the
# shim's variables, by step. The booking is one transaction (the status or
# the flag, the end of the request, the row saying so): its steps stop
# between every two of its statements, and right after its commit.
INVOICE_STEPS = {
    # the claim just taken, nothing written yet
    "claimed": {"VREL_STOP_SQL_TEXT": "insert into TRAVAEMAILNFE", "VREL_STOP_SQL_AFTER": "1"},
    # the invoice's first history row
    "selected": {"VREL_STOP_SQL_TEXT": "Nota selecionada para envio via e-mail com êxito"},
    # the first address's rows
    "first-rows": {"VREL_STOP_SQL_TEXT": "'E-mail: "},
    # the SMTP session being opened for the first address
    "session": {"VREL_STOP_CONNECT_PORT": None},
    # the second address's rows, the first address delivered and recorded
    "second-rows": {"VREL_STOP_SQL_TEXT": f"'E-mail: {AUDIT}'"},
    # the booking's transaction begun, its status next
    "booking": {"VREL_STOP_SQL_TEXT": "update dadosnotanfe set femail = 2"},
    # the status written, the end of the request next
    "booking-status": {"VREL_STOP_SQL_TEXT": "update dadosnotanfe set femail = 2", "VREL_STOP_SQL_AFTER": "1"},
    # the request ended, the row saying so next
    "booking-request": {"VREL_STOP_SQL_TEXT": "delete from PEDIDOENVIOEMAIL where chave = 'NOTA ",
                        "VREL_STOP_SQL_AFTER": "1"},
    # the row written, the commit next
    "booking-row": {"VREL_STOP_SQL_TEXT": "Envio da nota por e-mail encerrado", "VREL_STOP_SQL_AFTER": "1"},
    # the booking committed
    "booked": {"VREL_STOP_SQL_TEXT": "update dadosnotanfe set femail = 2", "VREL_STOP_SQL_AFTER": "commit"},
}
LETTER_STEPS = {
    "claimed": {"VREL_STOP_SQL_TEXT": "insert into TRAVAEMAILENVIO", "VREL_STOP_SQL_AFTER": "1"},
    "rows": {"VREL_STOP_SQL_TEXT": "Enviando e-mail Carta Correção nº"},
    "session": {"VREL_STOP_CONNECT_PORT": None},
    # the customer's copy recorded in the claim, the audit copy next
    "recorded": {"VREL_STOP_SQL_TEXT": "update TRAVAEMAILENVIO set entregues", "VREL_STOP_SQL_AFTER": "1"},
    "booking": {"VREL_STOP_SQL_TEXT": "UPDATE CARTACORRECAO SET EMAIL = 1"},
    "booking-flag": {"VREL_STOP_SQL_TEXT": "UPDATE CARTACORRECAO SET EMAIL = 1", "VREL_STOP_SQL_AFTER": "1"},
    "booking-request": {"VREL_STOP_SQL_TEXT": "delete from PEDIDOENVIOEMAIL where chave = 'CARTA ",
                        "VREL_STOP_SQL_AFTER": "1"},
    "booking-row": {"VREL_STOP_SQL_TEXT": "encerrado; um novo pedido de envio", "VREL_STOP_SQL_AFTER": "1"},
    "booked": {"VREL_STOP_SQL_TEXT": "UPDATE CARTACORRECAO SET EMAIL = 1", "VREL_STOP_SQL_AFTER": "commit"},
}
# The steps inside the booking's transaction: the embedded database's
# write lock is held there (BEGIN IMMEDIATE).
IN_BOOKING = ("booking", "booking-status", "booking-flag", "booking-request", "booking-row")
# The steps where every address was delivered: nothing is in flight.
ALL_DELIVERED = IN_BOOKING + ("booked",)


def frozen_at_step(road, letters, step, how="freeze", odbc=False):
    """The first installation stops itself at `step` of the delivery of the
    first invoice (`letters`: correction letter) it takes, and stays frozen
    (`how` "freeze") or is killed there (SIGKILL, "kill"); a second one
    (take-over interval 3 s) takes that item over, sends it and books it.
    Each address gets one copy, and a second one only where the server had
    accepted one before the stop (none once every address was delivered);
    the status (the letter's flag) is written once, the row ending the
    request once. Resumed, the first sends nothing more of the item and
    writes no row or booking about it.

    Frozen inside the booking's transaction, the first holds the database's
    write lock (embedded: from the transaction's start; through the SQLite
    ODBC driver, `odbc`: from its first write): the second cannot take the
    item over, and waits (the busy time-out, the ticks a busy database is
    borne) without sending anything and without writing; resumed, the first
    commits its booking."""
    shim = road.args.stop_shim
    if not shim or not os.path.exists(shim):
        road.skipped = "the library that stops the program at a step was not given (--stop-shim)"
        return
    odbc_driver = road.args.odbc_driver if odbc else None
    if odbc and not odbc_driver:
        road.skipped = "the SQLite ODBC driver was not given (--odbc-driver)"
        return
    holds_lock = step in IN_BOOKING and not (odbc and step == "booking")
    con = sqlite3.connect(road.db)
    con.executescript("""
        create table vrel_gravacoes (tabela text, chave integer, valor integer);
        create trigger vrel_femail after update of femail on dadosnotanfe
        begin insert into vrel_gravacoes values ('femail', new.numord, new.femail); end;
        create trigger vrel_email after update of EMAIL on CARTACORRECAO
        begin insert into vrel_gravacoes values ('EMAIL', new.OID, new.EMAIL); end;""")
    con.close()
    if letters:
        letters = letters_only(road)
    road.start_server()
    folders, env = installation_folders(road, ("a", "b"), odbc_driver)
    mark = os.path.join(road.work, "frozen")
    stop = dict((LETTER_STEPS if letters else INVOICE_STEPS)[step])
    if "VREL_STOP_CONNECT_PORT" in stop:
        stop["VREL_STOP_CONNECT_PORT"] = str(road.port)
    first = road.start_program("program", folders[0],
                               dict(env, LD_PRELOAD=os.path.abspath(shim), VREL_STOP_MARK=mark, **stop))
    if not road.wait(lambda: (os.path.exists(mark) and is_stopped(first.pid)) or first.poll() is not None, 60):
        road.findings.append(f"the first installation never stopped at step {step}")
        return
    if first.poll() is not None:
        road.findings.append(f"the first installation ended with code {first.returncode} before step {step}")
        return
    table, column = ("TRAVAEMAILENVIO", "chave") if letters else ("TRAVAEMAILNFE", "numord")
    held = road.query(f"select {column} from {table} where instalacao like '%/a/ZorvNFeEmail.ini#%'")
    if len(held) != 1:
        road.findings.append(f"frozen at step {step} holding {held}, one claim expected")
        return
    key = held[0][0]
    before = dict(road.others_stored()[0] if letters else road.stored())
    what, value = ("EMAIL", int(key.split()[1])) if letters else ("femail", int(key))
    writes = lambda: road.query(f"select count(*) from vrel_gravacoes where tabela = '{what}' and chave = {value} "
                                "and valor in (1, 2)")[0][0]
    if how == "kill":
        first.kill()
        first.wait()

    def done():
        """Nothing left to send, the stopped item included."""
        if letters:
            return road.query("select count(*) from CARTACORRECAO where EMAIL = 0")[0][0] == 0
        return road.pending() == 0
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    numord = letters[int(key.split()[1])][0] if letters else str(key)
    log = "ZorvNFeEmailCartaCorrecao.txt" if letters else "ZorvNFeEmailEmail.txt"
    if how == "freeze" and holds_lock:
        # The lock is the first's until it goes on: over three work ticks
        # the second's take-over comes due and meets a busy database (bounded
        # waits); it books and sends nothing.
        road.wait(lambda: second.poll() is not None, 16)
        if second.poll() is not None:
            road.findings.append(f"the second installation ended with code {second.returncode} while the first "
                                 "held its booking's transaction")
        stored_meanwhile = road.others_stored()[0] if letters else road.stored()
        if stored_meanwhile != before:
            road.findings.append(f"sent while the first held its booking's transaction: {stored_meanwhile}, "
                                 f"{before} before")
        if writes():
            road.findings.append(f"{what} of {key} written while the first held its booking's transaction")
        first.send_signal(signal.SIGCONT)
        if not road.wait(lambda: done() or second.poll() is not None, 90):
            road.findings.append(f"not everything was sent once the first went on with its booking of {key}")
        time.sleep(6)  # a work tick more
    else:
        if not road.wait(lambda: done() or second.poll() is not None, 90):
            road.findings.append(f"the second installation did not finish while the first was stopped ({key} held)")
        last_row = road.query("select coalesce(max(rowid), 0) from historiconfe")[0][0]
        if how == "freeze":
            first.send_signal(signal.SIGCONT)
            # Resumed, it goes on from where it stopped: said once, or nothing to say.
            road.wait(lambda: lost_lines(log_text(folders[0], log), numord) or first.poll() is not None, 20)
            time.sleep(6)  # a work tick more
        rows = road.query(f"select historico from historiconfe where numord = '{numord}' and rowid > {last_row} "
                          "order by rowid")
        if rows:
            road.findings.append(f"rows written about {key} after the other installation booked it: {rows}")
    for folder, program in zip(folders, (first, second)):
        code, _ = road.stop(program)
        if code != 0 and not (how == "kill" and program is first):
            road.findings.append(f"installation {os.path.basename(folder)} ended with code {code}")
    after = dict(road.others_stored()[0] if letters else road.stored())
    for address, n in after.items():
        # A second copy only where the server had accepted one at the stop,
        # and none once every address was delivered.
        allowed = before.get(address, 0) if step in ALL_DELIVERED else before.get(address, 0) + 1
        if n > max(allowed, 1):
            road.findings.append(f"{address} stored {n} times, {before.get(address, 0)} before the stop")
    if writes() != 1:
        road.findings.append(f"{what} of {key} booked {writes()} times, once expected")
    told = lost_lines(log_text(folders[0], log), numord)
    if len(told) > 1:
        road.findings.append(f"the resumed installation told the loss of its claim {len(told)} times: {told}")
    if not letters:
        ended = history(road, "Envio da nota por e-mail encerrado%")
        for n in road.invoices:
            if sum(1 for row in ended if str(row[0]) == n) != 1:
                road.findings.append(f"invoice {n}'s request ended {sum(1 for row in ended if str(row[0]) == n)} "
                                     "times, once expected")
        road.check(max_duplicated=1 if any(before.values()) and step not in ALL_DELIVERED else 0)
        return
    flags = dict(road.query("select OID, EMAIL from CARTACORRECAO"))
    ended = history(road, "Envio da Carta Correção nº: % encerrado%")
    for oid, (n, name) in letters.items():
        if str(flags.get(oid)) != "1":
            road.findings.append(f"letter {oid} ends with EMAIL {flags.get(oid)}")
        for rcpt in (road.customer(n), AUDIT):
            if not after.get((name, rcpt)):
                road.findings.append(f"letter {oid} never stored for {rcpt}")
        sent = road.query("select count(*) from historiconfe where historico = "
                          f"'E-mail enviado Carta Correção nº: CC-{oid}'")[0][0]
        if sent != 1:
            road.findings.append(f"letter {oid} booked as sent {sent} times")
    for n in {n for n, _ in letters.values()}:
        mine = sum(1 for oid_n, _ in letters.values() if oid_n == n)
        got = sum(1 for row in ended if str(row[0]) == str(n))
        if got != mine:
            road.findings.append(f"the letters of invoice {n}: their requests ended {got} times, {mine} expected")


def resend_clocks_apart(road):
    """Invoices delivered to their customers by an installation whose clock
    is 3 hours ahead (libfaketime) while the audit mailbox greylists, that
    installation killed; another, its clock right, finishes them (the audit
    copies) and books them 2, the row that ends each sending stamped 3
    hours before the rows of its customer copy. The business system then
    asks for some of them again (status 1): each resend reaches the
    customer and the audit address."""
    library = faketime_or_skip(road)
    if library is None:
        return
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    folders, env = installation_folders(road, ("a", "b"))
    ahead = road.start_program("program", folders[0], dict(env, LD_PRELOAD=library, FAKETIME="+3h"))
    invoices = sorted(road.invoices)
    pending_rows = lambda: {str(n) for n, _ in history(road, "E-mail entregue para %; a nota continua pendente%")}
    if not road.wait(lambda: pending_rows() >= set(invoices) or ahead.poll() is not None, 60):
        road.findings.append(f"not every invoice was delivered to its customer alone: {sorted(pending_rows())}")
        return
    ahead.kill()
    ahead.wait()
    for p in road.processes:
        if p.poll() is None:
            road.stop(p)
    road.start_server()
    right = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    if not road.wait(lambda: road.pending() == 0 or right.poll() is not None, 90):
        road.findings.append(f"the second installation did not finish the invoices: {statuses(road)}")
    asked = invoices[:3]
    set_status(road, asked, 1)
    drain(road, right, 60, "the resends were asked for", duplicates_allowed=asked)
    counts = road.stored()
    for numord in invoices:
        expected = 2 if numord in asked else 1
        for rcpt in (road.customer(numord), AUDIT):
            if counts.get((numord, rcpt), 0) != expected:
                road.findings.append(f"invoice {numord} stored {counts.get((numord, rcpt), 0)} times for {rcpt}, "
                                     f"{expected} expected")


def ends_handing_back(road, how):
    """An installation holding claims of invoices delivered to their
    customers (the audit mailbox greylists) ends by its own decision: its
    lock file deleted and a second copy started in its folder (`how` =
    "lock"), or SIGTERM with another installation started then ("term").
    It hands its claims back before it ends, so the copy or installation
    left sends the audit copies at once, with the take-over interval as
    shipped (10 minutes)."""
    road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    if how == "lock":
        folders, env = [road.work, road.work], {}
    else:
        folders, env = installation_folders(road, ("a", "b"))
    first = road.start_program("first", folders[0], env)
    if not road.wait(lambda: road.messages() >= len(road.invoices) or first.poll() is not None, 60):
        road.findings.append(f"only {road.messages()} of {len(road.invoices)} customer copies went out")
        return
    time.sleep(1)
    if how == "lock":
        os.remove(os.path.join(road.work, "ZorvNFeEmail.ini.lock"))
        second = road.start_program("second", folders[1], env)
        if not road.wait(lambda: first.poll() is not None, 30):
            road.findings.append("the first copy did not end once another locked its folder")
        elif first.returncode != 1:
            road.findings.append(f"the first copy ended with code {first.returncode}, 1 expected")
    else:
        code, _ = road.stop(first)
        if code != 0:
            road.findings.append(f"the first installation ended with code {code}")
        second = None
        # Nobody runs now: every claim is there as it was handed back.
        handed = road.query("select count(*) from TRAVAEMAILNFE where validade = 0")[0][0]
        if handed != len(road.invoices):
            road.findings.append(f"{handed} claims handed back, {len(road.invoices)} expected: "
                                 f"{road.query('select numord, validade from TRAVAEMAILNFE')}")
    for p in road.processes:
        if p.poll() is None and p is not second:
            road.stop(p)
    road.start_server()
    if second is None:
        second = road.start_program("second", folders[1], env)
    drain(road, second, 60, "the first installation ended", max_duplicated=0)




# ---- a resend reaches every address, on every road -----------------------

# How the installation that delivered an invoice in part is out of the way
# while another finishes it, or how its request ends without it.
RESEND_ROADS = ("frozen", "term", "kill", "restored", "purged", "row-deleted", "booked-kill", "booking-kill",
                "taken-back-stopped", "taken-back-running", "taken-back-other", "journal-v1", "journal-v2",
                "journal-v3")


def copies_per_request(road, invoices, expected):
    """Each address's copies of each invoice: `expected` maps the customer
    and the audit address to the copies the requests made so far add up to."""
    counts = road.stored()
    for numord in invoices:
        for rcpt, n in ((road.customer(numord), expected["customer"]), (AUDIT, expected["audit"])):
            if counts.get((numord, rcpt), 0) != n:
                road.findings.append(f"invoice {numord} stored {counts.get((numord, rcpt), 0)} times for {rcpt}, "
                                     f"{n} expected")
    for numord, status in statuses(road).items():
        if status != "2":
            road.findings.append(f"invoice {numord} ends with status {status}")


def freeze_between_statements(road, program):
    """Freezes `program` (SIGSTOP) at a moment it holds no lock on the
    database, as a machine frozen between two of its statements: frozen in
    the middle of one, it would hold every reader and writer of the
    database for as long as it stays frozen, which is a fact of the
    database, not of the road. It is the only process using the database
    then, so an exclusive transaction of the test's own tells whether it
    holds a lock; else it runs on for a moment and is frozen again
    (bounded)."""
    for _ in range(50):
        program.send_signal(signal.SIGSTOP)
        road.wait(lambda: is_stopped(program.pid) or program.poll() is not None, 5)
        con = sqlite3.connect(road.db, timeout=0.5, isolation_level=None)
        try:
            con.execute("begin exclusive")
            con.execute("rollback")
            return
        except sqlite3.OperationalError:
            program.send_signal(signal.SIGCONT)
            time.sleep(0.2)
        finally:
            con.close()
    road.findings.append("the installation could not be frozen between two of its statements")


def out_of_the_way(road, program, how):
    """The installation that served a request in part is frozen (SIGSTOP),
    ended (SIGTERM) or killed (SIGKILL)."""
    if how == "frozen":
        freeze_between_statements(road, program)
    elif how == "term":
        code, _ = road.stop(program)
        if code != 0:
            road.findings.append(f"A ended with code {code}")
    else:
        program.kill()
        program.wait()


def rewrite_journal(path, version):
    """Rewrites the journal's deliveries as the program's earlier version
    `version` (1 to 3) wrote them: no request named; version 1 without the
    first line and the seal. Its other facts are left out."""
    lines = open(path, encoding="utf-8").read().splitlines()
    facts = "".join("\t".join(line.split("\t")[:3]) + "\n" for line in lines if line.startswith("entregue\t"))
    if version == 1:
        text = facts
    else:
        body = f"versao\t{version}\n" + facts
        data = body.encode("utf-8")
        text = body + f"fim\t{len(data)}\t{zlib.crc32(data) & 0xffffffff:08x}\n"
    with open(path + ".novo", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(path + ".novo", path)


def resend_road(road, how, odbc=False):
    """Installation A delivers every invoice to its customer while the audit
    mailbox greylists (a request left pending with the customer served),
    then is out of the way (`how`): frozen (SIGSTOP), ended by SIGTERM,
    killed (SIGKILL), or its database file restored from a copy under it; B
    (take-over interval 3 s) finishes the request with the audit copies and
    books it. The business system asks for every invoice again and A, back
    (resumed or started again with its journal), takes them first: the new
    request reaches the customer and the audit address, whatever A's journal
    or claims recorded for the first. "booked-kill": A delivers both copies
    and is killed right after the commit of its booking (before its claim
    is let go); started again after the resend, it sends both again.
    "booking-kill": A is killed inside its booking's transaction, its status
    written and not committed: the booking is rolled back, and A, started
    again, books that invoice from its records without sending it again,
    then the resend reaches both addresses.
    "taken-back-stopped"/"taken-back-running": the business system takes the
    part-delivered invoices back (status 0) while A is stopped (and A is
    started again before they are queued again) or while A runs; asked for
    again, they reach the customer too. "taken-back-other": the same while
    B runs, A ended. "purged"/"row-deleted": A killed, B finishes, then the
    history is purged (every row) or the rows ending the requests deleted
    before the resend. "journal-vN": A killed, its journal rewritten as the
    earlier version N wrote it, A started again on it."""
    odbc_driver = road.args.odbc_driver if odbc else None
    if odbc and not odbc_driver:
        road.skipped = "the SQLite ODBC driver was not given (--odbc-driver)"
        return
    folders, env = installation_folders(road, ("a", "b"), odbc_driver)
    journal = os.path.join(folders[0], "ZorvNFeEmail.envios")
    invoices = sorted(road.invoices)
    if how in ("booked-kill", "booking-kill"):
        shim = road.args.stop_shim
        if not shim or not os.path.exists(shim):
            road.skipped = "the library that stops the program at a step was not given (--stop-shim)"
            return
        road.start_server()
        mark = os.path.join(road.work, "frozen")
        first = road.start_program("program", folders[0], dict(
            env, LD_PRELOAD=os.path.abspath(shim), VREL_STOP_MARK=mark,
            VREL_STOP_SQL_TEXT="update dadosnotanfe set femail = 2",
            VREL_STOP_SQL_AFTER="commit" if how == "booked-kill" else "1"))
        if not road.wait(lambda: (os.path.exists(mark) and is_stopped(first.pid)) or first.poll() is not None, 60):
            road.findings.append("A never stopped at its booking")
            return
        stopped_at = {key: n for key, n in road.stored().items()}
        first.kill()
        first.wait()
        booked = [n for n, status in statuses(road).items() if status == "2"]
        if how == "booking-kill":
            # Rolled back: nothing booked, the invoice delivered to both
            # addresses still queued; A, started again, books it alone.
            delivered = sorted({n for (n, _), c in stopped_at.items() if c})
            if booked or len(delivered) != 1:
                road.findings.append(f"A killed in its booking with {booked} booked and {delivered} delivered, "
                                     "nothing booked and one delivered expected")
                return
            again = road.start_program("program", folders[0], env)
            drain_until(road, again, "A's restart after its booking was rolled back")
            copies_per_request(road, invoices, {"customer": 1, "audit": 1})
            ended = history(road, "Envio da nota por e-mail encerrado%")
            if sorted(str(n) for n, _ in ended) != invoices:
                road.findings.append(f"requests ended: {sorted(str(n) for n, _ in ended)}, each once expected")
            set_status(road, invoices, 1)
            again = road.start_program("program", folders[0], env)
            drain_until(road, again, "the resend after A's rolled-back booking")
            copies_per_request(road, invoices, {"customer": 2, "audit": 2})
            return
        if len(booked) != 1:
            road.findings.append(f"A killed with {booked} booked, one expected")
            return
        set_status(road, invoices, 1)
        again = road.start_program("program", folders[0], env)
        drain_until(road, again, "the resend after A's kill")
        # The invoice booked at the kill got both copies before it; the
        # others are sent for the first time.
        copies_per_request(road, booked, {"customer": 2, "audit": 2})
        copies_per_request(road, [n for n in invoices if n not in booked], {"customer": 1, "audit": 1})
        return
    server = road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    first = road.start_program("program", folders[0], env)
    pending_rows = lambda: {str(n) for n, _ in history(road, "E-mail entregue para %; a nota continua pendente%")}
    if not road.wait(lambda: pending_rows() >= set(invoices) or first.poll() is not None, 60):
        road.findings.append(f"not every invoice was delivered to its customer alone: {sorted(pending_rows())}")
        return
    time.sleep(1)
    entries = lambda: [line for line in open(journal, encoding="utf-8").read().splitlines()
                       if line.startswith("entregue\t")] if os.path.exists(journal) else []
    if how.startswith("journal-v"):
        # A killed, its journal rewritten as an earlier version wrote it
        # (its deliveries naming no request), and started again on it: the
        # request is finished with at most one extra copy of the address
        # whose request is unknown, and the resend reaches every address.
        out_of_the_way(road, first, "kill")
        rewrite_journal(journal, int(how[len("journal-v"):]))
        road.stop(server)
        road.start_server()
        first = road.start_program("program", folders[0], env)
        drain_until(road, first, f"A's restart on a version {how[-1]} journal")
        counts = road.stored()
        for numord in invoices:
            got = counts.get((numord, road.customer(numord)), 0), counts.get((numord, AUDIT), 0)
            if not 1 <= got[0] <= 2 or got[1] != 1:
                road.findings.append(f"invoice {numord} stored {got} times (customer, audit) after the restart, "
                                     "(1 or 2, 1) expected")
        set_status(road, invoices, 1)
        again = road.start_program("program", folders[0], env)
        drain_until(road, again, "the resend")
        after = road.stored()
        for key, n in after.items():
            if key[0] in invoices and n != counts.get(key, 0) + 1:
                road.findings.append(f"{key} stored {n} times after the resend, {counts.get(key, 0)} before it")
        return
    if how.startswith("taken-back"):
        if how in ("taken-back-stopped", "taken-back-other"):
            code, _ = road.stop(first)
            if code != 0:
                road.findings.append(f"A ended with code {code}")
        if how == "taken-back-other":
            # A ended (its claims handed back with their addresses); B runs
            # all along, meets the invoices deferred, and sees them taken
            # back and queued again.
            first = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
            road.wait(lambda: first.poll() is not None, 12)  # two work ticks of B
        set_status(road, invoices, 0)
        if how == "taken-back-stopped":
            first = road.start_program("program", folders[0], env)
        if how == "taken-back-other":
            road.wait(lambda: first.poll() is not None, 12)  # two more, the invoices out of the queue
        elif not road.wait(lambda: not entries(), 30):
            road.findings.append(f"A's journal keeps the invoices taken back: {entries()}")
        road.stop(server)
        road.start_server()
        set_status(road, invoices, 1)
        drain_until(road, first, "the invoices taken back were asked for again")
        copies_per_request(road, invoices, {"customer": 2, "audit": 1})
        return
    if how in ("frozen", "term", "kill"):
        out_of_the_way(road, first, how)
    elif how in ("purged", "row-deleted"):
        out_of_the_way(road, first, "kill")
    elif how == "restored":
        copy = road.db + ".copia"
        source, target = sqlite3.connect(road.db, timeout=30), sqlite3.connect(copy)
        source.backup(target)
        source.close()
        target.close()
        os.replace(copy, road.db)
        if not road.wait(lambda: first.poll() is not None, 30):
            road.findings.append("A did not end once its database file was restored under it")
        elif first.returncode != 1:
            road.findings.append(f"A ended with code {first.returncode} for its restored file, 1 expected")
    road.stop(server)
    road.start_server()
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    if not road.wait(lambda: road.pending() == 0 or second.poll() is not None, 90):
        road.findings.append(f"B did not finish the request A left: {statuses(road)}")
    code, _ = road.stop(second)
    if code != 0:
        road.findings.append(f"B ended with code {code}")
    copies_per_request(road, invoices, {"customer": 1, "audit": 1})
    if how in ("purged", "row-deleted"):
        # Old history purged by the business, or the rows ending the
        # requests deleted by hand: the new request still reaches everyone.
        con = sqlite3.connect(road.db, timeout=30)
        con.execute("delete from historiconfe" +
                    (" where historico like 'Envio da nota por e-mail encerrado%'" if how == "row-deleted" else ""))
        con.commit()
        con.close()
    set_status(road, invoices, 1)
    if how == "frozen":
        first.send_signal(signal.SIGCONT)
    else:
        first = road.start_program("program", folders[0], env)
    drain_until(road, first, "the resend, A back")
    copies_per_request(road, invoices, {"customer": 2, "audit": 2})



def resend_letter_road(road, how, odbc=False):
    """resend_road's first roads for correction letters: A delivers every
    letter to its customer while the audit mailbox greylists and is then
    frozen, ended (SIGTERM) or killed; B finishes the letters (the audit
    copies) and flags them 1; the business system asks for every letter
    again (EMAIL 0) and A, back, takes them first: each letter reaches the
    customer and the audit address again."""
    odbc_driver = road.args.odbc_driver if odbc else None
    if odbc and not odbc_driver:
        road.skipped = "the SQLite ODBC driver was not given (--odbc-driver)"
        return
    letters = letters_only(road)
    folders, env = installation_folders(road, ("a", "b"), odbc_driver)
    server = road.start_server(["--fail-rcpt", f"{AUDIT}|451|4.7.1 greylisted|-1"])
    first = road.start_program("program", folders[0], env)
    deferred = lambda: history(road, f"Entrega para {AUDIT} adiada pelo servidor de e-mail; a carta continua%")
    if not road.wait(lambda: len(deferred()) >= len(letters) or first.poll() is not None, 60):
        road.findings.append(f"only {len(deferred())} of {len(letters)} letters delivered to their customer alone")
        return
    time.sleep(1)
    out_of_the_way(road, first, how)
    road.stop(server)
    road.start_server()
    unflagged = lambda: road.query("select count(*) from CARTACORRECAO where EMAIL = 0")[0][0]
    second = road.start_program("program", folders[1], dict(env, VREL_CLAIM_TAKEOVER_SECONDS="3"))
    if not road.wait(lambda: unflagged() == 0 or second.poll() is not None, 90):
        road.findings.append(f"B did not finish the letters A left: {unflagged()} not flagged")
    code, _ = road.stop(second)
    if code != 0:
        road.findings.append(f"B ended with code {code}")

    def copies(n):
        stored = road.others_stored()[0]
        for oid, (numord, name) in letters.items():
            for rcpt in (road.customer(numord), AUDIT):
                if stored.get((name, rcpt), 0) != n:
                    road.findings.append(f"letter {oid} stored {stored.get((name, rcpt), 0)} times for {rcpt}, "
                                         f"{n} expected")
    copies(1)
    con = sqlite3.connect(road.db, timeout=30)
    con.execute("update CARTACORRECAO set EMAIL = 0")
    con.commit()
    con.close()
    if how == "frozen":
        first.send_signal(signal.SIGCONT)
    else:
        first = road.start_program("program", folders[0], env)
    started = time.monotonic()
    if not road.wait(lambda: (unflagged() == 0 and time.monotonic() - started > 7) or first.poll() is not None, 90):
        road.findings.append(f"{unflagged()} letters not flagged after the resend")
    code, _ = road.stop(first)
    if code != 0:
        road.findings.append(f"A ended with code {code} after the resend")
    copies(2)
    flags = dict(road.query("select OID, EMAIL from CARTACORRECAO"))
    if any(str(flag) != "1" for flag in flags.values()):
        road.findings.append(f"letters' flags after the resend: {flags}")


def drain_until(road, program, after):
    """Waits (bounded) for nothing pending once a work tick ran, then stops the program."""
    started = time.monotonic()
    if not road.wait(lambda: (road.pending() == 0 and time.monotonic() - started > 7) or program.poll() is not None,
                     90):
        road.findings.append(f"still {road.pending()} invoices pending after {after}")
    code, _ = road.stop(program)
    if code != 0:
        road.findings.append(f"the program ended with code {code} after {after}")


def held_elsewhere(road):
    """Every pending invoice claimed by another installation that is alive
    (it renews its claims) for five work ticks: the key refusing each of the
    program's claims is the database deciding, not a database that takes no
    write, so the program runs on and sends nothing. Once the other
    installation lets go, the program sends everything, once."""
    road.start_server()
    other = "outra-maquina:/opt/b/ZorvNFeEmail.ini#00000000000000b2"
    con = sqlite3.connect(road.db, timeout=30)
    con.executemany("insert into TRAVAEMAILNFE (numord, instalacao, validade, contador) values (?, ?, ?, 0)",
                    [(int(n), other, int(time.time()) + 600) for n in road.invoices])
    con.commit()
    program = road.start_program()
    ends = time.monotonic() + 27
    renewals = 0
    while time.monotonic() < ends and program.poll() is None:
        time.sleep(1)
        renewals += 1
        con.execute("update TRAVAEMAILNFE set contador = ?", (renewals,))
        con.commit()
    if program.poll() is not None:
        err = log_text(road.work, "program.err")
        road.findings.append(f"the program ended with code {program.returncode} while another installation held "
                             f"every invoice: {err[-300:]!r}")
        con.close()
        return
    if road.messages():
        road.findings.append(f"{road.messages()} messages sent while another installation held every invoice")
    con.execute("delete from TRAVAEMAILNFE")
    con.commit()
    con.close()
    drain(road, program, 90, "the other installation let its claims go", max_duplicated=0)
    selected_once(road)


SCENARIOS = {
    **{f"resend-road-{how}": (lambda how: lambda road: resend_road(road, how))(how) for how in RESEND_ROADS},
    **{f"resend-road-{how}-odbc": (lambda how: lambda road: resend_road(road, how, odbc=True))(how)
       for how in RESEND_ROADS},
    **{f"resend-letter-road-{how}": (lambda how: lambda road: resend_letter_road(road, how))(how)
       for how in ("frozen", "term", "kill")},
    **{f"resend-letter-road-{how}-odbc": (lambda how: lambda road: resend_letter_road(road, how, odbc=True))(how)
       for how in ("frozen", "term", "kill")},
    "flaky-server": flaky_server,
    "misbehaving": misbehaving,
    "refusal": refusal,
    "other-writer": other_writer,
    "locked-kill": locked_kill,
    "two-copies": two_copies,
    "busy-mailbox": busy_mailbox,
    "locked-tick": locked_tick,
    "removed-db": removed_db,
    "replaced-db": replaced_db,
    "replaced-db-pass": replaced_db_pass,
    "partial-kill": lambda road: partial_restart(road, "kill"),
    "partial-term": lambda road: partial_restart(road, "term"),
    "term-at-dot": lambda road: term_at_dot(road, 2),
    "term-at-dot-long": lambda road: term_at_dot(road, 30),
    "term-in-data-wait": lambda road: term_at_dot(road, 8, 3),
    "term-in-slow-server": lambda road: term_at_dot(road, 8, 3, every=True),
    "two-installations": two_installations,
    "two-installations-odbc": lambda road: two_installations(road, road.args.odbc_driver or ""),
    "term-locked": term_locked,
    "journal-damaged": lambda road: journal_damaged(road, "garbled"),
    "journal-emptied": lambda road: journal_damaged(road, "emptied"),
    "journal-crlf": lambda road: journal_damaged(road, "crlf"),
    "pdf-full": pdf_full,
    "takeover-partial": takeover_partial,
    "skewed-clocks": skewed_clocks,
    "frozen-holder": frozen_holder,
    "claims-deleted": claims_deleted,
    "cloned-installations": cloned_installations,
    "letter-deferred": letter_deferred,
    "letter-partial": letter_partial,
    "journal-unwritable": journal_unwritable,
    "journal-unwritable-noclaims": lambda road: journal_unwritable(road, claims=False),
    "clock-put-right": lambda road: clock_put_right(road, live=True),
    "clock-put-right-restart": lambda road: clock_put_right(road, live=False),
    "deferral-left-queue": deferral_left_queue,
    "letter-journal-first": letter_journal_first,
    "clock-jump-ahead": lambda road: clock_jump_ahead(road, restart=False),
    "clock-jump-ahead-restart": lambda road: clock_jump_ahead(road, restart=True),
    "resend-partial": resend_partial,
    "replaced-db-odbc": lambda road: replaced_db(road, odbc=True),
    "writes-refused-odbc": writes_refused,
    "frozen-journal": frozen_journal,
    "letter-frozen-journal": letter_frozen_journal,
    "claim-lost-at-record": claim_lost_at_record,
    "clone-running": clone_running,
    "lock-edited": lock_edited,
    "lock-deleted": lock_deleted,
    "kill-loop": kill_loop,
    "random-walk": random_walk,
    "held-elsewhere": held_elsewhere,
    "resend-clocks-apart": resend_clocks_apart,
    "lock-deleted-handback": lambda road: ends_handing_back(road, "lock"),
    "term-handback": lambda road: ends_handing_back(road, "term"),
}
for _step in INVOICE_STEPS:
    SCENARIOS["frozen-invoice-" + _step] = lambda road, step=_step: frozen_at_step(road, False, step)
    SCENARIOS["killed-invoice-" + _step] = lambda road, step=_step: frozen_at_step(road, False, step, "kill")
# Through the ODBC driver the booking's transaction takes the write lock at
# its first write: frozen before it, at it and after the commit.
for _step in ("booking", "booking-status", "booked"):
    SCENARIOS[f"frozen-invoice-{_step}-odbc"] = lambda road, step=_step: frozen_at_step(road, False, step, odbc=True)
for _step in ("booking", "booking-flag", "booked"):
    SCENARIOS[f"frozen-letter-{_step}-odbc"] = lambda road, step=_step: frozen_at_step(road, True, step, odbc=True)
for _step in LETTER_STEPS:
    SCENARIOS["frozen-letter-" + _step] = lambda road, step=_step: frozen_at_step(road, True, step)
    SCENARIOS["killed-letter-" + _step] = lambda road, step=_step: frozen_at_step(road, True, step, "kill")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--program", required=True)
    parser.add_argument("--make-invoices", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--odbc-driver", default=None, help="the SQLite ODBC driver's library (the *-odbc scenarios)")
    parser.add_argument("--stop-shim", default=None,
                        help="the library that stops the program at a chosen step (tests/app_qt/preload)")
    parser.add_argument("--seed", type=int, default=1, help="random-walk: the walk's seed")
    parser.add_argument("--steps", type=int, default=16, help="random-walk: the walk's steps")
    parser.add_argument("--count", type=int, default=None,
                        help="ordinary invoices (12; 60 for locked-kill, 40 for replaced-db-pass, 30 for "
                             "skewed-clocks and cloned-installations)")
    args = parser.parse_args()
    if args.count is None:
        # Enough invoices for the lock to fall in the middle of the pass.
        args.count = {"locked-kill": 60, "skewed-clocks": 30, "replaced-db-pass": 40,
                      "cloned-installations": 30}.get(args.scenario, 2 if args.scenario.startswith(("resend-road-", "resend-letter-road-")) else 12)
    road = Road(args)
    try:
        road.build()
        SCENARIOS[args.scenario](road)
    finally:
        road.stop_all()
    if road.skipped and not road.findings:
        print(f"SKIPPED: {road.skipped}")
        return 0
    for finding in road.findings:
        print(finding)
    print("OK" if not road.findings else f"{len(road.findings)} findings")
    return 1 if road.findings else 0


if __name__ == "__main__":
    sys.exit(main())
