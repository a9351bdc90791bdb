#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 The Nimbral developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Drives nimbral-vault as a user would: secrets on standard input, output compared with the
# reference fixtures. Every failure must print nothing to standard output and exit non-zero.
set -uo pipefail
tool=$1
fixtures=$2
# The KDBX databases are written by pykeepass (an implementation of the format independent of
# ours), with this Python and script.
kdbx_python=$3
make_kdbx=$4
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
printf 'pw-order-1\nkey-order-1-long-enough\n' | "$tool" encrypt "$vault" --output "$work/order.json" 2>"$work/err" || fail "encrypt FILE --output: $(cat "$work/err")"
expect_output "decrypt FILE --recovery" $'key-order-1-long-enough\n' "$vault" decrypt "$work/order.json" --recovery
expect_output "decrypt --recovery FILE" $'key-order-1-long-enough\n' "$vault" decrypt --recovery "$work/order.json"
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
for command in "" decrypt encrypt pull import export; do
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
if printf 'new password\nnew recovery key 2027\n' | "$tool" encrypt "$vault" >"$work/new.json" 2>"$work/err"; then
    pass
    expect_output "round trip by password" $'new password\n' "$vault" decrypt "$work/new.json"
    expect_output "round trip by recovery key" $'new recovery key 2027\n' "$vault" decrypt "$work/new.json" --recovery
else
    fail "encrypt: $(cat "$work/err")"
fi
if printf 'only password\n' | "$tool" encrypt "$vault" >"$work/norec.json" 2>"$work/err" &&
    grep -q '"recoveryPackage":null' "$work/norec.json"; then
    pass
else
    fail "encrypt without recovery key"
fi

# A new vault's recovery key is at least as long as the app asks (16, trimmed, in UTF-16 units);
# an empty line 2 still means no recovery key.
expect_failure "recovery key of 15" $'long password\nfifteen chars!!\n' "recovery key is too short (at least 16" encrypt "$vault"
expect_failure "recovery key of 15 in spaces" $'long password\n   fifteen chars!!   \n' "recovery key is too short" encrypt "$vault"
expect_failure "recovery key of 7 horses (14 units)" $'long password\n🐴🐴🐴🐴🐴🐴🐴\n' "recovery key is too short" encrypt "$vault"
expect_failure "short recovery key, with --output" $'long password\nshort\n' "too short" encrypt "$vault" --output "$work/shortkey.json"
[ ! -e "$work/shortkey.json" ] || fail "a refused recovery key wrote the output file"
if printf 'long password\nsixteen chars!!!\n' | "$tool" encrypt "$vault" >"$work/key16.json" 2>"$work/err"; then
    expect_output "recovery key of 16" $'sixteen chars!!!\n' "$vault" decrypt "$work/key16.json" --recovery
else
    fail "recovery key of 16: $(cat "$work/err")"
fi

# --- import and export -----------------------------------------------------------------------

# decrypted_values FILE PASSWORD: every value of every entry's fields, one per line.
decrypted_values() {
    printf '%s\n' "$2" | "$tool" decrypt "$1" | python3 -c '
import json, sys
for entry in json.load(sys.stdin)["entries"]:
    print(entry["space"], "|", " / ".join(f["value"] for f in entry["customFields"]))'
}

vault_pw='import master password'
printf '{"createdAt":"2025-01-01T10:00:00.000","updatedAt":"2025-01-01T10:00:00.000","devices":[],"entries":[]}' >"$work/empty.vault.json"
printf '%s\n' "$vault_pw" | "$tool" encrypt "$work/empty.vault.json" --output "$work/target.vault" 2>"$work/err" || fail "encrypt an empty vault: $(cat "$work/err")"
cp "$work/target.vault" "$work/empty.vault"

printf '\xef\xbb\xbfname,url,username,password,note\r\n"Bank, online",https://bank.example,ivan,"hun""ter2","line 1\r\nline 2"\r\nMail,https://mail.example,me,pw,\r\n"Bank, online",https://bank.example,ivan,"hun""ter2","line 1\r\nline 2"\r\n' >"$work/chrome.csv"
if printf '%s\n' "$vault_pw" | "$tool" import csv "$work/chrome.csv" --into "$work/target.vault" >"$work/out" 2>"$work/err" &&
    grep -q "^added 2 entries (0 to the notes, 0 files) to " "$work/out" &&
    grep -q "^  Bank, online: an exact copy of an item before it$" "$work/out" && [ ! -s "$work/err" ]; then
    pass
