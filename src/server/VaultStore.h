// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

namespace nimbral::server {

class Database;

struct StoredVault {
    qint64 version = 0;
    QByteArray encryptedBlob;
};

struct VaultUpload {
    qint64 baseVersion = 0;
    QByteArray encryptedBlob;
    std::string blobNonce;
    std::string blobHash;
};

// Encrypted vault versions per account. Version numbers start at 1 and grow by one per upload;
// only the newest `history` versions are kept. Cheap to make: one over the event loop's connection
// serves the polls, and a worker makes one over its own connection for a whole vault.
//
// A blob is kept in parts of about a mebibyte, each written and deleted in a statement of its
// own, and a version refers to its blob once all of it is there. SQLite lets one writer at a time
// into the file: a whole vault in one statement or transaction would keep every other write
// waiting (a chat message, a sign-in) for as long as the vault takes to write. The parts' commits
// do not wait for the disk; the version's does, and so covers them.
class VaultStore {
public:
    // The largest part of a blob, in bytes.
    static constexpr qsizetype partBytes = 1024 * 1024;

    VaultStore(const Database& db, int history) : _db(db), _history(history) {}

    std::optional<qint64> latestVersion(const std::string& userId) const;
    std::optional<StoredVault> latest(const std::string& userId) const;
    // Stores the upload as the next version when its base is the latest one (0 = none yet);
    // none when another upload got there first. `admit`, when given, runs inside the transaction
    // that adds the version, before its base is checked, and may throw to refuse the upload.
    // `afterEachPart`, when given, runs after each part of the blob is written (for tests).
    std::optional<qint64> append(const std::string& userId, const std::string& deviceId,
                                 const VaultUpload& upload, qint64 now,
                                 const std::function<void()>& admit = {},
                                 const std::function<void()>& afterEachPart = {}) const;
    // Deletes the parts of blobs that no version refers to and that were begun before
    // `startedBefore`: those of uploads cut short by a stop of the service.
    void dropUnfinishedBlobs(qint64 startedBefore) const;

private:
    // Writes the blob's parts, counting in `written` those that are stored.
    void writeParts(const std::string& userId, const std::string& blobId, const QByteArray& blob,
                    qint64 now, const std::function<void()>& afterEachPart, qint64& written) const;
    // Deletes a blob's parts one at a time; one that fails is left to dropUnfinishedBlobs.
    void deleteParts(const std::string& blobId, qint64 parts) const;
    // Deletes the versions up to `version` and then their blobs; what fails is left for later.
    void dropVersionsUpTo(const std::string& userId, qint64 version) const;

    const Database& _db;
    int _history;
};

}  // namespace nimbral::server
