// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/files/AtomicFileWriter.h"
#include "core/json/FormatException.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString kLocalVault = QStringLiteral("qb.localVault");

QByteArray fixtureBundleText() {
    return test::readFixture(QStringLiteral("reference-bundle.json")).trimmed();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct FolderCase {
    const char* name;
    QList<std::pair<QString, QString>> variables;
    QString expected;  // with "<cwd>" for the current folder
};

TEST(SecureVaultStorageTest, DataFolderFollowsTheEnvironment) {
    const QString sep = QDir::separator();
    const QList<FolderCase> cases = {
        {"appdata", {{"APPDATA", "/roaming"}, {"HOME", "/home/u"}}, "/roaming" + sep + "Nimbral"},
        {"empty appdata", {{"APPDATA", ""}, {"HOME", "/home/u"}}, "/home/u" + sep + ".nimbral"},
        {"home only", {{"HOME", "/home/u"}}, "/home/u" + sep + ".nimbral"},
        {"neither", {}, "<cwd>" + sep + ".nimbral"},
    };
    for (const FolderCase& c : cases) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.insert(name, value);
        }
        QString expected = c.expected;
        expected.replace(QStringLiteral("<cwd>"), QDir::currentPath());
        EXPECT_EQ(SecureVaultStorage::dataFolder(environment), expected) << c.name;
        EXPECT_EQ(SecureVaultStorage::vaultFilePath(environment),
                  expected + sep + QStringLiteral("vault.json"))
            << c.name;
    }
}

// An empty HOME must not put the vault at the root of the file system.
TEST(SecureVaultStorageTest, AnEmptyHomeIsRefused) {
    for (const QString& appData : {QStringLiteral(""), QStringLiteral("<unset>")}) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QString());
        if (appData.isEmpty()) {
            environment.insert(QStringLiteral("APPDATA"), appData);
        }
        EXPECT_THROW(SecureVaultStorage::dataFolder(environment), FileAccessException)
            << appData.toStdString();
        EXPECT_THROW(SecureVaultStorage::vaultFilePath(environment), FileAccessException)
            << appData.toStdString();
    }
}

// A store that reads and writes but whose deletes fail, as a Secret Service that refuses to
// delete an item does.
class UndeletableStore final : public SecureKeyValueStore {
public:
    std::optional<QString> read(const QString& key) override { return _inner.read(key); }
    void write(const QString& key, const QString& value) override { _inner.write(key, value); }
    void remove(const QString&) override { throw SecureStorageException("delete refused"); }
    bool containsKey(const QString& key) override { return _inner.containsKey(key); }

private:
    InMemorySecureKeyValueStore _inner;
};

// Once the earlier bundle is in the file, a delete that fails leaves a stale copy only: the read
// still gives the vault, from the file from now on.
TEST(SecureVaultStorageTest, EarlierBundleMovesEvenWhenItsKeyCannotBeDeleted) {
    QTemporaryDir dir;
    UndeletableStore store;
    store.write(kLocalVault, QString::fromUtf8(fixtureBundleText()));
    const QString file = dir.filePath(QStringLiteral("vault.json"));
    SecureVaultStorage s(store, file);
    const auto first = s.readLocalVault();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(readFile(file), fixtureBundleText());
    store.write(kLocalVault, QStringLiteral("{\"not\":\"a bundle\"}"));
    EXPECT_EQ(s.readLocalVault(), first);
}

class SecureVaultStorageFileTest : public ::testing::Test {
protected:
    QString vaultFile() const { return _dir.filePath(QStringLiteral("data/nested/vault.json")); }
    SecureVaultStorage storage() { return SecureVaultStorage(_store, vaultFile()); }

    QTemporaryDir _dir;
    InMemorySecureKeyValueStore _store;
};

TEST_F(SecureVaultStorageFileTest, FreshInstallationHasNothing) {
    auto s = storage();
    EXPECT_FALSE(s.hasLocalVault());
    EXPECT_FALSE(s.readLocalVault().has_value());
}

TEST_F(SecureVaultStorageFileTest, WriteCreatesTheFolderAndDropsTheEarlierKey) {
    _store.write(kLocalVault, QStringLiteral("stale"));
    auto s = storage();
    const auto bundle = EncryptedVaultBundle::fromJsonText(fixtureBundleText());
    s.writeLocalVault(bundle);
    EXPECT_EQ(readFile(vaultFile()), fixtureBundleText());
    EXPECT_FALSE(_store.containsKey(kLocalVault));
    EXPECT_EQ(s.readLocalVault(), bundle);
}

TEST_F(SecureVaultStorageFileTest, EarlierBundleMovesIntoTheFileOnFirstRead) {
    _store.write(kLocalVault, QString::fromUtf8(fixtureBundleText()));
    auto s = storage();
    EXPECT_TRUE(s.hasLocalVault());
    EXPECT_FALSE(QFile::exists(vaultFile()));

    const auto first = s.readLocalVault();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(readFile(vaultFile()), fixtureBundleText());
    EXPECT_FALSE(_store.containsKey(kLocalVault));
    EXPECT_EQ(s.readLocalVault(), first);  // now from the file
}

TEST_F(SecureVaultStorageFileTest, FileWinsOverTheKeyUntilTheNextWrite) {
    auto s = storage();
    const auto bundle = EncryptedVaultBundle::fromJsonText(fixtureBundleText());
    s.writeLocalVault(bundle);
    _store.write(kLocalVault, QStringLiteral("{\"not\":\"a bundle\"}"));
    EXPECT_EQ(s.readLocalVault(), bundle);
    EXPECT_TRUE(_store.containsKey(kLocalVault));
    s.writeLocalVault(bundle);
    EXPECT_FALSE(_store.containsKey(kLocalVault));
}