else
    fail "import csv: $(cat "$work/out") / $(cat "$work/err")"
fi
expected_values='main | Bank, online / логин: ivan / пароль: hun"ter2 / сайт: https://bank.example / line 1 / line 2
main | Mail / логин: me / пароль: pw / сайт: https://mail.example'
if [ "$(decrypted_values "$work/target.vault" "$vault_pw")" = "$expected_values" ]; then
    pass
else
    fail "imported entries: $(decrypted_values "$work/target.vault" "$vault_pw")"
fi
# The vault keeps its key: the same password and no other opens it, and a second import of the
# same file adds nothing and leaves the file as it was.
expect_failure "imported vault, wrong password" $'another password\n' "wrong master password" decrypt "$work/target.vault"
cp "$work/target.vault" "$work/before.vault"
if printf '%s\n' "$vault_pw" | "$tool" import csv "$work/chrome.csv" --into "$work/target.vault" >"$work/out" 2>"$work/err" &&
    grep -q "^added 0 entries" "$work/out" && grep -c "the vault holds this entry already" "$work/out" | grep -qx 2 &&
    cmp -s "$work/target.vault" "$work/before.vault"; then
    pass
else
    fail "import twice: $(cat "$work/out") / $(cat "$work/err")"
fi

cat >"$work/bitwarden.json" <<'JSON'
{"encrypted": false, "folders": [{"id": "f", "name": "Home"}], "items": [
 {"type": 2, "name": "Wi-Fi", "notes": "SSID home", "folderId": "f", "secureNote": {"type": 0}},
 {"type": 3, "name": "Visa", "card": {"number": "4111", "code": "123"}},
 {"type": 1, "name": "Git", "login": {"username": "dev", "totp": "JBSWY3DPEHPK3PXP", "uris": [{"uri": "https://git.example"}]},
  "fields": [{"name": "PIN", "value": "1234", "type": 1}]}]}
JSON
if printf '%s\n' "$vault_pw" | "$tool" import bitwarden-json "$work/bitwarden.json" --into "$work/target.vault" >"$work/out" 2>"$work/err" &&
    grep -q "^added 3 entries (1 to the notes, 0 files)" "$work/out" &&
    decrypted_values "$work/target.vault" "$vault_pw" | grep -qx "notes | Wi-Fi / SSID home" &&
    decrypted_values "$work/target.vault" "$vault_pw" | grep -qx "main | Visa / номер карты: 4111 / cvv: 123" &&
    decrypted_values "$work/target.vault" "$vault_pw" | grep -qx "main | Git / логин: dev / сайт: https://git.example / totp: JBSWY3DPEHPK3PXP / PIN: 1234"; then
    pass
else
    fail "import bitwarden-json: $(cat "$work/out") / $(cat "$work/err")"
fi

# A CSV of no known manager needs --columns; with it, each column goes where it says.
printf 'Site,Login,Secret,Colour,Memo\nRouter,admin,s3cret,blue,"in the hall"\n' >"$work/generic.csv"
expect_failure "csv of no known manager" "$vault_pw"$'\n' "say what each column holds with --columns" import csv "$work/generic.csv" --into "$work/target.vault"
if printf '%s\n' "$vault_pw" | "$tool" import csv "$work/generic.csv" --into "$work/target.vault" --columns 'title, username,password,field:Цвет,notes' >"$work/out" 2>"$work/err" &&
    decrypted_values "$work/target.vault" "$vault_pw" | grep -qx "main | Router / логин: admin / пароль: s3cret / Цвет: blue / in the hall"; then
    pass
else
    fail "import csv --columns: $(cat "$work/out") / $(cat "$work/err")"
fi
expect_failure "--columns with an unknown role" "$vault_pw"$'\n' "'colour' is none of" import csv "$work/generic.csv" --into "$work/target.vault" --columns title,colour

# Export, then import into an empty vault: the same lines in the same spaces, and the same CSV.
cp "$work/target.vault" "$work/before.vault"
if printf '%s\n' "$vault_pw" | "$tool" export --csv "$work/target.vault" >"$work/export.csv" 2>"$work/err" &&
    head -n 1 "$work/export.csv" | grep -qx '"title","username","password","url","totp","notes","space"'$'\r' &&
    grep -q "warning: the CSV is not encrypted" "$work/err" && [ "$(wc -l <"$work/err")" -eq 1 ]; then
    pass
