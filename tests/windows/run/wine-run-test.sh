#!/bin/sh
# wine-run's second start: a fake wine on PATH plays Wine failing to start a process
# (start.exe's message, exit code 1) for the first FAILS starts, then runs the program.
# wine-run-test.sh WINE_RUN WORK
set -u
wine_run=$1 work=$2
rm -rf "$work" && mkdir -p "$work/bin" "$work/prefix" && touch "$work/prefix/system.reg"
cat >"$work/bin/wine" <<'FAKE'
#!/bin/sh
count=$(cat "$FAKE_DIR/starts" 2>/dev/null || echo 0)
count=$((count + 1))
echo "$count" >"$FAKE_DIR/starts"
if [ "$count" -le "$FAILS" ]; then
    printf 'Application could not be started, or no application associated with the specified file.\r\nShellExecuteEx failed: Internal error.\r\n\r\n'
    exit 1
fi
echo "ran $*"
echo "to stderr" >&2
exit "$CODE"
FAKE
chmod +x "$work/bin/wine"
status=0

# case FAILS CODE: expected stdout, exit code, starts and log lines
check() {
    rm -f "$work/starts" "$work/prefix/wine-run.log"
    out=$(PATH="$work/bin:$PATH" FAKE_DIR=$work FAILS=$1 CODE=$2 \
        "$wine_run" "$work/prefix" prog "a b" c 2>"$work/err")
    code=$?
    starts=$(cat "$work/starts")
    logged=$(cat "$work/prefix/wine-run.log" 2>/dev/null | wc -l)
    if [ "$out" != "$3" ] || [ "$code" != "$4" ] || [ "$starts" != "$5" ] || [ "$logged" != "$6" ]; then
        echo "FAILS=$1 CODE=$2: got stdout \"$out\", exit $code, $starts starts, $logged log lines;" \
            "expected \"$3\", exit $4, $5 starts, $6 log lines"
        status=1
    fi
}

check 0 0 "ran prog.exe a b c" 0 1 0
# The program's own exit code 1 is its answer, not a failed start.
check 0 1 "ran prog.exe a b c" 1 1 0
check 1 7 "ran prog.exe a b c" 7 2 1
check 2 0 "ran prog.exe a b c" 0 3 2
# Three failed starts: Wine's message and exit code are what the caller sees.
check 3 0 "$(printf 'Application could not be started, or no application associated with the specified file.\r\nShellExecuteEx failed: Internal error.\r\n\r')" 1 3 2
if [ "$(cat "$work/err")" != "" ]; then
    echo "stderr of a start that never ran is not empty"
    status=1
fi
rm -f "$work/starts"
PATH="$work/bin:$PATH" FAKE_DIR=$work FAILS=0 CODE=0 "$wine_run" "$work/prefix" prog >/dev/null 2>"$work/err"
if [ "$(cat "$work/err")" != "to stderr" ]; then
    echo "the program's stderr is not passed on"
    status=1
fi
[ "$status" = 0 ] && echo "wine-run: all cases passed"
exit "$status"
