// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/UsersCommand.h"

#include "server/AccountStore.h"
#include "server/ApiError.h"
#include "server/Credentials.h"
#include "server/Database.h"
#include "server/Migrations.h"
#include "server/PasswordHasher.h"
#include "server/ServerConfig.h"
#include "server/Tokens.h"

#include <optional>

namespace nimbral::server {

namespace {

constexpr int usageError = 2;

int usage(QTextStream& err) {
    err << "Usage: nimbral-sync users add EMAIL            (the sync password is read from "
           "standard input)\n"
           "       nimbral-sync users set-password EMAIL   (the new password from standard input; "
           "the account's sessions end)\n"
           "       nimbral-sync users list\n"
           "       nimbral-sync users remove EMAIL\n";
    return usageError;
}

// The first line of standard input, without its line end.
std::string passwordLine(QTextStream& in) {
    QString line = in.readLine();
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    return line.toStdString();
}

// The e-mail key of the account an administrator names: the one stored under the address as
// written (lower-cased, as keys were made before addresses were normalised, so that such an
// account can still be named), else the one its normal form names.
std::optional<std::string> namedKey(const AccountStore& accounts, const std::string& rawEmail) {
    const std::string literal = QString::fromStdString(rawEmail).trimmed().toLower().toStdString();
    if (accounts.userByEmailKey(literal)) {
        return literal;
    }
    const std::string key = parseEmail(rawEmail).key;
    if (accounts.userByEmailKey(key)) {
        return key;
    }
    return std::nullopt;
}

int addUser(const ServerConfig& config, const Database& db, const std::string& rawEmail,
            QTextStream& in, QTextStream& err) {
    const Email email = parseEmail(rawEmail);
    const std::string password = passwordLine(in);
    checkNewPassword(password);
    const AccountStore accounts(db);
    const PasswordHasher hasher(config.argon2OpsLimit, config.argon2MemLimit);
    const UserRecord user{newId(), email.text, hasher.hash(password), std::nullopt};
    if (!accounts.insertUser(user, email.key, config.clock())) {
        err << "An account with this e-mail address exists already.\n";
        return 1;
    }
    return 0;
}

// For an owner who forgot the sync password: every device signs in again with the new one.
int setPassword(const ServerConfig& config, const Database& db, const std::string& rawEmail,
                QTextStream& in, QTextStream& err) {
    const AccountStore accounts(db);
    const std::optional<std::string> key = namedKey(accounts, rawEmail);
    const std::optional<UserRecord> user = key ? accounts.userByEmailKey(*key) : std::nullopt;
    if (!user) {
        err << "No account uses this e-mail address.\n";
        return 1;
    }
    const std::string password = passwordLine(in);
    checkNewPassword(password);
    const PasswordHasher hasher(config.argon2OpsLimit, config.argon2MemLimit);
    const std::string hash = hasher.hash(password);
    Transaction transaction(db);
    accounts.setPasswordHash(user->id, hash);
    accounts.endSessionsExcept(user->id, std::string());
    transaction.commit();
    return 0;
}

int listUsers(const Database& db, QTextStream& out) {
    for (const UserSummary& user : AccountStore(db).users()) {
        out << QString::fromStdString(user.email) << '\t'
            << QString::fromStdString(isoUtc(user.createdAt)) << '\t' << user.deviceCount << '\n';
    }
    return 0;
}

int removeUser(const Database& db, const std::string& rawEmail, QTextStream& err) {
    const AccountStore accounts(db);
    const std::optional<std::string> key = namedKey(accounts, rawEmail);
    if (!key || !accounts.removeUser(*key)) {
        err << "No account uses this e-mail address.\n";
        return 1;
    }
    return 0;
}

}  // namespace

int runUsersCommand(const ServerConfig& config, const QStringList& arguments, QTextStream& in,
                    QTextStream& out, QTextStream& err) {
    const QString action = arguments.value(1);
    const bool withEmail = action == QLatin1String("add") || action == QLatin1String("remove") ||
                           action == QLatin1String("set-password");
    if (arguments.value(0) != QLatin1String("users") ||
        (withEmail ? arguments.size() != 3
                   : (action != QLatin1String("list") || arguments.size() != 2))) {
        return usage(err);
    }
    try {
        const auto db = Database::open(config, QStringLiteral("admin"));
        migrate(*db);
        const std::string email = arguments.value(2).toStdString();
        if (action == QLatin1String("add")) {
            return addUser(config, *db, email, in, err);
        }
        if (action == QLatin1String("set-password")) {
            return setPassword(config, *db, email, in, err);
        }
        if (action == QLatin1String("remove")) {
            return removeUser(*db, email, err);
        }
        return listUsers(*db, out);
    } catch (const DatabaseError& error) {
        err << "Cannot open the database: " << error.what() << '\n';
    } catch (const ApiError& error) {
        err << QString::fromStdString(error.message()) << '\n';
    }
    return 1;
}

}  // namespace nimbral::server
