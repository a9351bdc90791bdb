// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/storage/SecureKeyValueStore.h"

#include <chrono>

namespace nimbral {

// The operating system's secure storage through QtKeychain: Windows Credential Manager, macOS
// Keychain, the Secret Service on Linux. Values are stored as UTF-8 text under the service name
// "Nimbral". Every failure of the platform, including a session without any Secret Service,
// throws SecureStorageException; an absent key is not a failure.
//
// Calls block the calling thread until the platform answers, at most for the answer limit (a
// call that gets no answer in time fails as an unreachable store would), and may be made from
// any thread except the store's own keychain thread; the app makes them on the serial vault
// worker.
class PlatformSecureKeyValueStore final : public SecureKeyValueStore {
public:
    static constexpr const char* serviceName = "Nimbral";
    // Long enough for a user to answer an unlock prompt of the platform.
    static constexpr std::chrono::milliseconds defaultAnswerLimit{std::chrono::seconds(60)};

    PlatformSecureKeyValueStore();
    // Another service name keeps tests apart from the app's items.
    explicit PlatformSecureKeyValueStore(
        QString service, std::chrono::milliseconds answerLimit = defaultAnswerLimit);

    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    bool containsKey(const QString& key) override;

private:
    QString _service;
    std::chrono::milliseconds _answerLimit = defaultAnswerLimit;
};

}  // namespace nimbral
