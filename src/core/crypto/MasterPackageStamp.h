// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/models/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace nimbral::masterpackage {

// Which change of the master password a master package is, so that every device of one vault
// ends up with the newest package, whichever device uploaded last. Three optional members of the
// package object: "revision" (one more than the package it replaced), "changedAt" (UTC time of the
// change) and "vaultKeyId" (the id of the vault key it wraps, VaultCrypto::currentVaultKeyId).
// A package made with the vault, as those of other clients, has none of them: revision 0.
inline constexpr const char* kRevision = "revision";
inline constexpr const char* kChangedAt = "changedAt";
inline constexpr const char* kVaultKeyId = "vaultKeyId";
// A fourth, set with the stamp: Base64 of an authenticator under a key of the vault key
// (VaultCrypto::authenticatedMasterPackage). The sync service holds every package of the vault it
// was sent and could raise an old one's stamp; without this a device would adopt it, and the old
// password with it.
inline constexpr const char* kAuthenticator = "stampAuthenticator";

struct Stamp {
    qint64 revision = 0;
    std::optional<Timestamp> changedAt;
    std::optional<QString> vaultKeyId;
};

// The package's stamp; members that are absent or not of their type read as absent, so a
// malformed one never stops a vault from opening or saving.
Stamp stampOf(const Json& package);

// The package with the stamp's members set (others kept as they are).
Json stamped(Json package, const Stamp& stamp);

// What the authenticator covers: the package without it (its stamp, nonce, ciphertext and any
// other member) and the kdf it opens with (salt, parameters), as compact JSON with the keys of
// every object sorted, so that a device gets the same bytes from a package however its members
// were ordered on the way. Throws nlohmann's type_error for text that is not UTF-8.
QByteArray authenticatedText(const Json& kdf, const Json& package);

// The stamp of the change that follows `previous`.
Stamp nextChange(const Stamp& previous, const Timestamp& changedAtUtc, const QString& vaultKeyId);

// Whether `candidate` is a later change than `current`: the higher revision, then the later
// change time (none is the earliest), then the greater nonce text, so that two devices that
// changed the password at once both keep the same one. Equal packages are not later.
bool isLaterChange(const Json& candidate, const Json& current);

}  // namespace nimbral::masterpackage
