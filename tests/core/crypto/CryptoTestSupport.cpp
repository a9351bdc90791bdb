// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CryptoTestSupport.h"

#include "core/json/Base64Codec.h"
#include "core/json/JsonFields.h"
#include "core/models/Timestamp.h"
#include "support/test_paths.h"

namespace nimbral::test {

std::shared_ptr<const SodiumLibrary> sodium() {
    return SodiumLibrary::load();
}

ProductionCryptoConfig cheapConfig() {
    ProductionCryptoConfig config;
    config.argon2idParams = Argon2idParams{.memoryKiB = 8, .iterations = 1, .parallelism = 1};
    return config;
}

std::unique_ptr<SodiumVaultCrypto> makeCheapCrypto() {
    return std::make_unique<SodiumVaultCrypto>(sodium(), cheapConfig());
}

std::unique_ptr<SodiumVaultCrypto> makeProductionCrypto() {
    return std::make_unique<SodiumVaultCrypto>(sodium(), ProductionCryptoConfig{});
}

Vault sampleVault() {
    const Timestamp created = Timestamp::parse(std::string_view("2025-03-14T09:26:53.589"));
    const Timestamp updated = Timestamp::parse(std::string_view("2025-03-15T18:00:01.000123"));
    VaultEntry entry;
    entry.id = QStringLiteral("entry-1");
    entry.space = QStringLiteral("main");
    entry.title = QStringLiteral("Почта 🔑");
    entry.password = QStringLiteral("p@ss \"quoted\" \\ back");
    entry.notes = QStringLiteral("первая\r\nвторая");
    entry.customFields = {VaultCustomField{.id = QStringLiteral("f1"),
                                           .label = QStringLiteral("PIN"),
                                           .value = QStringLiteral("AB-12"),
                                           .secret = true}};
    entry.attachments = {VaultAttachment{.id = QStringLiteral("a1"),
                                         .name = QStringLiteral("заметка.txt"),
                                         .size = 24,
                                         .base64Data = "0J/RgNC40LLQtdGCLCDRhNCw0LnQuyEK",
                                         .createdAt = created}};
    entry.updatedAt = updated;
    Vault vault = Vault::empty(created);
    return vault.copyWith(updated, std::nullopt, QList<VaultEntry>{entry});
}

Json bundleDom(const EncryptedVaultBundle& bundle) {
    return bundle.toJson();
}

EncryptedVaultBundle bundleFromDom(const Json& dom) {
    return EncryptedVaultBundle::fromJson(dom);
}

GuardedBytes vaultKeyOf(SodiumVaultCrypto& crypto) {
    const Json outer = json::parse(crypto.createBiometricVaultKeyPackage().toUtf8());
    const Json inner = json::parse(base64::decode(outer["payload"].get<std::string>()));
    return GuardedBytes::copyOf(sodium(), base64::decode(inner["vaultKey"].get<std::string>()));
}

EncryptedVaultBundle readBundleFixture(const QString& name) {
    return EncryptedVaultBundle::fromJsonText(readFixture(name));
}

Json readJsonFixture(const QString& name) {
    return json::parse(readFixture(name));
}

}  // namespace nimbral::test