else
    fail "export --csv: $(cat "$work/err")"
fi
cmp -s "$work/target.vault" "$work/before.vault" || fail "export changed the vault file"
cp "$work/empty.vault" "$work/roundtrip.vault"
if printf '%s\n' "$vault_pw" | "$tool" import csv "$work/export.csv" --into "$work/roundtrip.vault" >"$work/out" 2>"$work/err" &&
    grep -q "^added 6 entries (1 to the notes" "$work/out" &&
    [ "$(decrypted_values "$work/roundtrip.vault" "$vault_pw")" = "$(decrypted_values "$work/target.vault" "$vault_pw")" ] &&
    printf '%s\n' "$vault_pw" | "$tool" export --csv "$work/roundtrip.vault" --output "$work/again.csv" >"$work/out" 2>/dev/null &&
    [ ! -s "$work/out" ] && cmp -s "$work/export.csv" "$work/again.csv" &&
    [ "$(stat -c %a "$work/again.csv")" = 600 ]; then
    pass
else
    fail "export, import, export: $(cat "$work/out") / $(cat "$work/err")"
fi
# The reference vault has a file and a chat entry: both are said to be left out.
if printf '%s\n' "$password" | "$tool" export --csv "$fixtures/reference-bundle.json" >/dev/null 2>"$work/err" &&
    grep -q "1 attached file of 1 entry not exported" "$work/err"; then
    pass
else
    fail "export tells of the files left out: $(cat "$work/err")"
fi

cp "$work/target.vault" "$work/before.vault"
printf '{"encrypted": true, "passwordProtected": true, "data": "2.x|y|z"}' >"$work/sealed.json"
printf 'name,url\n"open\n' >"$work/broken.csv"
printf 'title\n\xcf\xee\xf7\xf2\xe0\n' >"$work/cp1251.csv"
expect_failure "import: wrong master password" $'wrong\n' "wrong master password" import csv "$work/chrome.csv" --into "$work/target.vault"
expect_failure "import: no master password" "" "no master password" import csv "$work/chrome.csv" --into "$work/target.vault"
expect_failure "import: encrypted Bitwarden export" "$vault_pw"$'\n' "is an encrypted Bitwarden export" import bitwarden-json "$work/sealed.json" --into "$work/target.vault"
expect_failure "import: CSV as Bitwarden JSON" "$vault_pw"$'\n' "is not a Bitwarden JSON export" import bitwarden-json "$work/chrome.csv" --into "$work/target.vault"
expect_failure "import: unterminated quote" "$vault_pw"$'\n' "a quoted field runs to the end" import csv "$work/broken.csv" --into "$work/target.vault"
expect_failure "import: not UTF-8" "$vault_pw"$'\n' "is not UTF-8 text" import csv "$work/cp1251.csv" --into "$work/target.vault"
expect_failure "import: missing file" "$vault_pw"$'\n' "cannot read" import csv "$work/missing.csv" --into "$work/target.vault"
expect_failure "import: into a backup" "$password"$'\n' "is an encrypted backup" import csv "$work/chrome.csv" --into "$fixtures/reference-backup.json"
expect_failure "import: into no vault" "$vault_pw"$'\n' "is not a vault file" import csv "$work/chrome.csv" --into "$work/chrome.csv"
cmp -s "$work/target.vault" "$work/before.vault" || fail "a failed import changed the vault file"
expect_failure "export: wrong master password" $'wrong\n' "wrong master password" export --csv "$work/target.vault"
expect_usage "import: no FORMAT" "FORMAT is missing" "nimbral-vault import" import --into "$work/target.vault"
expect_usage "import: unknown FORMAT" "unknown FORMAT 'xml'" "nimbral-vault import" import xml "$work/chrome.csv" --into "$work/target.vault"
expect_usage "import: no FILE" "FILE is missing" "nimbral-vault import" import csv --into "$work/target.vault"
expect_usage "import: no --into" "--into VAULT_FILE is missing" "nimbral-vault import" import csv "$work/chrome.csv"
expect_usage "import: --key-file for csv" "--key-file is for kdbx only" "nimbral-vault import" import csv "$work/chrome.csv" --into x --key-file k
expect_usage "import: --columns for JSON" "--columns is for csv only" "nimbral-vault import" import bitwarden-json "$work/bitwarden.json" --into x --columns title
expect_usage "import: two files" "unexpected argument" "nimbral-vault import" import csv a b --into x
expect_usage "export: no --csv" "--csv is missing" "nimbral-vault export" export "$work/target.vault"
expect_usage "export: no VAULT_FILE" "VAULT_FILE is missing" "nimbral-vault export" export --csv
expect_usage "export: --into" "unknown option 'into'" "nimbral-vault export" export --csv "$work/target.vault" --into x

