// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/import/ImportedItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace nimbral::import {

// A KDBX database that cannot be read, and why. The message is English and names no secret.
class KdbxException : public std::runtime_error {
public:
    enum class Code {
        notKdbx,             // no KDBX signature: some other file
        unsupportedVersion,  // KDBX 3.1 and older (or a future major version)
        unsupported,         // a cipher, key derivation or inner stream this reader lacks
        wrongKey,            // the header HMAC fails: wrong password or key file
        invalidKeyFile,      // an XML key file whose data or hash is not valid
        kdfTooCostly,        // the key derivation asks for more than the limits allow
        truncated,           // the file ends before the database does
        tampered,            // a header hash or a block HMAC fails: changed after writing
        malformed,           // authentic bytes that do not form a database (inner header, XML)
    };

    KdbxException(Code code, const std::string& message)
        : std::runtime_error("KdbxException: " + message), _code(code) {}

    Code code() const { return _code; }

private:
    Code _code;
};

// The most a database may ask of the key derivation and of memory; a file asking for more is
// refused with kdfTooCostly before any work. The defaults admit every database the KeePass
// family makes with its own settings; the fuzz target lowers them so that it runs fast.
struct KdbxLimits {
    std::uint64_t maxArgon2MemoryBytes = std::uint64_t{1} << 30;
    std::uint64_t maxArgon2Iterations = 1000;
    std::uint32_t maxArgon2Parallelism = 64;
    std::uint64_t maxAesKdfRounds = 1'000'000'000;
    // The payload after decompression (the inner header, the attachments and the XML).
    qsizetype maxPayloadBytes = qsizetype{1} << 30;
};

// Reads a KDBX 4 database (4.0 or 4.1) whole: the outer header, the key derivation (Argon2d,
// Argon2id or AES-KDF), the header HMAC, the HMAC block stream, AES-256 or ChaCha20, gzip, the
// inner header and the XML. The composite key is the password's (when not empty) and the key
// file's (when given: an XML key file of version 1.0 or 2.0, 32 raw bytes, 64 hex digits, or
// any other file by its SHA-256); an empty password is tried both left out and as a part of the
// key (the second costs another key derivation).
//
// Every entry outside the recycle bin becomes one item; entries of the recycle bin are listed
// as skipped. The folder is the group path below the top group. Entry history is not read.
// Field references to other entries ("{REF:U@I:…}") are replaced by the fields they name.
// Slow (one key derivation) and blocking: call it off the UI thread. Throws KdbxException, or
// std::bad_alloc when the memory the database asks for (within the limits) is not there.
ImportResult readKdbx(QByteArrayView file, const QString& password,
                      const std::optional<QByteArray>& keyFile, const KdbxLimits& limits = {});

}  // namespace nimbral::import
