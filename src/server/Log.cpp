// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Log.h"

#include "server/MicrosClock.h"

#include <cstdio>

namespace nimbral::server {

void logLine(const QString& text) {
    static const MicrosClock clock = systemClock();
    const QByteArray line = QByteArray::fromStdString(isoUtc(clock())) + ' ' + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

}  // namespace nimbral::server
