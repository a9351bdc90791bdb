#!/usr/bin/python3
# SPDX-FileCopyrightText: 2027 The Nimbral developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Writes the KDBX 4 databases the reader's tests open, with pykeepass (Debian's
python3-pykeepass): an implementation of the format independent of ours.

    make-kdbx.py OUT_DIR                 the test databases and key files
    make-kdbx.py --entries N OUT.kdbx    one database of N entries (the benchmark's)
    make-kdbx.py --fuzz-corpus DIR       the seeds of fuzz/corpus/kdbx (see fuzz/KdbxFuzzer.cpp)

Every test database holds the same content (see fill); the names say how it is locked:
CIPHER-KDF.kdbx for each cipher and key derivation (argon2-version-10.kdbx with Argon2's
first version), keyfile-KIND.kdbx with a key file
(keyfile-KIND.key) and the password, keyfile-only.kdbx with a key file alone,
empty-password.kdbx with keyfile-raw32.key and an empty password kept as a part of the key,
reference-loop.kdbx (not filled) with two entries whose passwords refer to each other, kdbx41.kdbx as
version 4.1, uncompressed.kdbx without gzip, large.kdbx with an attachment of several blocks.
The key derivations are cheap so that the tests run fast. The password is PASSWORD below.
"""

import base64
import hashlib
import os
import sys

from construct import Container
from lxml.builder import E
from pykeepass import PyKeePass
from pykeepass.entry import Entry
from pykeepass.pykeepass import BLANK_DATABASE_LOCATION, BLANK_DATABASE_PASSWORD

PASSWORD = "Пароль 1 ünï €"

ARGON2D = b"\xefcm\xdf\x8c)DK\x91\xf7\xa9\xa4\x03\xe3\n\x0c"
ARGON2ID = b"\x9e)\x8b\x19V\xdbGs\xb2=\xfc>\xc6\xf0\xa1\xe6"
AESKDF = b"\xc9\xd9\xf3\x9ab\x8aD`\xbft\r\x08\xc1\x8aO\xea"

# Attachment contents, fixed so that the test can compare them.
KEY_TXT = b"hello\x00world\n"
PHOTO = bytes((i * 37 + 11) % 256 for i in range(3000))
LARGE = bytes((i * 7919 + i // 251) % 256 for i in range(5 * 1024 * 1024 // 2))


class EmptyPassword(str):
    def __bool__(self):
        return True


def variant(kind, key, value):
    return Container(type=kind, key=key, value=value, next_byte=0)


def variant_dictionary(items):
    # pykeepass reads ahead one byte per item to find the end: each item names the next type.
    result = Container()
    for i, item in enumerate(items):
        item.next_byte = items[i + 1].type if i + 1 < len(items) else 0
        result[item.key] = item
    return result


def argon2(uuid, memory=1024 * 1024, iterations=2, parallelism=2, version=0x13):
    return variant_dictionary([
        variant(0x42, "$UUID", uuid),
        variant(0x05, "I", iterations),
        variant(0x05, "M", memory),
        variant(0x04, "P", parallelism),
        variant(0x42, "S", os.urandom(32)),
        variant(0x04, "V", version),
    ])


def aes_kdf(rounds=2000):
    return variant_dictionary([
        variant(0x42, "$UUID", AESKDF),
        variant(0x05, "R", rounds),
        variant(0x42, "S", os.urandom(32)),
    ])


def blank(password, keyfile=None, cipher="aes256", kdf=None, minor=0, compressed=True):
    kp = PyKeePass(BLANK_DATABASE_LOCATION, BLANK_DATABASE_PASSWORD)
    kp.password = password
    kp.keyfile = keyfile
    header = kp.kdbx.header.value
    dynamic = header.dynamic_header
    header.minor_version = minor
    dynamic.cipher_id.data = cipher
    dynamic.encryption_iv.data = os.urandom(12 if cipher == "chacha20" else 16)
    dynamic.master_seed.data = os.urandom(32)
    dynamic.compression_flags.data.compression = compressed
    dynamic.kdf_parameters.data.dict = kdf if kdf is not None else argon2(ARGON2D)
    kp.kdbx.body.payload.inner_header.protected_stream_key.data = os.urandom(64)
    # The header is written from its fields again, not from the bytes it was read from.
    del kp.kdbx.header["data"]
    return kp


def add_string(entry, key, value, protected=False):
    value_element = E.Value(value, Protected="True") if protected else E.Value(value)
    entry._element.append(E.String(E.Key(key), value_element))


def fill(kp, large=False):
    kp.root_group.name = "Database"
    work = kp.add_group(kp.root_group, "Work")
    mail = kp.add_group(work, "Mail")
    personal = kp.add_group(kp.root_group, "Личное")

    bank = kp.add_entry(kp.root_group, "Bank", "anna", "old password",
                        url="https://bank.example", notes="first line\nsecond line")
    # The old password stays in the history, protected: the reader must still step over it.
    bank.save_history()
    bank._element.remove(bank._xpath('String/Key[text()="Password"]/..', first=True))
    add_string(bank, "Password", "p@ss wörd €", protected=True)
    add_string(bank, "PIN", "4242", protected=True)
    add_string(bank, "Customer number", "12-34")
    add_string(bank, "Empty field", "")

    key_txt = kp.add_binary(KEY_TXT)
    photo = kp.add_binary(PHOTO, protected=False)
    mail_entry = kp.add_entry(mail, "Mail", "anna@mail.example", "mail-secret",
                              otp="otpauth://totp/Mail:anna?secret=JBSWY3DPEHPK3PXP&issuer=Mail")
    mail_entry.add_attachment(key_txt, "key.txt")
    mail_entry.add_attachment(photo, "photo.bin")

    legacy = kp.add_entry(work, "Legacy TOTP", "bob", "")
    add_string(legacy, "TOTP Seed", "GEZD GNBV GY3T QOJQ", protected=True)
    add_string(legacy, "TOTP Settings", "60;8")
    legacy.add_attachment(key_txt, "same-key.txt")

    kp.add_entry(personal, "Secure note", "", "", notes="only notes here")

    old = kp.add_entry(kp.root_group, "Old account", "old", "deleted secret")
    kp.trash_entry(old)
    dropped = kp.add_group(work, "Dropped")
    kp.add_entry(dropped, "In a deleted group", "x", "y")
    kp.trash_group(dropped)

    after = kp.add_entry(personal, "After the bin", "carol", "last secret")
    add_string(after, "Answer", "сорок два", protected=True)

    # Field references to another entry, and one to an entry that is not there.
    kp.add_entry(personal, "Shared login", bank.ref("username"), bank.ref("password"),
                 url="see " + bank.ref("title") + " and " + bank.ref("url"),
                 notes="{REF:P@I:00000000000000000000000000000000}")

    # KeeOtp's form of the otp field.
    kp.add_entry(kp.root_group, "KeeOtp", "dave", "otp secret",
                 otp="key=GEZDGNBVGY3TQOJQ&step=45&size=8&otpHashMode=Sha256")

    # KeePass's own one-time code fields, in full and with the defaults; Steam's codes, which
    # have no otpauth form, stay fields.
    timeotp = kp.add_entry(kp.root_group, "KeePass TOTP", "erin", "")
    add_string(timeotp, "TimeOtp-Secret-Base32", "JBSWY3DPEHPK3PXP", protected=True)
    add_string(timeotp, "TimeOtp-Length", "8")
    add_string(timeotp, "TimeOtp-Period", "60")
    add_string(timeotp, "TimeOtp-Algorithm", "HMAC-SHA-512")
    defaults = kp.add_entry(kp.root_group, "KeePass TOTP defaults", "frank", "")
    add_string(defaults, "TimeOtp-Secret-Base32", "jbsw y3dp ehpk 3pxp", protected=True)
    steam = kp.add_entry(kp.root_group, "Steam", "gabe", "")
    add_string(steam, "TOTP Seed", "GEZDGNBVGY3TQOJQ", protected=True)
    add_string(steam, "TOTP Settings", "30;S")

    if large:
        kp.root_group.append(Entry(title="Large", username="", password="", kp=kp))
        big = kp.find_entries(title="Large", first=True)
        big.add_attachment(kp.add_binary(LARGE), "large.bin")


def write_key_files(out):
    """Each key file format, with the 32 bytes it stands for (the hashed one stands for its hash)."""
    key = bytes(range(100, 132))
    files = {
        "xml1": b'<?xml version="1.0" encoding="utf-8"?>\n<KeyFile>\n\t<Meta>\n\t\t<Version>1.00'
                b'</Version>\n\t</Meta>\n\t<Key>\n\t\t<Data>' + base64.b64encode(key) +
                b"</Data>\n\t</Key>\n</KeyFile>\n",
        "xml2": None,
        "raw32": key,
        "hex64": key.hex().encode(),
        "other": "any file at all, hashed whole: Schlüssel\n".encode() * 3,
    }
    hex_key = key.hex().upper()
    groups = " ".join(hex_key[i:i + 8] for i in range(0, 64, 8))
    check = hashlib.sha256(key).digest()[:4].hex().upper()
    files["xml2"] = ('<?xml version="1.0" encoding="utf-8"?>\n<KeyFile>\n\t<Meta>\n'
                     '\t\t<Version>2.0</Version>\n\t</Meta>\n\t<Key>\n'
                     f'\t\t<Data Hash="{check}">\n\t\t\t{groups}\n\t\t</Data>\n'
                     '\t</Key>\n</KeyFile>\n').encode()
    paths = {}
    for kind, content in files.items():
        path = os.path.join(out, f"keyfile-{kind}.key")
        with open(path, "wb") as f:
            f.write(content)
        paths[kind] = path
    return paths


def save(kp, out, name):
    kp.save(os.path.join(out, name))


def make_test_databases(out):
    os.makedirs(out, exist_ok=True)
    kdfs = {
        "argon2d": lambda: argon2(ARGON2D),
        "argon2id": lambda: argon2(ARGON2ID),
        "aeskdf": aes_kdf,
    }
    for cipher in ("aes256", "chacha20"):
        for name, kdf in kdfs.items():
            kp = blank(PASSWORD, cipher=cipher, kdf=kdf())
            fill(kp)
            save(kp, out, f"{cipher}-{name}.kdbx")
    for kind, path in write_key_files(out).items():
        kp = blank(PASSWORD, keyfile=path, cipher="chacha20", kdf=argon2(ARGON2ID))
        fill(kp)
        save(kp, out, f"keyfile-{kind}.kdbx")
    kp = blank(None, keyfile=os.path.join(out, "keyfile-xml2.key"), kdf=argon2(ARGON2ID))
    fill(kp)
    save(kp, out, "keyfile-only.kdbx")
    # An empty password that is a part of the key, as KeePass can keep it: pykeepass leaves out
    # any password that is false, so this one is empty and true.
    kp = blank(EmptyPassword(), keyfile=os.path.join(out, "keyfile-raw32.key"),
               kdf=argon2(ARGON2ID))
    fill(kp)
    save(kp, out, "empty-password.kdbx")
    # Two entries whose passwords refer to each other.
    kp = blank(PASSWORD)
    first = kp.add_entry(kp.root_group, "Loop A", "a", "")
    second = kp.add_entry(kp.root_group, "Loop B", "b", "")
    first.password = second.ref("password")
    second.password = first.ref("password")
    save(kp, out, "reference-loop.kdbx")
    kp = blank(PASSWORD, cipher="aes256", kdf=argon2(ARGON2D, version=0x10))
    fill(kp)
    save(kp, out, "argon2-version-10.kdbx")
    kp = blank(PASSWORD, cipher="chacha20", kdf=argon2(ARGON2ID), minor=1)
    fill(kp)
    save(kp, out, "kdbx41.kdbx")
    kp = blank(PASSWORD, cipher="aes256", kdf=aes_kdf(), compressed=False)
    fill(kp)
    save(kp, out, "uncompressed.kdbx")
    kp = blank(PASSWORD, cipher="aes256", kdf=argon2(ARGON2D), compressed=False)
    fill(kp, large=True)
    save(kp, out, "large.kdbx")


def make_many(count, path):
    """count entries in 100 groups, each with a protected password and two custom fields, at the
    key derivation cost our own vaults use (Argon2id, 128 MiB, 3 passes, one lane)."""
    kp = blank(PASSWORD, cipher="chacha20",
               kdf=argon2(ARGON2ID, memory=128 * 1024 * 1024, iterations=3, parallelism=1))
    groups = [kp.add_group(kp.root_group, f"Group {g}") for g in range(100)]
    for i in range(count):
        # Entry() and append: add_entry searches the whole tree for a duplicate each time.
        entry = Entry(title=f"Entry {i}", username=f"user{i}@example.org",
                      password=f"secret-{i:06d}-{i * 7919 % 100000:05d}",
                      url=f"https://site{i}.example", notes=f"Notes of entry {i}\nsecond line",
                      kp=kp)
        add_string(entry, "Customer number", f"{i:08d}")
        add_string(entry, "PIN", f"{i % 10000:04d}", protected=True)
        groups[i % len(groups)].append(entry)
    kp.save(path)


def make_fuzz_corpus(out):
    """Seeds for fuzz/KdbxFuzzer.cpp: a first byte picks the part (0: a whole database opened with
    the password "fuzz" at the fuzzer's tiny key derivation cost; 1: a payload as it is after
    decryption and decompression: inner header and XML)."""
    from construct import Struct, GreedyBytes, this
    from pykeepass.kdbx_parsing.common import Unprotect, XML
    from pykeepass.kdbx_parsing.kdbx4 import InnerHeader

    payload_format = Struct(
        "inner_header" / InnerHeader,
        "xml" / Unprotect(this.inner_header.protected_stream_id.data,
                          this.inner_header.protected_stream_key.data, XML(GreedyBytes)))
    os.makedirs(out, exist_ok=True)
    kinds = {
        "aes256-argon2d": ("aes256", argon2(ARGON2D, memory=64 * 1024, iterations=1,
                                            parallelism=1), True),
        "chacha20-argon2id": ("chacha20", argon2(ARGON2ID, memory=64 * 1024, iterations=1,
                                                 parallelism=1), True),
        "chacha20-aeskdf-plain": ("chacha20", aes_kdf(rounds=100), False),
    }
    for name, (cipher, kdf, compressed) in kinds.items():
        kp = blank("fuzz", cipher=cipher, kdf=kdf, compressed=compressed)
        fill(kp)
        path = os.path.join(out, f"file-{name}")
        kp.save(path)
        with open(path, "rb") as f:
            database = f.read()
        with open(path, "wb") as f:
            f.write(b"\x00" + database)
        if name == "chacha20-argon2id":
            with open(os.path.join(out, "payload-filled"), "wb") as f:
                f.write(b"\x01" + payload_format.build(kp.kdbx.body.payload))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--entries":
        make_many(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "--fuzz-corpus":
        make_fuzz_corpus(sys.argv[2])
    elif len(sys.argv) == 2:
        make_test_databases(sys.argv[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
