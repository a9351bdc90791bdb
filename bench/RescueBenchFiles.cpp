// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Files and floors for bench/rescue-tool, which measures nimbral-vault as whole processes.
//
//   nimbral_rescue_bench_files vaults DIR
//       writes DIR/entries-10000.json and DIR/attachment-100MiB.json, the vault JSON of the
//       benchmark vaults (the same bytes every time)
//   nimbral_rescue_bench_files floor FILE OUTPUT
//       the floor of a whole-process open or save of FILE: one Argon2id at the production cost,
//       FILE read, its bytes encrypted with libsodium in one call and written to OUTPUT with the
//       atomic writer; nothing else

#include "BenchVaults.h"
#include "core/crypto/ProductionCryptoConfig.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/files/AtomicFileWriter.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace nimbral;

int writeVaults(const QString& folder) {
    QDir().mkpath(folder);
    AtomicFileWriter::write(folder + QStringLiteral("/entries-10000.json"),
                            bench::sampleVault(10000).toJsonText());
    AtomicFileWriter::write(folder + QStringLiteral("/attachment-100MiB.json"),
                            bench::vaultWithAttachment().toJsonText());
    return 0;
}

int floor(const char* path, const char* output) {
    const auto sodium = SodiumLibrary::load();
    const SodiumApi& api = sodium->api();
    const Argon2idParams params;
    std::vector<unsigned char> key(32), salt(16), nonce(24);
    api.randombytes_buf(salt.data(), salt.size());
    api.randombytes_buf(nonce.data(), nonce.size());
    const char password[] = "benchmark password";
    if (api.crypto_pwhash(key.data(), key.size(), password, std::strlen(password), salt.data(),
                          params.iterations, std::size_t{1024} * params.memoryKiB,
                          crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return 1;
    }
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    QByteArray bytes = file.readAll();
    bytes.resize(bytes.size() + 16);
    unsigned long long length = 0;
    api.crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(bytes.data()), &length,
        reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size() - 16, nullptr, 0,
        nullptr, nonce.data(), key.data());
    AtomicFileWriter::write(QString::fromLocal8Bit(output), bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "vaults") == 0) {
        return writeVaults(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], "floor") == 0) {
        return floor(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: %s vaults DIR | floor FILE OUTPUT\n", argv[0]);
    return 2;
}
