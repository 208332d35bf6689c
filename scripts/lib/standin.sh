# Sourced by scripts/run. start_standin BINARY [ARGS...] starts the local platform stand-in on
# 127.0.0.1:18413 with its notification channel on 9413, or on free ports where another program
# holds those, and returns once both listen. It then sets standin_pid, standin_log,
# VYN_PLATFORM_URL and VYN_NOTIFY_PORT. When the stand-in cannot start it says why, naming the
# port, and returns non-zero with nothing left running.
start_standin() {
  local bin="$1"
  shift
  local port=18413 notify=9413 attempt deadline
  standin_log="$(mktemp)"
  for attempt in 1 2 3; do
    "$bin" --port "$port" --notify-port "$notify" "$@" >"$standin_log" 2>&1 &
    standin_pid=$!
    # Generous: on a loaded machine a first start can take a while, and this only catches a hang.
    deadline=$((SECONDS + 120))
    while ! grep -q '^notification channel on port ' "$standin_log"; do
      if ! kill -0 "$standin_pid" 2>/dev/null; then
        break
      fi
      if [ "$SECONDS" -ge "$deadline" ]; then
        kill "$standin_pid" 2>/dev/null || true
        wait "$standin_pid" 2>/dev/null || true
        echo "The platform stand-in did not start listening on 127.0.0.1:$port and :$notify within two minutes." >&2
        return 1
      fi
      sleep 0.1
    done
    if grep -q '^notification channel on port ' "$standin_log"; then
      VYN_PLATFORM_URL="$(sed -n 's/^platform stand-in on //p' "$standin_log" | head -n 1)"
      VYN_NOTIFY_PORT="$(sed -n 's/^notification channel on port //p' "$standin_log" | head -n 1)"
      export VYN_PLATFORM_URL VYN_NOTIFY_PORT
      return 0
    fi
    wait "$standin_pid" 2>/dev/null || true
    if [ "$port" != 0 ] && grep -qx "cannot listen on 127.0.0.1:$port" "$standin_log"; then
      echo "Port $port on 127.0.0.1 is taken; the stand-in takes a free port instead." >&2
      port=0
    elif [ "$notify" != 0 ] && grep -qx "cannot listen on 127.0.0.1:$notify" "$standin_log"; then
      echo "Port $notify on 127.0.0.1 is taken; the notification channel takes a free port instead." >&2
      notify=0
    else
      cat "$standin_log" >&2
      echo "The platform stand-in did not start (127.0.0.1:$port, notification channel :$notify)." >&2
      return 1
    fi
  done
  cat "$standin_log" >&2
  echo "The platform stand-in did not start (127.0.0.1:$port, notification channel :$notify)." >&2
  return 1
}
