#pragma once

#include <QByteArray>
#include <QtGlobal>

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
// only the newest `history` versions are kept.
class VaultStore {
public:
    VaultStore(const Database& db, int history) : _db(db), _history(history) {}

    std::optional<qint64> latestVersion(const std::string& userId) const;
    std::optional<StoredVault> latest(const std::string& userId) const;
    // Stores the upload as the next version when its base is the latest one (0 = none yet);
    // none when another upload got there first.
    std::optional<qint64> append(const std::string& userId, const std::string& deviceId,
                                 const VaultUpload& upload, qint64 now) const;

private:
    const Database& _db;
    int _history;
};

}  // namespace nimbral::server
