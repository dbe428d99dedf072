#!/usr/bin/env bash
# The exporter's demo: three emulated terminals on loopback at the main site
# (a type-1 terminal whose clock runs 5 minutes fast, a type-2 terminal whose
# record storage is 85 % full, and one that refuses the link) and a fourth at
# a branch in another time zone, reached by name and port (its emulator keeps
# the branch's time, and its clock is right there); a fresh install root under
# build/demo, one run of Pakto_eMail (it warns of the clock and the storage
# and sets the fast clock), then what it left behind; then the refusing
# terminal is switched on and a second run, with every terminal healthy
# again, sends the recovery mail that answers the first run's alert.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build/bin
DEMO=build/demo
ROOT=$DEMO/root
rm -rf "$DEMO"
mkdir -p "$ROOT" "$DEMO/terminals" "$DEMO/estado"

# Files the suite reads are Windows-1252 with CR LF line ends.
cp1252() { sed 's/$/\r/' | iconv -f UTF-8 -t WINDOWS-1252; }

cat > "$DEMO/terminals/entrada.txt" <<'TXT'
address=127.0.0.71
number=1
model=ABC123
clock=+300
record=123;2014-03-21 08:05:33;0;1
record=4567;2014-03-21 08:11:02;0;1
record=123;2014-03-21 14:00:10;2;1
record=123;2014-03-21 15:02:47;3;1
record=4567;2014-03-21 17:40:00;1;1
TXT
cat > "$DEMO/terminals/almacen.txt" <<'TXT'
address=127.0.0.72
number=12
model=XYZ-900
record=1234567;2014-03-21 06:58:12;0;2
record=89;2014-03-21 07:01:45;0;2
record=89;2014-03-21 15:30:00;1;2
record=89;2014-03-21 19:15:09;4;2
generate=13
capacity=20
TXT
cat > "$DEMO/terminals/oficinas.txt" <<'TXT'
address=127.0.0.73
number=3
model=ABC123
fault=refuse
record=77;2014-03-21 09:00:00;0;1
TXT
# The branch's terminal listens on a port of its own, chosen when it starts.
cat > "$DEMO/terminals/sucursal.txt" <<'TXT'
address=127.0.0.1
port=0
number=21
model=ABC123
record=501;2014-03-21 07:55:00;0;1
record=502;2014-03-21 08:02:10;0;1
TXT

# A mail server on loopback with implicit TLS, a certificate made for it and
# the account the exporter logs in with.
MAILUSER=envios@example.com
MAILPASS=Demo-Clave-2026
mkdir -p "$DEMO/mail/received"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$DEMO/mail/key.pem" -out "$DEMO/mail/cert.pem" 2>/dev/null
/usr/bin/python3 tests/mail/smtp_server.py "$DEMO/mail/cert.pem" "$DEMO/mail/key.pem" \
  "$MAILUSER" "$MAILPASS" "$DEMO/mail/received" 0 > "$DEMO/mail/server.out" 2>&1 &
MAILSERVER=$!
# The office terminal has an emulator of its own, so that it can be switched
# on later without the others.
"$BIN/corwin-terminal-emulator" "$DEMO"/terminals/{entrada,almacen}.txt > "$DEMO/emulator.out" 2>&1 &
EMULATOR=$!
start_office() {
  "$BIN/corwin-terminal-emulator" "$DEMO/terminals/oficinas.txt" > "$DEMO/oficinas.out" 2>&1 &
  OFFICE=$!
}
start_office
# The branch keeps the time of its own zone, which is not the server's.
TZ=America/Tijuana "$BIN/corwin-terminal-emulator" "$DEMO/terminals/sucursal.txt" > "$DEMO/sucursal.out" 2>&1 &
BRANCH=$!
trap 'kill "$EMULATOR" "$OFFICE" "$BRANCH" "$MAILSERVER" 2>/dev/null; wait 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^ready' "$DEMO/mail/server.out" && [ "$(grep -c '^escuchando en' "$DEMO/emulator.out" || true)" -ge 2 ] &&
    grep -q '^escuchando en' "$DEMO/oficinas.out" && grep -q '^escuchando en' "$DEMO/sucursal.out" && break
  sleep 0.1
