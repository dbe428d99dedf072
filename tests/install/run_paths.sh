#!/usr/bin/env bash
# The run paths (DT_RPATH, DT_RUNPATH) of the programs and libraries below a
# folder. No element may be empty (a leading or trailing colon, "::"): the
# loader takes it for the current folder, so a program started as root in a
# folder a user can write would load that user's libraries before main. No
# element may be relative either, unless it starts at $ORIGIN, the file's
# own folder.
#
# usage: run_paths.sh BUILD_DIR CXX   the check proven on three small
#                                     programs made with CXX, then run on
#                                     the build tree
# Sourced (install_test.sh), it only defines check_run_paths.

# Checks every ELF file below each FOLDER; says which are wrong and fails.
check_run_paths() {  # FOLDER...
  local file paths path element elements checked=0 bad=0
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | cmp -s - <(printf '\177ELF') || continue
    checked=$((checked + 1))
    paths=$(LC_ALL=C readelf -d "$file" 2>/dev/null |
      sed -n 's/.*(R[UN]*PATH) *Library r[a-z]*path: \[\(.*\)\]$/\1/p' || true)
    while IFS= read -r path; do
      [ -n "$path" ] || continue
      case "$path" in
        :* | *: | *::*)
          echo "run path with an empty element: $file [$path]" >&2
          bad=$((bad + 1))
          continue
          ;;
      esac
      IFS=: read -r -a elements <<<"$path"
      for element in "${elements[@]}"; do
        case "$element" in
          /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
          *)
            echo "run path with a relative element: $file [$path]" >&2
            bad=$((bad + 1))
            ;;
        esac
      done
    done <<<"$paths"
  done < <(find "$@" -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)
  if [ "$checked" -eq 0 ]; then
    echo "no program or library below $*" >&2
    return 1
  fi
  echo "run paths of $checked programs and libraries below $*: $([ "$bad" -eq 0 ] && echo clean || echo "$bad wrong")"
  [ "$bad" -eq 0 ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  BUILD=$1
  CXX=$2
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/corwin run paths.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  # The check itself: it must refuse an empty and a relative element, and
  # take $ORIGIN and absolute ones.
  printf 'int main() { return 0; }\n' >"$WORK/main.cpp"
  for fixture in 'empty:/usr/lib:' 'relative:lib' 'fine:$ORIGIN/../lib:/usr/lib'; do
    name=${fixture%%:*}
    mkdir -p "$WORK/$name"
    "$CXX" "$WORK/main.cpp" -Wl,-rpath,"${fixture#*:}" -o "$WORK/$name/program"
  done
  for name in empty relative; do
    if check_run_paths "$WORK/$name" 2>/dev/null; then
      echo "FAILED: the check takes the $name element of $WORK/$name/program" >&2
      exit 1
    fi
  done
  check_run_paths "$WORK/fine" || { echo "FAILED: the check refuses a fine run path" >&2; exit 1; }

  check_run_paths "$BUILD" || { echo "FAILED: the build tree has wrong run paths" >&2; exit 1; }
  echo "PASSED"
fi
