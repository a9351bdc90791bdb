// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/EntryMessageText.h"
#include "core/models/Timestamp.h"

#include <QString>

namespace nimbral {

// The small formatting functions of the message list; the conversions between a message text and
// an entry are the core's (core/models/EntryMessageText.h). All are pure.

// "5 марта 2025": day, genitive month name, year, in the zone the instant carries.
QString _formatMessageDate(Timestamp instant);
// "09:05".
QString _formatMessageTime(Timestamp instant);
bool _sameCalendarDay(Timestamp a, Timestamp b);

// "812 Б", "1.5 КБ", "100 МБ": one decimal below 100 of the unit, none from 100 on.
QString _formatFileSize(qint64 bytes);

}  // namespace nimbral
