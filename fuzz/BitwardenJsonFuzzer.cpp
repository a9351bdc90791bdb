// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Bitwarden's JSON export as the import reads it, and the entries made of what it accepted. Every
// item of the export is an item or skipped (in the trash, or of a type the reader does not know).

#include "FuzzSupport.h"
#include "ImportedEntriesChecks.h"

#include "core/import/BitwardenJsonImport.h"
#include "core/import/ImportException.h"
#include "core/json/JsonFields.h"

using namespace nimbral;
using namespace nimbral::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input = fuzz::bytes(data, size);
    ImportResult result;
    try {
        result = readBitwardenJson(input);
    } catch (const ImportException& e) {
        const QString code = e.code();
        fuzz::check(code == u"EMPTY_FILE" || code == u"NOT_UTF8" || code == u"NOT_BITWARDEN_JSON" ||
                        code == u"ENCRYPTED_EXPORT",
                    "an export refused with another code");
        return 0;
    }
    const QByteArrayView text = input.startsWith("\xEF\xBB\xBF") ? input.sliced(3) : input;
    const Json document = json::parse(text);
    fuzz::check(
        result.items.size() + result.skipped.size() == qsizetype(document.at("items").size()),
        "an item of the export is neither read nor skipped");
    for (const SkippedItem& skipped : result.skipped) {
        fuzz::check(skipped.code == u"DELETED" || skipped.code == u"UNSUPPORTED_TYPE",
                    "an item skipped for another reason");
    }
    for (const ImportedItem& item : result.items) {
        for (const ImportedAttachment& attachment : item.attachments) {
            fuzz::check(attachment.data.endsWith('\n'), "a private key without its last line");
        }
    }
    fuzz::checkConversion(result);
    return 0;
}
