#!/usr/bin/env bash
# Makes a demo folder and runs a built program in it: a copy of the program,
# its settings file, a business database of invoices (each kind the e-mail
# road handles, written by the demo-invoice generator) and a local mail
# server; runs the program until nothing is pending or 12 work ticks have
# passed, stops it, and prints the messages received and what the program
# wrote back. Builds and installs nothing (tools/run-demo.sh does, then runs
# this), so it runs from any build, read-only ones included.
#
#   bash tools/run-demo-program.sh PROGRAM GENERATOR FOLDER COUNT
#
# PROGRAM is a built ZorvNFeEmail, GENERATOR the make-demo-invoices beside
# it; FOLDER is made afresh; COUNT ordinary invoices. FOLDER/program-cpu.txt
# gets the CPU seconds the program used (start-up included). Loopback only;
# the mail server and the program are stopped on the way out, also after an
# error.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(($# == 4)) || { echo "usage: run-demo-program.sh PROGRAM GENERATOR FOLDER COUNT" >&2; exit 2; }
program="$1" generator="$2" demo="$3" count="$4"
[[ "$count" =~ ^[0-9]+$ ]] || { echo "run-demo: COUNT must be a number" >&2; exit 2; }
[[ -x "$program" && -x "$generator" ]] || { echo "run-demo: $program or $generator is not an executable" >&2; exit 2; }
[[ -n "$demo" && "$demo" != "/" ]] || { echo "run-demo: FOLDER must name a folder of its own" >&2; exit 2; }
python=/usr/bin/python3

# ---- The demo folder.
rm -rf "$demo"
mkdir -p "$demo"/{nfe,eventos,inu,mail}
demo="$(cd "$demo" && pwd)"
cp "$program" "$demo/ZorvNFeEmail"
db="$demo/negocio.db"
cat "$here/app/sql/schema-sqlserver.sql" "$here/app/sql/sqlite-catalogue.sql" "$here/app/sql/seed-reference.sql" |
  "$python" -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.stdin.read()); c.commit()' "$db"

# A throwaway certificate: it signs the demo invoices (the e-mail road mails
# only a file whose signature and protocol digest match), and the settings
# name it.
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=EMPRESA DEMONSTRACAO LTDA:11222333000181" -days 30 \
  -keyout "$demo/cert.key" -out "$demo/cert.crt" 2>/dev/null
openssl pkcs12 -export -inkey "$demo/cert.key" -in "$demo/cert.crt" -out "$demo/certificado.pfx" \
  -passout pass:demo1234
rm -f "$demo/cert.key" "$demo/cert.crt"

"$generator" "$demo/nfe" "$demo/eventos" "$demo/stage" "$count" "$demo/certificado.pfx" demo1234 \
  > "$demo/invoices.txt"
seed() {  # kind first-numord [options]
  local kind="$1" first="$2"
  shift 2
  "$python" "$here/tools/seed-invoices.py" "$db" "$demo/stage/$kind" --first-numord "$first" "$@" > /dev/null
}
seed normal 1000
seed sem-email 2000
seed sem-xml 3000
seed chave-ruim 4000
seed cancelada 5000 --cancelled
seed devolucao 6000
seed transportadora 7000 --carrier --status 8
seed carta 8000 --correction --status 2
# The malformed key: four digits short.
"$python" -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1])
c.execute("update complementonfsaida set chavedeacessonfe = substr(chavedeacessonfe, 1, 40) where numord = 4000")
c.commit()' "$db"

port="$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
scramble() { printf '%s' "$1" | "$python" -c 'import base64,sys; print(base64.b64encode(sys.stdin.read()[::-1].encode()).decode())'; }
body_hex="$(printf 'Prezado cliente,\r\nsegue a nota fiscal eletronica em anexo.\r\n' | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
cat > "$demo/ZorvNFeEmail.ini" <<INI
[Banco de Dados]
Tipo=0
Servidor=sqlite
DataBase=$db
Usuario=demo
Senha=$(scramble demo-db)
[Certificado]
Caminho=$demo/certificado.pfx
Senha=$(scramble demo1234)
SSLLib=1
CryptLib=1
HttpLib=3
XmlSignLib=4
[Geral]
PathSalvar=
Filial=01
LimiteLog=5000
ModoExecucao=1
NomeAppMonitoramento=ZorvNFeEmail
[Arquivo]
PastaMensal=1
PathNFe=$demo/nfe
PathCan=$demo/eventos
PathPdf=$demo/pdf
PathInu=$demo/inu
[WebService]
UF=SP
Ambiente=2
[Email]
Host=127.0.0.1
Port=$port
User=nfe@empresa.example.invalid
Assunto=Nota fiscal eletronica
EmailAuditoria=auditoria@empresa.example.invalid
UsarioResponsavel=responsavel@empresa.example.invalid
Mensagem=$body_hex
INI