# KDBX 4 databases written by pykeepass: the password on line 2, a key file, or both. What the
# databases hold is the reader's test's (make-kdbx.py); this checks a few of its entries.
"$kdbx_python" "$make_kdbx" "$work/kdbx" >/dev/null || fail "pykeepass could not write the test databases"
kdbx_pw='Пароль 1 ünï €'
cp "$work/empty.vault" "$work/kdbx.vault"
if printf '%s\n%s\n' "$vault_pw" "$kdbx_pw" | "$tool" import kdbx "$work/kdbx/chacha20-argon2id.kdbx" --into "$work/kdbx.vault" >"$work/out" 2>"$work/err" &&
    grep -qE "^added [1-9][0-9]* entries \([1-9][0-9]* to the notes, [1-9][0-9]* files\)" "$work/out" &&
    grep -q "^  Old account: in the trash$" "$work/out" &&
    decrypted_values "$work/kdbx.vault" "$vault_pw" | grep -qx "main | Bank / логин: anna / пароль: p@ss wörd € / сайт: https://bank.example / PIN: 4242 / Customer number: 12-34 / first line / second line" &&
    decrypted_values "$work/kdbx.vault" "$vault_pw" | grep -qx "notes | Secure note / only notes here"; then
    pass
else
    fail "import kdbx: $(cat "$work/out") / $(cat "$work/err")"
fi
for database in keyfile-xml2 keyfile-only; do
    cp "$work/empty.vault" "$work/kdbx.vault"
    line2=$kdbx_pw
    [ "$database" = keyfile-only ] && line2=
    if printf '%s\n%s\n' "$vault_pw" "$line2" | "$tool" import kdbx "$work/kdbx/$database.kdbx" --key-file "$work/kdbx/keyfile-xml2.key" --into "$work/kdbx.vault" >"$work/out" 2>"$work/err" &&
        grep -qE "^added [1-9][0-9]* entries" "$work/out"; then
        pass
    else
        fail "import $database: $(cat "$work/out") / $(cat "$work/err")"
    fi
done
head -c 2000 "$work/kdbx/aes256-aeskdf.kdbx" >"$work/cut.kdbx"
cp "$work/kdbx.vault" "$work/before.vault"
expect_failure "kdbx: wrong database password" "$vault_pw"$'\nwrong\n' "wrong database password or key file" import kdbx "$work/kdbx/aes256-aeskdf.kdbx" --into "$work/kdbx.vault"
expect_failure "kdbx: key file missing" "$vault_pw"$'\n'"$kdbx_pw"$'\n' "wrong database password or key file" import kdbx "$work/kdbx/keyfile-xml2.kdbx" --into "$work/kdbx.vault"
expect_failure "kdbx: no line 2" "$vault_pw"$'\n' "no database password" import kdbx "$work/kdbx/aes256-aeskdf.kdbx" --into "$work/kdbx.vault"
expect_failure "kdbx: cut short" "$vault_pw"$'\n'"$kdbx_pw"$'\n' "is cut short" import kdbx "$work/cut.kdbx" --into "$work/kdbx.vault"
expect_failure "kdbx: a CSV" "$vault_pw"$'\n'"$kdbx_pw"$'\n' "is not a KDBX database" import kdbx "$work/chrome.csv" --into "$work/kdbx.vault"
expect_failure "kdbx: wrong master password" $'wrong\n'"$kdbx_pw"$'\n' "wrong master password" import kdbx "$work/kdbx/aes256-aeskdf.kdbx" --into "$work/kdbx.vault"
cmp -s "$work/kdbx.vault" "$work/before.vault" || fail "a failed kdbx import changed the vault file"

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
