// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/test_paths.h"

#include <QFile>

#include <stdexcept>

namespace nimbral::test {

QString fixturePath(const QString& name) {
    return QStringLiteral(NIMBRAL_FIXTURES_DIR "/") + name;
}

QByteArray readFixture(const QString& name) {
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read fixture " + name.toStdString());
    }
    return file.readAll();
}

}  // namespace nimbral::test
