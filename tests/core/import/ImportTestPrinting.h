// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/import/ImportedItem.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failures: gtest prints Qt's texts and the import's records as text rather than bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// Declared in Qt's namespace because gtest finds PrintTo by the namespace of the argument's type.
// A list of "a" and "b" prints as [a|b].
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace nimbral::import {

// Attachments appear as a count, so two items that differ just in a file's name or bytes print
// alike even when the comparison fails.
inline void PrintTo(const ImportedItem& item, std::ostream* out) {
    *out << "{title=" << item.title.toStdString() << " user=" << item.username.toStdString()
         << " pass=" << item.password.toStdString() << " url=" << item.url.toStdString()
         << " totp=" << item.totp.toStdString() << " notes=" << item.notes.toStdString()
         << " folder=" << item.folder.toStdString() << " notesOnly=" << item.notesOnly
         << " fields=";
    // A field without a name prints as [=value], which sets it apart from a named one.
    for (const ImportedField& field : item.fields) {
        *out << '[' << field.name.toStdString() << '=' << field.value.toStdString() << ']';
    }
    *out << " files=" << item.attachments.size() << '}';
}

// Gives the title and the code; the reason is left out.
inline void PrintTo(const SkippedItem& item, std::ostream* out) {
    *out << '{' << item.title.toStdString() << ": " << item.code.toStdString() << '}';
}

}  // namespace nimbral::import
