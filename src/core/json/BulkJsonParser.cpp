// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/BulkJsonParser.h"

#include "core/json/JsonPullReader.h"

namespace nimbral {

Json BulkJsonParser::parse(QByteArrayView utf8) {
    JsonPullReader reader(utf8);
    Json value = reader.readValue();
    reader.endDocument();
    return value;
}

}  // namespace nimbral
