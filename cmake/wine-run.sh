#!/usr/bin/env bash
# Runs a Win32 program under Wine quietly: no debug channels, no Mono or Gecko prompts. The
# prefix is made first if it is missing, once, however many of these start together.
# (wine64-run.sh runs 64-bit programs through here, with 64-bit Wine and a prefix of its own.)
#
# A Wine that never reached the program (its prefix, its server or its loader failed) is told
# apart from a program that ran and failed: Wine's loader names each module it maps (the
# loaddll channel, filtered out of the output), and the program's own line says it was reached.
# Only a start that never reached the program is tried once more, and both attempts say so.
export WINEDEBUG=${WINEDEBUG:--all}
# No debugger either: a program that crashes ends at once and its test fails, rather than waiting.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}
wine=${QUORRIN_WINE:-wine}
program=$(basename "${1:-}")
[[ "$program" == *.* ]] || program=$program.exe
reached=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$reached"' EXIT

# One attempt: the program's status, or Wine's where it never got that far.
attempt() {
  local status=0
  : >"$reached"
  if ! "$(dirname "$0")/wine-prefix.sh"; then
    echo "wine-run: Wine's prefix could not be made (above)" >&2
    return 1
  fi
  # stdout goes straight through; stderr passes a filter that keeps Wine's loader lines out of it.
  { WINEDEBUG="$WINEDEBUG,+loaddll" "$wine" "$@" 2>&1 1>&3 3>&- |
      awk -v program="$program" -v reached="$reached" '
        /^[0-9a-f]+:trace:loaddll:/ {
          if (!found && index(tolower($0), "\\" tolower(program) "\"")) { found = 1; print "" > reached; close(reached) }
          next
        }
        { print > "/dev/stderr"; fflush("/dev/stderr") }'
    status=${PIPESTATUS[0]}
  } 3>&1
  return "$status"
}

status=0
attempt "$@" || status=$?
[ -s "$reached" ] && exit "$status"
echo "wine-run: Wine did not start $program (Wine's exit status $status; its messages, if any, are above); trying once more" >&2
status=0
attempt "$@" || status=$?
[ -s "$reached" ] && exit "$status"
echo "wine-run: Wine did not start $program again (Wine's exit status $status); giving up" >&2
exit $(( status == 0 ? 1 : status ))