TEST_F(SecureVaultStorageFileTest, UnreadableEarlierValueEndsUpInTheFileAndFails) {
    _store.write(kLocalVault, QStringLiteral("[1,2"));
    auto s = storage();
    EXPECT_THROW(s.readLocalVault(), FormatException);
    EXPECT_EQ(readFile(vaultFile()), "[1,2");
    EXPECT_FALSE(_store.containsKey(kLocalVault));
    EXPECT_THROW(s.readLocalVault(), FormatException);  // no fallback, nothing deleted
    EXPECT_TRUE(QFile::exists(vaultFile()));
}

// The save reads only the key packages and settings, scanning the vault's ciphertext through
// copies of the mapped file: what it gives, and what it refuses, must be readLocalVault's, for
// a ciphertext long enough to be scanned in copies and for damage deep inside or after it.
TEST_F(SecureVaultStorageFileTest, ReadingTheKeysIsTheReadWithoutTheVaultPackage) {
    Json dom = Json::parse(fixtureBundleText().toStdString());
    dom["vault"]["ciphertext"] = std::string(std::size_t(3) << 20, 'A');
    const QByteArray longText = QByteArray::fromStdString(dom.dump());
    const qsizetype deep = longText.indexOf("AAAA") + (qsizetype(2) << 20);
    QByteArray controlInside = longText;
    controlInside[deep] = '\x01';
    QByteArray quoteInside = longText;
    quoteInside[deep] = '"';
    struct Case {
        const char* name;
        QByteArray text;
        bool reads;
    };
    const Case cases[] = {
        {"reference bundle", fixtureBundleText(), true},
        {"long ciphertext", longText, true},
        {"control byte deep in the ciphertext", controlInside, false},
        {"ciphertext ended early", quoteInside, false},
        {"text after the bundle", longText + "x", false},
        {"cut short", longText.first(longText.size() - 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFileWriter::write(vaultFile(), c.text);
        auto s = storage();
        if (!c.reads) {
            EXPECT_THROW(s.readLocalVault(), FormatException);
            EXPECT_THROW(s.readLocalVaultKeys(), FormatException);
            continue;
        }
        std::optional<EncryptedVaultBundle> expected = s.readLocalVault();
        ASSERT_TRUE(expected.has_value());
        expected->vault.reset();
        EXPECT_EQ(s.readLocalVaultKeys(), expected);
    }
}

// A bundle streamed into the file is the bytes writeLocalVault writes; when its writing fails,
// the file keeps the bundle before it and the earlier key stays.
TEST_F(SecureVaultStorageFileTest, AStreamedBundleIsTheWrittenOneOrNothing) {
    auto s = storage();
    const auto bundle = EncryptedVaultBundle::fromJsonText(fixtureBundleText());
    s.streamLocalVault([&](CompactJsonWriter& writer) { bundle.writeJson(writer); });
    EXPECT_EQ(readFile(vaultFile()), fixtureBundleText());
    _store.write(kLocalVault, QStringLiteral("stale"));
    EXPECT_THROW(s.streamLocalVault([&](CompactJsonWriter& writer) {
        writer.beginObject();
        throw FormatException("made up");
    }),
                 FormatException);
    EXPECT_EQ(readFile(vaultFile()), fixtureBundleText());
    EXPECT_TRUE(_store.containsKey(kLocalVault));
}

// Without a Secret Service the vault file alone must keep the vault usable.
TEST_F(SecureVaultStorageFileTest, UnavailableStoreDoesNotBlockTheVaultFile) {
    _store.setAvailable(false);
    auto s = storage();
    EXPECT_FALSE(s.hasLocalVault());
    EXPECT_FALSE(s.readLocalVault().has_value());
    const auto bundle = EncryptedVaultBundle::fromJsonText(fixtureBundleText());
    s.writeLocalVault(bundle);
    EXPECT_TRUE(s.hasLocalVault());
    EXPECT_EQ(s.readLocalVault(), bundle);
    EXPECT_THROW(s.writeBiometricVaultKeyPackage(QStringLiteral("p")), SecureStorageException);
}

TEST(SecureVaultStorageTest, WithoutAFileTheBundleLivesInTheStore) {
    InMemorySecureKeyValueStore store;
    SecureVaultStorage s(store, QString());
    EXPECT_FALSE(s.hasLocalVault());
    const auto bundle = EncryptedVaultBundle::fromJsonText(fixtureBundleText());
    s.writeLocalVault(bundle);
    EXPECT_EQ(store.read(kLocalVault), QString::fromUtf8(fixtureBundleText()));
    EXPECT_TRUE(s.hasLocalVault());
    EXPECT_EQ(s.readLocalVault(), bundle);
}

TEST(SecureVaultStorageTest, SmallItemsUseTheirKeys) {
    InMemorySecureKeyValueStore store;
    SecureVaultStorage s(store, QString());
    s.writeBiometricVaultKeyPackage(QStringLiteral("package"));
    s.writeSecuritySetting(QStringLiteral("biometricsEnabled"), QStringLiteral("true"));
    EXPECT_EQ(store.read(QStringLiteral("qb.biometricVaultKeyPackage")), QStringLiteral("package"));
    EXPECT_EQ(store.read(QStringLiteral("qb.security.biometricsEnabled")), QStringLiteral("true"));
    EXPECT_EQ(s.readBiometricVaultKeyPackage(), QStringLiteral("package"));
    s.deleteBiometricVaultKeyPackage();
    s.deleteBiometricVaultKeyPackage();  // absent is fine
    EXPECT_FALSE(s.readBiometricVaultKeyPackage().has_value());
}

}  // namespace
}  // namespace nimbral
