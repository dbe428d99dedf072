#!/usr/bin/env bash
# The exporter's demo: three emulated terminals on loopback (a type-1 terminal,
# a type-2 terminal and one that refuses the link), a fresh install root under
# build/demo, one run of Pakto_eMail, then what it left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build/bin
DEMO=build/demo
ROOT=$DEMO/root
rm -rf "$DEMO"
mkdir -p "$ROOT" "$DEMO/terminals"

# Files the suite reads are Windows-1252 with CR LF line ends.
cp1252() { sed 's/$/\r/' | iconv -f UTF-8 -t WINDOWS-1252; }

cat > "$DEMO/terminals/entrada.txt" <<'TXT'
address=127.0.0.71
number=1
model=ABC123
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
TXT
cat > "$DEMO/terminals/oficinas.txt" <<'TXT'
address=127.0.0.73
number=3
model=ABC123
fault=refuse
record=77;2014-03-21 09:00:00;0;1
TXT

cp1252 > "$ROOT/CorSetUp.Ini" <<'TXT'
[SetUp.System]
Opción 0  = nomina@example.com
Opción 1  = Comercial Demostración S.A.
Opción 2  = Recursos Humanos

[Relojes]
Reloj_01=01-ABC123
Reloj_02=02-XYZ-900
TXT
cp1252 > "$ROOT/IPs.txt" <<'TXT'
127.0.0.71 Entrada principal
127.000.000.072 Almacén
127.0.0.73 Oficinas (apagado)
TXT

"$BIN/corwin-terminal-emulator" "$DEMO"/terminals/*.txt > "$DEMO/emulator.out" 2>&1 &
EMULATOR=$!
trap 'kill "$EMULATOR" 2>/dev/null; wait "$EMULATOR" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ "$(grep -c '^listening on' "$DEMO/emulator.out" || true)" -ge 3 ] && break
  sleep 0.1
done
cat "$DEMO/emulator.out"

echo
echo "=== Pakto_eMail --root $ROOT"
set +e
"$BIN/Pakto_eMail" --root "$ROOT" 2>&1 | cat
STATUS=${PIPESTATUS[0]}
set -e
case $STATUS in
  0) MEANING="the run finished" ;;
  5) MEANING="the mail could not be sent; the record file is kept for the next run" ;;
  *) MEANING="the run stopped" ;;
esac
echo "=== exit status $STATUS: $MEANING"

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