done
MAILPORT=$(sed -n 's/^ready //p' "$DEMO/mail/server.out")
BRANCHPORT=$(sed -n 's/^escuchando en .*:\([0-9]*\)$/\1/p' "$DEMO/sucursal.out")
SEALED=$("$BIN/corwin-call" QNS.Nilva Encripta "$MAILPASS")

# Written in UTF-8, as a person editing it on Linux would: the suite reads
# either encoding. It holds the sealed password: readable by its owner and
# group only, as --check asks.
umask 027
sed 's/$/\r/' > "$ROOT/CorSetUp.Ini" <<TXT
[SetUp.System]
Opción 0  = Nómina Peña <nomina@example.com>; contabilidad@example.com
Opción 1  = Comercial Demostración S.A.
Opción 2  = Recursos Humanos

[SetUp.Mail]
Servidor=127.0.0.1
Puerto=$MAILPORT
Usuario=$MAILUSER
Clave=$SEALED
CA=$PWD/$DEMO/mail/cert.pem

[Relojes]
Reloj_01=01-ABC123
Reloj_02=02-XYZ-900
Reloj_21=21-ABC123

[Exportador]
Metricas=$PWD/$DEMO/corvana.prom
Pagina=$PWD/$DEMO/estado/relojes.html
Aviso=sistemas@example.com
AjustarHora=siempre
Contacto=Recursos Humanos, Comercial Demostración | Tel. 55 1234 5678 ext. 12
TXT
# Two sites: the main one in the server's own zone, and a branch reached by
# name and port whose terminals keep Tijuana's time.
cp1252 > "$ROOT/IPs.txt" <<TXT
# Sitio: Matriz
127.0.0.71 Entrada principal
127.000.000.072 Almacén
127.0.0.73 Oficinas (apagado)
# Sitio: Sucursal Tijuana
# Zona: America/Tijuana
localhost:$BRANCHPORT Caseta
TXT

echo "server's time zone: $(readlink /etc/localtime 2>/dev/null | sed 's|.*/zoneinfo/||' || echo unknown) (TZ=${TZ:-unset})"
cat "$DEMO/emulator.out" "$DEMO/oficinas.out" "$DEMO/sucursal.out"
echo "mail server listening on 127.0.0.1:$MAILPORT"

echo
echo "=== Pakto_eMail --check --root $ROOT (reads and clears nothing, sends nothing)"
set +e
"$BIN/Pakto_eMail" --check --root "$ROOT" 2>&1 | cat
CHECK=${PIPESTATUS[0]}
set -e
echo "=== --check exit status $CHECK (6: a terminal or the mail needs attention)"

echo
echo "=== Pakto_eMail --root $ROOT"
set +e
"$BIN/Pakto_eMail" --root "$ROOT" 2>&1 | cat
STATUS=${PIPESTATUS[0]}
set -e
case $STATUS in
  0) MEANING="the run finished" ;;
  5) MEANING="the mail could not be sent; the record file is kept for the next run" ;;
  6) MEANING="the run finished, but a terminal was not read or not cleared (see the summary)" ;;
  7) MEANING="another run was going on" ;;
  *) MEANING="the run stopped" ;;
esac
echo "=== exit status $STATUS: $MEANING"
# The status page as the first run left it, kept beside the one the second
# run rewrites.
cp "$DEMO/estado/relojes.html" "$DEMO/estado/primera-corrida.html"
echo "=== Status page written (Pagina=): $PWD/$DEMO/estado/relojes.html"

