// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

namespace nimbral::test {

// Absolute path of a file in tests/fixtures.
QString fixturePath(const QString& name);

// Whole content of a file in tests/fixtures; fails the test when it cannot be read.
QByteArray readFixture(const QString& name);

}  // namespace nimbral::test
