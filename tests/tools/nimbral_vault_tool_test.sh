#!/usr/bin/env bash
# Drives nimbral-vault as a user would: secrets on standard input, output compared with the
# reference fixtures. Every failure must print nothing to standard output and exit non-zero.
set -uo pipefail
tool=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password='корректная лошадь 🐴 battery'
failures=0
passed=0

pass() { passed=$((passed + 1)); }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# expect_output NAME INPUT EXPECTED_FILE ARGS...
expect_output() {
    local name=$1 input=$2 expected=$3
    shift 3
    if printf '%s' "$input" | "$tool" "$@" >"$work/out" 2>"$work/err" && cmp -s "$work/out" "$expected"; then
        pass
    else
        fail "$name: $(cat "$work/err")"
    fi
}

# expect_failure NAME INPUT STDERR_PATTERN ARGS...
expect_failure() {
    local name=$1 input=$2 pattern=$3
    shift 3
    printf '%s' "$input" | "$tool" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    if [ "$status" -ne 0 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
        grep -q -- "$pattern" "$work/err" && ! grep -q -- "$password" "$work/err"; then
        pass
    else
        fail "$name: status $status, stdout $(wc -c <"$work/out") bytes, stderr: $(cat "$work/err")"
    fi
}

vault="$fixtures/reference-vault.json"
expect_output "backup with the master password" "$password"$'\n' "$vault" decrypt "$fixtures/reference-backup.json"
expect_output "bundle with the master password, no final newline" "$password" "$vault" decrypt "$fixtures/reference-bundle.json"
expect_output "bundle with the recovery key, CRLF line" $'Recovery Key 2025\r\n' "$vault" decrypt "$fixtures/reference-bundle.json" --recovery
expect_output "bundle without recovery" $'1234\n' "$vault" decrypt "$fixtures/reference-bundle-no-recovery.json"

expect_failure "recovery not enabled" $'1234\n' "no recovery key" decrypt "$fixtures/reference-bundle-no-recovery.json" --recovery
expect_failure "wrong password" "$password "$'\n' "wrong master password" decrypt "$fixtures/reference-bundle.json"
expect_failure "recovery key in other case" $'recovery key 2025\n' "wrong recovery key" decrypt "$fixtures/reference-bundle.json" --recovery
expect_failure "no password" "" "no master password" decrypt "$fixtures/reference-bundle.json"
expect_failure "missing file" "$password" "cannot read" decrypt "$work/missing.json"
expect_failure "not JSON" "$password" "is not a vault file" decrypt "$fixtures/README.md"
expect_failure "bad vault JSON" $'pw\n' "is not vault JSON" encrypt "$fixtures/reference-bundle.json"
: >"$work/empty.json"
expect_failure "empty file" "$password" "is empty" decrypt "$work/empty.json"
# Six bytes that are not UTF-8 (a password typed in CP1251): refused, never decoded to U+FFFD.
expect_failure "password not UTF-8" $'\xef\xf0\xe8\xe2\xe5\xf2\n' "not UTF-8" decrypt "$fixtures/reference-bundle.json"
expect_failure "recovery key not UTF-8" $'\xef\xf0\xe8\n' "not UTF-8" decrypt "$fixtures/reference-bundle.json" --recovery
expect_failure "empty master password" $'\nrecovery\n' "master password is empty" encrypt "$vault"
expect_output "recovery key with spaces around it" $' Recovery Key 2025 \n' "$vault" decrypt "$fixtures/reference-bundle.json" --recovery
printf '{"format":"qb.encrypted-vault-backup","version":2,"bundle":{}}' >"$work/v2.json"
expect_failure "backup version 2" "$password" "UNSUPPORTED_BACKUP" decrypt "$work/v2.json"
sed 's/"version":3/"version":2/' "$fixtures/reference-bundle.json" >"$work/old.json"
expect_failure "bundle version 2" "$password" "UNSUPPORTED_BUNDLE" decrypt "$work/old.json"

# Options come in any order, before or after the file: each order gives the same output.
printf 'pw-order-1\nkey-order-1\n' | "$tool" encrypt "$vault" --output "$work/order.json" 2>"$work/err" || fail "encrypt FILE --output: $(cat "$work/err")"
expect_output "decrypt FILE --recovery" $'key-order-1\n' "$vault" decrypt "$work/order.json" --recovery
expect_output "decrypt --recovery FILE" $'key-order-1\n' "$vault" decrypt --recovery "$work/order.json"
expect_output "decrypt -- FILE" $'pw-order-1\n' "$vault" decrypt -- "$work/order.json"
rm -f "$work/order.json"
printf 'pw-order-2\n' | "$tool" encrypt --output "$work/order.json" "$vault" 2>"$work/err" || fail "encrypt --output FILE VAULT: $(cat "$work/err")"
expect_output "encrypt --output FILE VAULT" $'pw-order-2\n' "$vault" decrypt "$work/order.json"

# expect_usage NAME STDERR_PATTERN HINT_COMMAND ARGS...: exit 2, nothing on standard output, one
# line on standard error that says what is wrong and which help to read.
expect_usage() {
    local name=$1 pattern=$2 hint=$3
    shift 3
    "$tool" "$@" >"$work/out" 2>"$work/err" </dev/null
    local status=$?
    if [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
        grep -q -- "$pattern" "$work/err" && grep -qF -- "(see '$hint --help')" "$work/err"; then
        pass
    else
        fail "$name: status $status, stdout $(wc -c <"$work/out") bytes, stderr: $(cat "$work/err")"
    fi
}
bundle="$fixtures/reference-bundle.json"
expect_usage "no command" "no command given" "nimbral-vault"
expect_usage "unknown command" "unknown command 'open'" "nimbral-vault" open "$bundle"
expect_usage "unknown program option" "unknown option '--frob'" "nimbral-vault" --frob
expect_usage "decrypt: unknown option" "unknown option 'frob'" "nimbral-vault decrypt" decrypt "$bundle" --frob
expect_usage "decrypt: unknown option first" "unknown option 'frob'" "nimbral-vault decrypt" decrypt --frob "$bundle"
expect_usage "decrypt: another command's option" "unknown option 'output'" "nimbral-vault decrypt" decrypt "$bundle" --output x
expect_usage "decrypt: no FILE" "FILE is missing" "nimbral-vault decrypt" decrypt
expect_usage "decrypt: no FILE, only --recovery" "FILE is missing" "nimbral-vault decrypt" decrypt --recovery
expect_usage "decrypt: two files" "unexpected argument" "nimbral-vault decrypt" decrypt "$bundle" "$bundle"
expect_usage "decrypt: a value for --recovery" "unexpected value" "nimbral-vault decrypt" decrypt --recovery=yes "$bundle"
expect_usage "encrypt: --output without FILE" "missing value after '--output'" "nimbral-vault encrypt" encrypt "$vault" --output
expect_usage "encrypt: --output twice" "--output is given twice" "nimbral-vault encrypt" encrypt "$vault" --output a --output b
expect_usage "encrypt: no VAULT_JSON_FILE" "VAULT_JSON_FILE is missing" "nimbral-vault encrypt" encrypt --output "$work/x.json"
expect_usage "encrypt: --recovery" "unknown option 'recovery'" "nimbral-vault encrypt" encrypt "$vault" --recovery
expect_usage "pull: unknown option" "unknown option 'output'" "nimbral-vault pull" pull --output x
[ ! -e "$work/x.json" ] && [ ! -e a ] && [ ! -e b ] || fail "a refused command line wrote a file"

# --help for the program and for each command: its own text on standard output, exit 0, and no
# secret is read.
for command in "" decrypt encrypt pull; do
    for flag in --help -h; do
        name="${command:-nimbral-vault} $flag"
        # shellcheck disable=SC2086
        if "$tool" $command "$flag" >"$work/out" 2>"$work/err" </dev/null &&
            [ ! -s "$work/err" ] && head -n 1 "$work/out" | grep -q "^usage: nimbral-vault ${command}"; then
            pass
        else
            fail "$name: $(head -n 1 "$work/out") / $(cat "$work/err")"
        fi
    done
done
# Help wins over what else the command line holds, even an unfinished one.
if "$tool" decrypt "$bundle" --help >"$work/out" 2>/dev/null </dev/null &&
    grep -q -- "--recovery" "$work/out"; then
    pass
else
    fail "decrypt FILE --help"
fi

# A new vault takes a master password of the app's minimum length (counted as the app counts,
# in UTF-16 units: the horse is two).
expect_failure "master password of 3" $'abc\n' "master password is too short (at least 4" encrypt "$vault"
expect_failure "master password of one emoji" $'🐴\n' "master password is too short" encrypt "$vault"
expect_failure "too short, with --output" $'abc\n' "too short" encrypt "$vault" --output "$work/short.json"
[ ! -e "$work/short.json" ] || fail "a refused master password wrote the output file"
if printf 'abcd\n' | "$tool" encrypt "$vault" >"$work/four.json" 2>"$work/err"; then
    expect_output "master password of 4" $'abcd\n' "$vault" decrypt "$work/four.json"
else
    fail "master password of 4: $(cat "$work/err")"
fi

# Encrypt, then decrypt with both secrets; without a recovery key, recovery is not enabled.
if printf 'new password\nnew recovery\n' | "$tool" encrypt "$vault" >"$work/new.json" 2>"$work/err"; then
    pass
    expect_output "round trip by password" $'new password\n' "$vault" decrypt "$work/new.json"
    expect_output "round trip by recovery key" $'new recovery\n' "$vault" decrypt "$work/new.json" --recovery
else
    fail "encrypt: $(cat "$work/err")"
fi
if printf 'only password\n' | "$tool" encrypt "$vault" >"$work/norec.json" 2>"$work/err" &&
    grep -q '"recoveryPackage":null' "$work/norec.json"; then
    pass
else
    fail "encrypt without recovery key"
fi

# While it waits for the password, the tool already runs without core dumps: the vault it is
# about to open lives in ordinary memory.
mkfifo "$work/stdin"
"$tool" decrypt "$fixtures/reference-bundle.json" <"$work/stdin" >/dev/null 2>&1 &
waiting=$!
exec 3>"$work/stdin"
core_limit=""
for _ in $(seq 50); do
    core_limit=$(awk '/^Max core file size/ {print $5 " " $6}' "/proc/$waiting/limits" 2>/dev/null)
    # Until the tool has started, this is the shell's own limit.
    [ "$core_limit" = "0 0" ] && break
    sleep 0.1
done
exec 3>&-
wait "$waiting"
if [ "$core_limit" = "0 0" ]; then
    pass
else
    fail "core dumps: limit '$core_limit' while waiting for the password"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
