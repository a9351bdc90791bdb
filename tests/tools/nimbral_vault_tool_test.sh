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
if "$tool" decrypt >"$work/out" 2>"$work/err" </dev/null; then
    fail "usage: accepted a missing FILE"
elif [ -s "$work/out" ] || ! grep -q usage "$work/err"; then
    fail "usage: no usage text on standard error"
else
    pass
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
