// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/MasterPackageStamp.h"

#include <exception>
#include <string>

namespace nimbral::masterpackage {

namespace {

const std::string* textMember(const Json& package, const char* key) {
    if (!package.is_object()) {
        return nullptr;
    }
    const auto it = package.find(key);
    return it != package.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

Stamp stampOf(const Json& package) {
    Stamp stamp;
    if (!package.is_object()) {
        return stamp;
    }
    const auto revision = package.find(kRevision);
    if (revision != package.end() && revision->is_number_integer()) {
        stamp.revision = revision->get<qint64>();
    }
    if (const std::string* changedAt = textMember(package, kChangedAt)) {
        try {
            stamp.changedAt = Timestamp::parse(std::string_view(*changedAt));
        } catch (const std::exception&) {
            // Not a time: the change counts as the earliest of its revision.
        }
    }
    if (const std::string* id = textMember(package, kVaultKeyId)) {
        stamp.vaultKeyId = QString::fromStdString(*id);
    }
    return stamp;
}

Json stamped(Json package, const Stamp& stamp) {
    package[kRevision] = stamp.revision;
    if (stamp.changedAt) {
        package[kChangedAt] = stamp.changedAt->toUtc().toIsoString();
    }
    if (stamp.vaultKeyId) {
        package[kVaultKeyId] = stamp.vaultKeyId->toStdString();
    }
    return package;
}

Stamp nextChange(const Stamp& previous, const Timestamp& changedAtUtc, const QString& vaultKeyId) {
    return Stamp{.revision = previous.revision + 1,
                 .changedAt = changedAtUtc.toUtc(),
                 .vaultKeyId = vaultKeyId};
}

QByteArray authenticatedText(const Json& kdf, const Json& package) {
    Json covered = package;
    if (covered.is_object()) {
        covered.erase(kAuthenticator);
    }
    // nlohmann::json keeps its keys sorted, whatever order they came in.
    const nlohmann::json sorted = {{"kdf", nlohmann::json(kdf)},
                                   {"masterPackage", nlohmann::json(covered)}};
    return QByteArray::fromStdString(sorted.dump());
}

bool isLaterChange(const Json& candidate, const Json& current) {
    const Stamp a = stampOf(candidate);
    const Stamp b = stampOf(current);
    if (a.revision != b.revision) {
        return a.revision > b.revision;
    }
    if (a.changedAt.has_value() != b.changedAt.has_value()) {
        return a.changedAt.has_value();
    }
    if (a.changedAt && !a.changedAt->isAtSameMomentAs(*b.changedAt)) {
        return a.changedAt->isAfter(*b.changedAt);
    }
    const std::string* nonceA = textMember(candidate, "nonce");
    const std::string* nonceB = textMember(current, "nonce");
    return nonceA != nullptr && nonceB != nullptr && *nonceA > *nonceB;
}

}  // namespace nimbral::masterpackage
