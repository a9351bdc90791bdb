// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/EntryMessageText.h"

namespace nimbral {

QString _formatMessageDate(Timestamp instant) {
    static const char16_t* const months[] = {
        u"января", u"февраля", u"марта",    u"апреля",  u"мая",    u"июня",
        u"июля",   u"августа", u"сентября", u"октября", u"ноября", u"декабря",
    };
    const Timestamp::WallClock fields = instant.wallClock();
    return QString::number(fields.day) + u' ' + QString::fromUtf16(months[fields.month - 1]) +
           u' ' + QString::number(fields.year);
}

QString _formatMessageTime(Timestamp instant) {
    const Timestamp::WallClock fields = instant.wallClock();
    return QStringLiteral("%1:%2")
        .arg(fields.hour, 2, 10, QLatin1Char('0'))
        .arg(fields.minute, 2, 10, QLatin1Char('0'));
}

bool _sameCalendarDay(Timestamp a, Timestamp b) {
    const Timestamp::WallClock x = a.wallClock();
    const Timestamp::WallClock y = b.wallClock();
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

QString _formatFileSize(qint64 bytes) {
    if (bytes < 1024) {
        return QString::number(qMax<qint64>(bytes, 0)) + QStringLiteral(" Б");
    }
    // Exact integer arithmetic: the printed value is bytes / divisor, rounded half up to the
    // printed precision. Quotient and remainder are taken apart so that no product overflows,
    // up to the largest qint64.
    static const char16_t* const units[] = {u" КБ", u" МБ", u" ГБ"};
    qint64 divisor = 1024;
    int unit = 0;
    while (unit < 2 && bytes / 1024 >= divisor) {
        divisor *= 1024;
        ++unit;
    }
    const bool oneDecimal = bytes / 100 < divisor;
    const qint64 scale = oneDecimal ? 10 : 1;
    const qint64 scaledRemainder = bytes % divisor * scale;
    const qint64 rounded = bytes / divisor * scale + scaledRemainder / divisor +
                           (scaledRemainder % divisor * 2 >= divisor ? 1 : 0);
    QString number = QString::number(rounded / scale);
    if (oneDecimal) {
        number += u'.' + QString::number(rounded % scale);
    }
    return number + QString::fromUtf16(units[unit]);
}

}  // namespace nimbral