show() {  # title, file: a Windows-1252 file shown as UTF-8
  echo
  echo "=== $1"
  iconv -f WINDOWS-1252 -t UTF-8 "$2" | tr -d '\r'
}
show "Run log ($ROOT/Log/e-Mail_LOG.Log)" "$ROOT/Log/e-Mail_LOG.Log"
for f in "$ROOT"/Respaldos/Rendal_*.Txt; do show "Backup file ($f)" "$f"; done
echo
echo "=== Record file ($ROOT/ZKM/DIVerivi.Zkm), unsealed line by line"
"$BIN/corwin-unseal" "$ROOT/ZKM/DIVerivi.Zkm"

# Each received message, or with a second argument only those to that address.
show_mails() {
  for m in "$DEMO"/mail/received/*.msg; do
    [ -e "$m" ] || { echo "(none)"; break; }
    /usr/bin/python3 - "$m" "${1:-}" <<'PY'
import email, email.policy, sys
data = open(sys.argv[1], "rb").read()
fields, i = {}, 0
while i < len(data):
    end = data.index(b"\n", i)
    name, length = data[i:end].split(b" ")
    value = data[end + 1:end + 1 + int(length)]
    fields.setdefault(name.decode(), []).append(value)
    i = end + 1 + int(length) + 1
if sys.argv[2] and all(sys.argv[2] not in r.decode() for r in fields["rcpt"]):
    sys.exit(0)
print("-" * 40)
message = email.message_from_bytes(fields["raw"][0], policy=email.policy.default)
print("Envelope from:", fields["mail_from"][0].decode())
print("Envelope to:  ", ", ".join(r.decode() for r in fields["rcpt"]))
for header in ("Date", "From", "To", "Subject"):
    print(f"{header}: {message[header]}")
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_filename():
        print(f"Attachment: {part.get_filename()} ({len(part.get_payload(decode=True))} bytes)")
    else:
        print("Body:")
        print(part.get_content().replace("\r\n", "\n"))
PY
  done
}
echo
echo "=== The mails the server received (the payroll mail, and the alert of a run that ended 6)"
show_mails

echo
echo "=== Metrics file ($DEMO/corvana.prom), the run's figures"
grep -v '^#' "$DEMO/corvana.prom" | grep -v ' 0$' || true

echo
echo "=== Pakto_eMail --status --root $ROOT (the run history; exit status 1: the last run did not end 0)"
set +e
"$BIN/Pakto_eMail" --status --root "$ROOT" 2>&1 | cat
set -e

echo
echo "=== The office terminal is switched on (its emulator started again without the refusal)"
kill "$OFFICE"
wait "$OFFICE" 2>/dev/null || true
sed -i '/^fault=refuse$/d' "$DEMO/terminals/oficinas.txt"
start_office
for _ in $(seq 50); do
  grep -q '^escuchando en' "$DEMO/oficinas.out" && break
  sleep 0.1
done
cat "$DEMO/oficinas.out"
LOGLINES=$(wc -l < "$ROOT/Log/e-Mail_LOG.Log")

echo
echo "=== Pakto_eMail --root $ROOT, again"
set +e
"$BIN/Pakto_eMail" --root "$ROOT" 2>&1 | cat
STATUS=${PIPESTATUS[0]}
set -e
echo "=== exit status $STATUS (0: every terminal read and cleared)"
echo
echo "=== What the second run logged about the alert"
tail -n +"$((LOGLINES + 1))" "$ROOT/Log/e-Mail_LOG.Log" | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r' |
  grep -E 'Aviso|aviso' || echo "(nothing)"
echo
echo "=== The mails to sistemas@example.com (Aviso=): the first run's alert, then the recovery"
show_mails sistemas@example.com
echo
echo "=== The payroll mails: each names the days of its punches in the subject and"
echo "=== describes its whole file, the runs that collected it and the terminals not read"
show_mails nomina@example.com

echo
echo "=== The status page (Pagina= of [Exportador]), rewritten by every run and --check:"
echo "    file://$PWD/$DEMO/estado/relojes.html"
echo "    as the first run left it: file://$PWD/$DEMO/estado/primera-corrida.html"
