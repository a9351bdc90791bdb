// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace nimbral {

// A bubble line of the form "<label>: <value>" is shown and copied by its parts: a copy takes
// only the value, and a value whose label names a secret is shown masked until asked for. Only
// the display reads lines this way; the stored text stays as typed.

struct LabeledLine {
    QString label;
    QString value;

    bool operator==(const LabeledLine&) const = default;
};

// The line split at its first ": ", both parts trimmed; none when either part is empty. A value
// may hold ": " itself ("ключ: a: b" has the value "a: b").
std::optional<LabeledLine> splitLabeledLine(const QString& line);

// The labels whose values are secrets, in lower case: the one list of them.
const QStringList& secretLabels();

// Whether the label, trimmed and in any letter case, is one of the secret labels.
bool isSecretLabel(const QString& label);

// What a hidden secret shows instead of its value: always eight dots, so that the mask tells
// nothing of the value's length.
inline constexpr const char16_t* secretMask = u"••••••••";

// The line as it shows while its secret is hidden: "пароль: ••••••••".
QString maskedLine(const LabeledLine& line);

}  // namespace nimbral