# ---- The mail server and the program, both stopped on the way out.
server_pid="" program_pid=""
stop() {
  local pid="$1" grace="$2"
  [[ -z "$pid" ]] && return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < grace * 10; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() { stop "$program_pid" 10; stop "$server_pid" 5; }
trap cleanup EXIT

"$python" "$here/tests/net/smtp_server.py" --dir "$demo/mail" --port "$port" > "$demo/smtp.out" 2>&1 &
server_pid=$!
for ((i = 0; i < 100; i++)); do grep -q READY "$demo/smtp.out" 2>/dev/null && break; sleep 0.1; done
grep -q READY "$demo/smtp.out" || { echo "run-demo: the mail server did not start" >&2; cat "$demo/smtp.out" >&2; exit 1; }

platform=offscreen
[[ -n "${DISPLAY:-}" ]] && platform=xcb
(cd "$demo" && QT_QPA_PLATFORM="$platform" exec ./ZorvNFeEmail > "$demo/program.out" 2>&1) &
program_pid=$!
pending() {
  "$python" -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1])
n=c.execute("select count(*) from dadosnotanfe where femail in (1, 7, 8)").fetchone()[0]
n+=c.execute("select count(*) from CARTACORRECAO where coalesce(EMAIL, 0) = 0").fetchone()[0]
print(n)' "$db"
}
# The first work tick comes 5 s after the start; 12 ticks at most.
for ((i = 0; i < 130; i++)); do
  sleep 0.5
  kill -0 "$program_pid" 2>/dev/null || break
  ((i >= 12)) && [[ "$(pending)" == 0 ]] && break
done
# The CPU seconds the program used so far (user and system, start-up included),
# for bench_program_road; read before it is stopped.
if [[ -r "/proc/$program_pid/stat" ]]; then
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / tick }' \
    "/proc/$program_pid/stat" > "$demo/program-cpu.txt" 2>/dev/null || true
fi
if kill -0 "$program_pid" 2>/dev/null; then
  kill -TERM "$program_pid"
  for ((i = 0; i < 100; i++)); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$program_pid" 2>/dev/null || true
fi
set +e
wait "$program_pid"
code=$?
set -e
program_pid=""
stop "$server_pid" 5
server_pid=""

# ---- What went out and what was written back.
echo
echo "== program ended with code $code"
"$python" - "$demo" <<'PY'
import email, email.policy, glob, json, os, sqlite3, sys
demo = sys.argv[1]
print("== messages received by the mail server")
files = sorted(glob.glob(os.path.join(demo, "mail", "msg-*.json")))
for f in files:
    envelope = json.load(open(f))
    with open(f[:-5] + ".eml", "rb") as raw:
        message = email.message_from_binary_file(raw, policy=email.policy.default)
    attachments = [part.get_filename() for part in message.iter_attachments()]
    print(f"{os.path.basename(f)[:-5]}: to {', '.join(envelope.get('rcpt_tos', []))} | {message['subject']} | "
          f"{', '.join(a for a in attachments if a) or 'no attachment'}")
if not files:
    print("(none)")
db = sqlite3.connect(os.path.join(demo, "negocio.db"))
print("== invoice statuses (numord, number, femail)")
for row in db.execute("select numord, nnf, femail from dadosnotanfe order by numord"):
    print(*row)
print("== correction letters (OID, EMAIL)")
for row in db.execute("select OID, EMAIL from CARTACORRECAO order by OID"):
    print(*row)
print("== history rows:", db.execute("select count(*) from historiconfe").fetchone()[0])
print("== inconsistencies by code")
for row in db.execute("select codmensagem, count(*) from inconsistencianfe group by codmensagem order by 1"):
    print(*row)
for log in ("ZorvNFeEmailGeral.txt", "ZorvNFeEmailEmail.txt"):
    path = os.path.join(demo, log)
    print(f"== last lines of {log}")
    if os.path.exists(path):
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
        print("\n".join(lines[-8:]))
    else:
        print("(no file)")
PY
