#include "server/Credentials.h"

#include "server/ApiError.h"

#include <QRegularExpression>
#include <QString>

namespace nimbral::server {

namespace {

constexpr int minPasswordLength = 6;

}  // namespace

Email parseEmail(const std::string& raw) {
    const QString text = QString::fromStdString(raw).trimmed();
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    if (!shape.match(text).hasMatch()) {
        throw ApiError(400, "INVALID_EMAIL", "The e-mail address is not valid.");
    }
    return {text.toStdString(), text.toLower().toStdString()};
}

void checkNewPassword(const std::string& password) {
    if (QString::fromStdString(password).toUcs4().size() < minPasswordLength) {
        throw ApiError(400, "PASSWORD_TOO_SHORT", "A sync password needs at least 6 characters.");
    }
}

}  // namespace nimbral::server
