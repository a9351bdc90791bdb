// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// nimbral-vault encrypt --output is killed with SIGKILL at random moments while it replaces a
// large vault file; after every kill the file must decrypt to exactly the old or exactly the new
// vault. The run is short here; scripts/crash-loop runs it long (NIMBRAL_CRASH_ITERATIONS,
// NIMBRAL_CRASH_MIB).

#include "core/json/Base64Codec.h"
#include "core/models/Vault.h"
#include "core/models/VaultAttachment.h"
#include "support/file_age.h"
#include "support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace nimbral {
namespace {

const QByteArray kPasswordLines = "crash test password\n\n";

int fromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The reference vault with one attachment of random bytes, as compact vault JSON.
QByteArray largeVaultText(qsizetype bytes) {
    Vault vault = Vault::fromJsonText(test::readFixture(QStringLiteral("reference-vault.json")));
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()),
                                          static_cast<qsizetype>(data.size() / 4));
    VaultEntry entry = vault.entries.first();
    VaultAttachment attachment = entry.attachments.first();
    attachment.base64Data = QByteArray::fromStdString(base64::encode(data));
    attachment.size = data.size();
    entry.attachments = {attachment};
    return vault.copyWith(vault.updatedAt, std::nullopt, QList<VaultEntry>{entry}).toJsonText();
}

QProcess* startEncrypt(QProcess& process, const QString& vaultJson, const QString& output) {
    process.start(QStringLiteral(NIMBRAL_VAULT_BINARY),
                  {QStringLiteral("encrypt"), vaultJson, QStringLiteral("--output"), output});
    process.write(kPasswordLines);
    process.closeWriteChannel();
    return &process;
}

// The vault JSON that the file decrypts to, or an empty text when it does not decrypt.
QByteArray decrypted(const QString& file) {
    QProcess process;
    process.start(QStringLiteral(NIMBRAL_VAULT_BINARY), {QStringLiteral("decrypt"), file});
    process.write(kPasswordLines.left(kPasswordLines.indexOf('\n') + 1));
    process.closeWriteChannel();
    if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

TEST(CrashConsistencyTest, AKilledReplaceLeavesExactlyTheOldOrExactlyTheNewVault) {
    const int iterations = fromEnvironment("NIMBRAL_CRASH_ITERATIONS", 24);
    const int mebibytes = fromEnvironment("NIMBRAL_CRASH_MIB", 16);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("vault.json"));
    const QString inputs[2] = {dir.filePath(QStringLiteral("a.vault-json")),
                               dir.filePath(QStringLiteral("b.vault-json"))};
    QByteArray texts[2];
    for (int i = 0; i < 2; ++i) {
        texts[i] = largeVaultText(qsizetype(mebibytes) * 1024 * 1024);
        writeAll(inputs[i], texts[i]);
    }

    // One whole run gives the first file and the time a replace takes.
    QElapsedTimer timer;
    timer.start();
    QProcess first;
    startEncrypt(first, inputs[0], file);
    ASSERT_TRUE(first.waitForFinished(120'000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    const qint64 wholeRun = timer.elapsed();
    ASSERT_EQ(decrypted(file), texts[0]);

    int current = 0;
    QByteArray currentBytes = readAll(file);
    int keptOld = 0;
    int tookNew = 0;
    int finished = 0;
    for (int i = 0; i < iterations; ++i) {
        // A long run that is stopped early still tells how far it got.
        if (i > 0 && i % 100 == 0) {
            std::printf(
                "crash consistency: %d of %d runs so far: %d kept the old vault, %d gave "
                "the new one\n",
                i, iterations, keptOld, tookNew);
            std::fflush(stdout);
        }
        const int target = 1 - current;
        // Most of a run is the key derivation; the kills are spread over the later part, where
        // the file is written and renamed.
        const double at = 0.3 + 0.75 * QRandomGenerator::global()->generateDouble();
        QProcess process;
        startEncrypt(process, inputs[target], file);
        const bool done = process.waitForFinished(static_cast<int>(wholeRun * at));
        if (!done) {
            process.kill();
            process.waitForFinished(30'000);
        } else {
            ++finished;
        }
        const QByteArray now = readAll(file);
        if (now == currentBytes) {
            ASSERT_FALSE(done && process.exitCode() == 0) << "a finished run left the old file";
            ++keptOld;
            continue;
        }
        const QByteArray opened = decrypted(file);
        ASSERT_EQ(opened, texts[target]) << "after a kill at " << at << " of a run, iteration " << i
                                         << ": the file is neither the old nor the new vault";
        ++tookNew;
        current = target;
        currentBytes = now;
    }
    const QStringList temporaries =
        QDir(dir.path())
            .entryList({QStringLiteral("vault.json.tmp-*")}, QDir::Files | QDir::Hidden);
    std::printf(
        "crash consistency: %d runs of %d MiB (a whole run %lld ms): %d kept the old "
        "vault, %d gave the new one, %d finished before their kill; temporary files left: %lld "
        "(those of the last seconds' kills)\n",
        iterations, mebibytes, static_cast<long long>(wholeRun), keptOld, tookNew, finished,
        static_cast<long long>(temporaries.size()));

    // The killed writers' temporary files go with the next write once they are not brand new
    // (aged here instead of waiting).
    for (const QString& name : temporaries) {
        test::makeOlder(dir.filePath(name), 60);
    }
    QProcess last;
    startEncrypt(last, inputs[0], file);
    ASSERT_TRUE(last.waitForFinished(120'000));
    ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    EXPECT_EQ(
        QDir(dir.path()).entryList({QStringLiteral("vault.json*")}, QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("vault.json")});
}

}  // namespace
}  // namespace nimbral
