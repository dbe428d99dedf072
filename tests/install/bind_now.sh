#!/usr/bin/env bash
# Immediate binding of the programs and libraries below a folder: each must
# carry BIND_NOW (the dynamic flag FLAGS BIND_NOW, or NOW in FLAGS_1), so the
# loader resolves every symbol before main and the relocations it made can
# be read-only for the whole run (what lintian's hardening-no-bindnow asks).
#
# usage: bind_now.sh BUILD_DIR CXX   the check proven on two small programs
#                                    made with CXX, then run on the build tree
# Sourced (install_test.sh), it only defines check_bind_now.

# Checks every ELF file below each FOLDER; says which bind lazily and fails.
check_bind_now() {  # FOLDER...
  local file flags checked=0 bad=0
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | cmp -s - <(printf '\177ELF') || continue
    checked=$((checked + 1))
    flags=$(LC_ALL=C readelf -d "$file" 2>/dev/null | grep -E '\((FLAGS|FLAGS_1)\)' || true)
    if ! grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW([[:space:]]|$)' <<<"$flags"; then
      echo "binds lazily (no BIND_NOW): $file" >&2
      bad=$((bad + 1))
    fi
  done < <(find "$@" -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)
  if [ "$checked" -eq 0 ]; then
    echo "no program or library below $*" >&2
    return 1
  fi
  echo "immediate binding of $checked programs and libraries below $*: $([ "$bad" -eq 0 ] && echo all || echo "$bad without it")"
  [ "$bad" -eq 0 ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  BUILD=$1
  CXX=$2
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/corwin bind now.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  # The check itself: it must refuse a program bound lazily and take one
  # bound at once.
  printf 'int main() { return 0; }\n' >"$WORK/main.cpp"
  for fixture in 'lazy:-Wl,-z,lazy' 'now:-Wl,-z,now'; do
    name=${fixture%%:*}
    mkdir -p "$WORK/$name"
    "$CXX" "$WORK/main.cpp" "${fixture#*:}" -o "$WORK/$name/program"
  done
  if check_bind_now "$WORK/lazy" 2>/dev/null; then
    echo "FAILED: the check takes $WORK/lazy/program, bound lazily" >&2
    exit 1
  fi
  check_bind_now "$WORK/now" || { echo "FAILED: the check refuses a program bound at once" >&2; exit 1; }

  check_bind_now "$BUILD" || { echo "FAILED: the build tree has programs or libraries bound lazily" >&2; exit 1; }
  echo "PASSED"
fi
