// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/SecretLine.h"

#include "app/workspace/EntryMessageText.h"

namespace nimbral {

// Takes a displayed line apart into label and value, checks labels against a fixed word list and
// rebuilds a line with its value masked. splitLabeledLine yields the LabeledLine that maskedLine
// takes; the list is the only state, and it never changes.
std::optional<LabeledLine> splitLabeledLine(const QString& line) {
    const qsizetype separator = line.indexOf(QStringLiteral(": "));
    if (separator < 0) {
        return std::nullopt;
    }
    LabeledLine parts{.label = _trimMessageText(line.left(separator)),
                      .value = _trimMessageText(line.mid(separator + 2))};
    // Tested after trimming, so "pin:" followed only by spaces gives none as well.
    if (parts.label.isEmpty() || parts.value.isEmpty()) {
        return std::nullopt;
    }
    return parts;
}

const QStringList& secretLabels() {
    // Built once, on the first call. Entries must be lower case, since isSecretLabel lowers only
    // its argument, and match whole labels: "pin 2" is not found.
    static const QStringList labels = {
        QStringLiteral("пароль"), QStringLiteral("password"), QStringLiteral("pass"),
        QStringLiteral("pin"),    QStringLiteral("пин"),      QStringLiteral("pin-код"),
        QStringLiteral("код"),    QStringLiteral("cvv"),      QStringLiteral("cvc"),
        QStringLiteral("token"),  QStringLiteral("токен"),    QStringLiteral("secret"),
        QStringLiteral("секрет"), QStringLiteral("ключ"),     QStringLiteral("key"),
    };
    return labels;
}

bool isSecretLabel(const QString& label) {
    // toLower maps the whole of Unicode without a locale, so "ПИН" and "Pin" match alike.
    return secretLabels().contains(_trimMessageText(label).toLower());
}

QString maskedLine(const LabeledLine& line) {
    return line.label + QStringLiteral(": ") + QString::fromUtf16(secretMask);
}

}  // namespace nimbral
