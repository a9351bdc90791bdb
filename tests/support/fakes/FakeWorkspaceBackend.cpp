// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeWorkspaceBackend.h"

#include "core/crypto/SecretCodec.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "support/fakes/HeldCalls.h"

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <stdexcept>

namespace nimbral::test {

void FakeWorkspaceBackend::release() {
    if (_unreleased > 0) {
        _unreleased = 0;
        Q_EMIT released();
    }
}

void FakeWorkspaceBackend::releaseAll() {
    releaseHeldCalls(hold, waiting, [this] { release(); });
}

QCoro::Task<Vault> FakeWorkspaceBackend::saveVault(Vault vault) {
    saved.append(vault);
    mostRunning = std::max(mostRunning, ++running);
    if (log != nullptr) {
        log->append(QStringLiteral("save"));
    }
    if (hold) {
        ++waiting;
        ++_unreleased;
        auto release = qCoro(this, &FakeWorkspaceBackend::released);
        co_await std::move(release);
        --waiting;
    }
    if (failures > 0) {
        --failures;
        --running;
        if (log != nullptr) {
            log->append(QStringLiteral("failed"));
        }
        throw std::runtime_error("storage failed");
    }
    --running;
    if (log != nullptr) {
        log->append(QStringLiteral("saved"));
    }
    storedAt =
        Timestamp::fromMicrosecondsSinceEpoch(storedAt.microsecondsSinceEpoch() + 1'000'000, false);
    Vault copy = vault.copyWith(storedAt);
    stored.append(copy);
    co_return copy;
}

QCoro::Task<Vault> FakeWorkspaceBackend::saveMergedVault(Vault vault, EncryptedVaultBundle cloud) {
    mergedMasterPackages.append(cloud.masterPackage == nullptr
                                    ? QString()
                                    : QString::fromStdString(cloud.masterPackage->dump()));
    QCoro::Task<Vault> save = saveVault(std::move(vault));
    co_return co_await std::move(save);
}

QCoro::Task<Vault> FakeWorkspaceBackend::changeMasterPassword(Vault vault,
                                                              QString currentMasterPassword,
                                                              QString newMasterPassword) {
    if (log != nullptr) {
        log->append(QStringLiteral("change password"));
    }
    if (currentMasterPassword != masterPassword) {
        throw SodiumDecryptionException("wrong master password");
    }
    QCoro::Task<Vault> save = saveVault(std::move(vault));
    Vault stored = co_await std::move(save);
    masterPassword = newMasterPassword;
    co_return stored;
}

QCoro::Task<QByteArray> FakeWorkspaceBackend::encodeAttachmentData(QByteArray bytes) {
    ++encodes;
    if (codecFailures > 0) {
        --codecFailures;
        throw std::runtime_error("codec failed");
    }
    co_return secret::toBase64(*SodiumLibrary::load(), bytes);
}

QCoro::Task<QByteArray> FakeWorkspaceBackend::decodeAttachmentData(QByteArray base64Data) {
    if (codecFailures > 0) {
        --codecFailures;
        throw std::runtime_error("codec failed");
    }
    co_return secret::fromBase64(*SodiumLibrary::load(), base64Data);
}

}  // namespace nimbral::test
