#!/usr/bin/env bash
# The suite as an administrator gets it, tried away from the build tree:
#   tree     `cmake --install` into a prefix with a blank in its path, the
#            tree then moved elsewhere and run from there;
#   package  the two Debian packages built with CPack from this build: their
#            control data read with `dpkg-deb`, both checked by lintian, and
#            corvana-exporter's files alone unpacked with `dpkg-deb -x` and
#            run from there (nothing is installed on this machine);
#   units    the systemd units checked by `systemd-analyze verify`.
# Each tree's run paths and immediate binding are checked (run_paths.sh,
# bind_now.sh); each run is `--version`, `--check` and a whole run of
# Pakto_eMail against emulated terminals on loopback and the test mail
# server, the password read from a file given by ClaveArchivo (not ASCII, so
# the field cipher could not have kept it).
#
# usage: install_test.sh tree|package|units BUILD_DIR SOURCE_DIR
# Exit status 0 passed, 77 skipped (a tool this part needs is missing), other
# failed.
set -euo pipefail

MODE=$1
BUILD=$(cd "$2" && pwd)
SOURCE=$(cd "$3" && pwd)
case "$MODE" in
  tree) NET=127.0.16 ;;
  *) NET=127.0.17 ;;
esac

WORK=$(mktemp -d "${TMPDIR:-/tmp}/corwin install.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# check_run_paths, check_bind_now
source "$SOURCE/tests/install/run_paths.sh"
source "$SOURCE/tests/install/bind_now.sh"

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
step() { echo "--- $*"; }

# Nothing of the build tree may leak into what is tried.
unset CORWIN_REGISTRY CORWIN_ROOT CREDENTIALS_DIRECTORY
export QT_QPA_PLATFORM=offscreen

# No library of the tried tree may be found in the build tree.
check_libraries() {  # BIN_DIR
  local program out
  for program in "$1"/*; do
    out=$(ldd "$program") || fail "ldd $program"
    if grep -q "not found" <<<"$out"; then fail "$program misses a library:"$'\n'"$out"; fi
    if grep -qF "$BUILD" <<<"$out"; then fail "$program takes a library from the build tree:"$'\n'"$out"; fi
  done
}

# Every program names itself and the project version.
check_versions() {  # BIN_DIR
  local version program out
  version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
  [ -n "$version" ] || fail "no project version in CMakeLists.txt"
  for program in "$1"/*; do
    out=$("$program" --version) || fail "$program --version ended with $?"
    grep -qF "$version" <<<"$out" || fail "$program --version says '$out', not $version"
  done
}

# A mail server on loopback with its own certificate, an account whose
# password has letters the field cipher refuses.
MAILUSER=envios@example.com
MAILPASS='Clave-Año-Ñandú-€'
start_mail_server() {
  mkdir -p "$WORK/mail/received"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/mail/key.pem" \
    -out "$WORK/mail/cert.pem" 2>/dev/null
  /usr/bin/python3 "$SOURCE/tests/mail/smtp_server.py" "$WORK/mail/cert.pem" \
    "$WORK/mail/key.pem" "$MAILUSER" "$MAILPASS" "$WORK/mail/received" 0 \
    >"$WORK/mail/server.out" 2>&1 &
  PIDS+=($!)
}

# Two emulated terminals, served by the emulator in BIN_DIR. Each part has
# loopback addresses of its own, so the parts may run side by side.
start_terminals() {  # BIN_DIR
  mkdir -p "$WORK/terminals"
  cat >"$WORK/terminals/entrada.txt" <<TXT
address=$NET.1
number=1
model=ABC123
record=123;2014-03-21 08:05:33;0;1
record=4567;2014-03-21 08:11:02;0;1
TXT
  cat >"$WORK/terminals/almacen.txt" <<TXT
address=$NET.2
number=12
model=XYZ-900
record=89;2014-03-21 07:01:45;0;2
TXT
  "$1/corwin-terminal-emulator" "$WORK"/terminals/*.txt >"$WORK/emulator.out" 2>&1 &
  PIDS+=($!)
}

wait_for_servers() {
  local _
  for _ in $(seq 100); do
    if grep -q '^ready' "$WORK/mail/server.out" 2>/dev/null &&
       [ "$(grep -c '^escuchando en' "$WORK/emulator.out" 2>/dev/null || true)" -ge 2 ]; then
      return 0
    fi
    sleep 0.1
  done
  cat "$WORK/mail/server.out" "$WORK/emulator.out" >&2 || true
  fail "the mail server or the emulated terminals did not start"
}

# An install root from the shipped sample, pointed at the loopback servers.
make_root() {  # EXAMPLES_DIR ROOT
  local examples=$1 root=$2 port
  port=$(sed -n 's/^ready //p' "$WORK/mail/server.out")
  mkdir -p "$root"
  [ -f "$examples/CorSetUp.Ini" ] && [ -f "$examples/IPs.txt" ] && [ -f "$examples/README.md" ] ||
    fail "the sample install root is incomplete in $examples"
  printf '%s\n' "$MAILPASS" >"$root/mail password"
  chmod 600 "$root/mail password"
  # The sample's keys with this test's values; comments and order stay. The
  # sample's mailing time is taken out: this test wants the mail at once.
  sed -e 's/^Servidor=.*/Servidor=127.0.0.1/' \
      -e "s/^Puerto=.*/Puerto=$port/" \
      -e "s/^Usuario=.*/Usuario=$MAILUSER/" \
      -e "s|^;* *ClaveArchivo=.*|ClaveArchivo=$root/mail password|" \
      -e "s|^;* *CA=.*|CA=$WORK/mail/cert.pem|" \
      -e "s/^Envio=/;Envio=/" \
      "$examples/CorSetUp.Ini" >"$root/CorSetUp.Ini"
  grep -q "^ClaveArchivo=$root/mail password" "$root/CorSetUp.Ini" ||
    fail "the sample CorSetUp.Ini has no ClaveArchivo line to fill in"
  grep -q "^CA=" "$root/CorSetUp.Ini" || printf 'CA=%s\n' "$WORK/mail/cert.pem" >>"$root/CorSetUp.Ini"
  printf '%s Entrada principal\r\n%s Almacén\r\n' "$NET.1" "$NET.2" >"$root/IPs.txt"
}

# --check, then a whole run; both must finish with status 0, the records
# must be in the record file and the mail must have arrived.
run_exporter() {  # BIN_DIR ROOT
  local bin=$1 root=$2 status
  step "Pakto_eMail --check"
  set +e
  "$bin/Pakto_eMail" --check --root "$root"
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "--check ended with status $status"

  step "Pakto_eMail (whole run)"
  set +e
  "$bin/Pakto_eMail" --root "$root"
  status=$?
  set -e
  [ "$status" -eq 0 ] || { cat "$root/Log/e-Mail_LOG.Log" >&2 || true; fail "the run ended with status $status"; }
  local lines
  lines=$("$bin/corwin-unseal" "$root/ZKM/DIVerivi.Zkm" | grep -c . || true)
  [ "$lines" -eq 3 ] || fail "the record file holds $lines records, not 3"
  ls "$WORK"/mail/received/*.msg >/dev/null 2>&1 || fail "no mail arrived"
  if grep -rqF "$MAILPASS" "$root/Log"; then fail "the run log shows the password"; fi
}

try_tree() {  # PREFIX (the tree whose bin/ and lib/ are tried) EXAMPLES_DIR [EMULATOR_BIN_DIR]
  local tree=$1
  check_run_paths "$tree" || fail "run paths with an empty or relative element in $tree"
  check_bind_now "$tree" || fail "programs or libraries bound lazily in $tree"
  check_libraries "$tree/bin"
  check_versions "$tree/bin"
  start_mail_server
  start_terminals "${3:-$tree/bin}"
  wait_for_servers
  make_root "$2" "$WORK/root dir"
  run_exporter "$tree/bin" "$WORK/root dir"
}

case "$MODE" in
  tree)
    PREFIX="$WORK/install prefix/usr local"
    step "cmake --install into '$PREFIX'"
    cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.out" 2>&1 ||
      { cat "$WORK/install.out" >&2; fail "cmake --install"; }
    for f in bin/Pakto_eMail lib/corwin/components.ini share/man/man1/Pakto_eMail.1.gz \
             share/man/man5/corvana-files.5.gz share/man/es/man1/Pakto_eMail.1.gz \
             share/man/es/man5/corvana-files.5.gz lib/systemd/system/corvana-exporter.service \
             lib/systemd/system/corvana-exporter.timer etc/logrotate.d/corvana \
             share/doc/corvana-exporter/README.md share/doc/corvana-exporter/GUIA.md \
             share/doc/corvana-exporter/copyright; do
      [ -e "$PREFIX/$f" ] || fail "$f was not installed"
    done
    if grep -qF "$BUILD" "$PREFIX/lib/corwin/components.ini"; then
      fail "the installed registry points into the build tree"
    fi
    MOVED="$WORK/moved elsewhere"
    step "tree moved to '$MOVED'"
    mv "$PREFIX" "$MOVED"
    try_tree "$MOVED" "$MOVED/share/doc/corvana-exporter/examples"

    step "a registry that cannot be written"
    mkdir -p "$WORK/blocked/lib/corwin/components.ini"
    if cmake --install "$BUILD" --prefix "$WORK/blocked" >"$WORK/blocked.out" 2>&1; then
      fail "an install whose registry cannot be written succeeded"
    fi
    grep -q "Cannot write the component registry" "$WORK/blocked.out" ||
      { cat "$WORK/blocked.out" >&2; fail "no clear message for the registry"; }
    ;;

  package)
    command -v cpack >/dev/null && command -v dpkg-deb >/dev/null &&
      command -v dpkg-shlibdeps >/dev/null || skip "cpack, dpkg-deb or dpkg-shlibdeps is missing"
    command -v lintian >/dev/null ||
      fail "lintian is missing: install the Debian package lintian (./run test installs it)"
    # The suite's version with the Debian revision of the packages' changelog.
    version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
    version=$(sed -n "1s/^corvana (\($version-[^)]*\)).*/\1/p" "$SOURCE/packaging/debian/changelog")
    [ -n "$version" ] || fail "packaging/debian/changelog starts with no entry for the suite's version"
    # The exporter's windows are a plug-in of corvana-desktop where the build
    # makes it; until then they are linked into Pakto_eMail, which then needs
    # Qt, and the checks that corvana-exporter is free of Qt wait for it.
    PLUGIN=
    [ -e "$BUILD/bin/libcorvana_exporter_windows.so" ] && PLUGIN=yes

    step "cpack"
    (cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.out" 2>&1) ||
      { cat "$WORK/cpack.out" >&2; fail "cpack"; }
    EXPORTER=$WORK/package/corvana-exporter_${version}_amd64.deb
    DESKTOP=$WORK/package/corvana-desktop_${version}_amd64.deb
    [ -f "$EXPORTER" ] && [ -f "$DESKTOP" ] ||
      { ls "$WORK/package" >&2; fail "cpack made no corvana-exporter and corvana-desktop $version"; }

    step "dpkg-deb -I"
    for deb in "$EXPORTER" "$DESKTOP"; do
      dpkg-deb -I "$deb"
      name=$(basename "$deb"); name=${name%%_*}
      [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$deb is not the package $name"
      [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name is not version $version"
      [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "$name is not for amd64"
      # The registry is written by the maintainer scripts: no package owns it.
      if dpkg-deb -c "$deb" | grep -q 'components\.ini'; then fail "$name ships the component registry"; fi
    done
    DEPENDS=$(dpkg-deb -f "$EXPORTER" Depends)
    for want in libc6 libcurl4 adduser; do
      grep -q "$want" <<<"$DEPENDS" || fail "corvana-exporter does not depend on $want: $DEPENDS"
    done
    if grep -qi 'gstreamer\|libgst' <<<"$DEPENDS"; then fail "corvana-exporter depends on GStreamer: $DEPENDS"; fi
    if [ -n "$PLUGIN" ] && grep -qi 'qt' <<<"$DEPENDS"; then fail "corvana-exporter depends on Qt: $DEPENDS"; fi
    DEPENDS=$(dpkg-deb -f "$DESKTOP" Depends)
    grep -qF "corvana-exporter (= $version)" <<<"$DEPENDS" ||
      fail "corvana-desktop does not depend on corvana-exporter (= $version): $DEPENDS"
    grep -q libqt6widgets6 <<<"$DEPENDS" || fail "corvana-desktop does not depend on Qt: $DEPENDS"
    size=$(dpkg-deb -f "$EXPORTER" Installed-Size)
    # A sanitizer build's programs carry their instrumentation: the size
    # goal is the release build's.
    if grep -q '^CORWIN_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt"; then
      echo "corvana-exporter installs $size KiB (sanitizer build: size not checked)"
    else
      [ "$size" -lt 10240 ] || fail "corvana-exporter installs $size KiB, not under 10 MiB"
    fi

    step "lintian"
    lintian --fail-on error,warning "$EXPORTER" "$DESKTOP" || fail "lintian finds errors or warnings"

    dpkg-deb -e "$EXPORTER" "$WORK/control"
    grep -q "adduser --system" "$WORK/control/postinst" || fail "postinst makes no system user"
    grep -q "/var/lib/corwin" "$WORK/control/postinst" || fail "postinst makes no install root"
    UNPACKED="$WORK/unpacked tree"
    dpkg-deb -x "$EXPORTER" "$UNPACKED"
    for f in usr/lib/systemd/system/corvana-exporter.service usr/lib/systemd/system/corvana-exporter.timer \
             etc/logrotate.d/corvana usr/share/man/man1/Pakto_eMail.1.gz usr/share/man/man5/corvana-files.5.gz \
             usr/share/doc/corvana-exporter/README.md usr/share/doc/corvana-exporter/GUIA.md \
             usr/share/doc/corvana-exporter/changelog.Debian.gz \
             usr/share/doc/corvana-exporter/changelog.gz \
             usr/share/doc/corvana-exporter/copyright usr/share/doc/corvana-exporter/examples/README.md \
             usr/share/doc/corvana-exporter/examples/corvana-exporter.rules.yml; do
      [ -e "$UNPACKED/$f" ] || fail "corvana-exporter lacks $f"
    done
    # Every English manual page has its Spanish one in the same package, and
    # man shows it in Spanish.
    for deb in "$EXPORTER" "$DESKTOP"; do
      contents=$(dpkg-deb -c "$deb")
      pages=$(grep -o '\./usr/share/man/man[1-9]/[^ ]*\.gz$' <<<"$contents" || true)
      [ -n "$pages" ] || fail "$(basename "$deb") has no manual page"
      for page in $pages; do
        spanish=${page/\/share\/man\//\/share\/man\/es\/}
        grep -qF " $spanish" <<<"$contents" || fail "$(basename "$deb") has $page but not $spanish"
      done
    done
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$UNPACKED/usr/share/man/es/man1/Pakto_eMail.1.gz" 2>&1) ||
      fail "man cannot show the Spanish page of Pakto_eMail"
    grep -q "^DESCRIPCIÓN" <<<"$out" || fail "the Spanish page of Pakto_eMail is not in Spanish:"$'\n'"$out"
    # The sample's README names only files the package installs beside it.
    for ref in $(grep -o '`[^` ]*README\.md`' "$UNPACKED/usr/share/doc/corvana-exporter/examples/README.md" | tr -d '`'); do
      case "$ref" in
        /*) target=$UNPACKED$ref ;;
        *) target=$UNPACKED/usr/share/doc/corvana-exporter/examples/$ref ;;
      esac
      [ -e "$target" ] || fail "the sample's README names $ref, which the package does not install"
    done
    grep -q '^ExecStart="/usr/bin/Pakto_eMail" --root /var/lib/corwin' \
      "$UNPACKED/usr/lib/systemd/system/corvana-exporter.service" ||
      fail "the packaged unit does not start /usr/bin/Pakto_eMail"

    # The registry as the postinst writes it: the package's component
    # libraries registered by its corwin-regsvr, beside its runtime.
    components=$(sed -n 's/^components="\(.*\)"$/\1/p' "$WORK/control/postinst")
    [ -n "$components" ] || fail "postinst names no component library"
    for library in $components; do
      "$UNPACKED/usr/bin/corwin-regsvr" "$UNPACKED/usr/lib/corwin/$library" ||
        fail "the package's corwin-regsvr cannot register $library"
    done
    [ -f "$UNPACKED/usr/lib/corwin/components.ini" ] || fail "corwin-regsvr wrote no registry beside the runtime"
    # corvana-exporter alone, against the build tree's terminal emulator.
    try_tree "$UNPACKED/usr" "$UNPACKED/usr/share/doc/corvana-exporter/examples" "$BUILD/bin"

    if [ -n "$PLUGIN" ]; then
      step "Pakto_eMail --gui without corvana-desktop"
      set +e
      out=$("$UNPACKED/usr/bin/Pakto_eMail" --gui --root "$WORK/root dir" 2>&1)
      status=$?
      set -e
      echo "$out"
      [ "$status" -eq 2 ] || fail "--gui without its windows ended with status $status, not 2"
      grep -q corvana-desktop <<<"$out" || fail "--gui without its windows does not name corvana-desktop"
    else
      echo "--- the exporter's windows are no plug-in in this build: --gui is not tried"
    fi
    ;;

  units)
    command -v systemd-analyze >/dev/null || skip "systemd-analyze is missing"
    mkdir -p "$WORK/units"
    # The units as installed, ExecStart naming a program that exists.
    for unit in corvana-exporter.service corvana-exporter.timer; do
      sed "s|@CORWIN_BINDIR@|$BUILD/bin|g" "$SOURCE/packaging/systemd/$unit.in" >"$WORK/units/$unit"
    done
    step "systemd-analyze verify"
    # Without a running systemd, verify still checks the syntax, every
    # directive and that ExecStart is executable. Any complaint fails.
    out=$(cd "$WORK/units" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
      "$WORK/units/corvana-exporter.service" "$WORK/units/corvana-exporter.timer" 2>&1) || {
      echo "$out" >&2; fail "systemd-analyze verify"; }
    [ -z "$out" ] || { echo "$out" >&2; fail "systemd-analyze verify complains"; }
    echo "${out:-clean}"

    step "systemd-analyze security"
    # The sandbox of the service, scored offline from the unit file: 0 is
    # the tightest, 10 none at all. Above 2.5 a setting has been dropped or
    # loosened; the listing shows which.
    out=$(cd "$WORK/units" && systemd-analyze security --offline=yes --no-pager \
      "$WORK/units/corvana-exporter.service" 2>&1) || {
      echo "$out" >&2; fail "systemd-analyze security"; }
    exposure=$(sed -n 's/.*Overall exposure level for corvana-exporter\.service: \([0-9][0-9.]*\).*/\1/p' <<<"$out")
    [ -n "$exposure" ] || { echo "$out" >&2; fail "systemd-analyze security gave no overall exposure level"; }
    echo "exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' ||
      { grep '✗' <<<"$out" >&2 || true; fail "the service's exposure is $exposure, above 2.5"; }
    ;;

  *)
    echo "usage: install_test.sh tree|package|units BUILD_DIR SOURCE_DIR" >&2
    exit 2
    ;;
esac
echo "PASSED: $MODE"
