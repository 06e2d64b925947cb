# Sourced by the suites under scripts/tests.d/: the closing line "<suite>: N passed, N failed",
# GoogleTest counts and what a timed-out run reports. Set `suite` before sourcing. The suites run
# under the project's Node.js.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/node-env.sh"
passed=0
failed=0

# Ends the suite as one failure with the reason.
suite_abort() { # reason
  echo "$suite: $1"
  echo "$suite: 0 passed, 1 failed"
  exit 1
}

# Adds one GoogleTest run's counts; a run that crashed or printed no summary counts as one failure.
gtest_tally() { # exit code, output
  local rc=$1 out=$2 p f
  p=$(grep -oP '^\[  PASSED  \] \K[0-9]+' <<<"$out" | tail -1)
  f=$(grep -cP '^\[  FAILED  \] \S+ \([0-9]+ ms\)$' <<<"$out")
  p=${p:-0}
  f=${f:-0}
  if ((rc != 0 && f == 0)); then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
}

# Counts one check: passed when the condition (a command) succeeds.
check() { # name, condition...
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

# Prints the closing line of tallied runs; fails unless something passed and nothing failed.
suite_close() {
  echo "$suite: $passed passed, $failed failed"
  ((failed == 0 && passed > 0))
}

# Runs a command under `timeout` (seconds, then a kill 10 s later). `timeout` puts the command in
# a process group of its own, which a signal meant for the suite would miss: pass it on, so an
# interrupted suite leaves nothing running.
run_timed() { # seconds, command...
  local limit=$1 pid rc
  shift
  timeout -k 10 "$limit" "$@" &
  pid=$!
  trap 'kill -TERM '"$pid"' 2>/dev/null' INT TERM HUP
  wait "$pid"
  rc=$?
  # A signal ends the wait early: wait for the command's real end.
  while kill -0 "$pid" 2>/dev/null; do
    wait "$pid"
    rc=$?
  done
  trap - INT TERM HUP
  return "$rc"
}

# Passes on the exit code of a run under `timeout`, saying so when it was cut short.
suite_exit() { # exit code
  if (($1 == 124 || $1 == 137)); then
    echo "$suite: timed out"
    echo "$suite: 0 passed, 1 failed"
    exit 1
  fi
  exit "$1"
}

# Drops what Xvfb sessions print on standard error that says nothing about the test. It outlives
# an interrupt, so the suite's own last words on standard error still have a reader.
session_noise() {
  trap '' INT TERM HUP
  grep -v -e dbus-daemon -e SpiRegistry >&2
}
