// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/FormatException.h"
#include "core/models/Vault.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nimbral {
namespace {

// The vault's compact JSON, or the failure's message.
std::string outcome(QByteArray (*read)(const QByteArray&), const QByteArray& text) {
    try {
        return read(text).toStdString();
    } catch (const FormatException& e) {
        return std::string("failure ") + e.what();
    }
}

QByteArray readWhole(const QByteArray& text) {
    return Vault::fromJsonText(text).toJsonText();
}

QByteArray readSharing(const QByteArray& text) {
    return Vault::fromJsonTextSharing(text).toJsonText();
}

// Each released document is emptied at once, as the crypto wipes it: a record read from a
// document after its release would come out empty and differ.
QByteArray readPulled(const QByteArray& text) {
    return Vault::fromJsonTextPulled(text, [](Json& document) { document = Json(); }).toJsonText();
}

// As the crypto reads a decrypted text: a buffer of its own, whose remains are wiped.
QByteArray readTaking(const QByteArray& text) {
    QByteArray own(text.constData(), text.size());
    return Vault::fromJsonTextTaking(
               own, [](Json& document) { document = Json(); },
               [](char* bytes, std::size_t size) { std::memset(bytes, 'x', size); })
        .toJsonText();
}

const QByteArray kTimes =
    R"("createdAt":"2025-03-14T09:26:53.589","updatedAt":"2025-03-15T18:00:01.000123")";
const QByteArray kEntryTime = R"("updatedAt":"2025-03-14T09:26:53.589")";

QByteArray attachmentEntry(const QByteArray& id, const QByteArray& base64) {
    return R"({"id":")" + id + R"(","attachments":[{"id":"a","name":"f.bin","size":3,)" +
           R"("base64Data":")" + base64 + R"("}],)" + kEntryTime + "}";
}

// Read one record at a time (sharing long texts, or releasing each record's document), a vault
// text gives the same vault as read whole, and the same failure, first failure first, whatever
// else is wrong further on.
TEST(VaultTextSharingTest, ReadsWhatTheWholeReaderReadsAndFailsAsItFails) {
    const QByteArray longBase64 = QByteArray(9000, 'Q') + "==";
    const QByteArray cases[] = {
        test::readFixture(QStringLiteral("reference-vault.json")),
        "{" + kTimes + "}",
        "\xEF\xBB\xBF {" + kTimes + R"(,"devices":null,"entries":null})",
        "{" + kTimes + R"(,"entries":[)" + attachmentEntry("e1", longBase64) + "," +
            attachmentEntry("e2", "QUJD") + "," + attachmentEntry("e3", longBase64 + "\\/") + "]}",
        // One text that is most of the vault, and another long one.
        "{" + kTimes + R"(,"entries":[)" + attachmentEntry("e1", longBase64) + "," +
            attachmentEntry("e2", QByteArray(40000, 'R')) + "," + attachmentEntry("e3", "QUJD") +
            "]}",
        // Repeated keys: the last value counts, at the top and inside an entry.
        "{" + kTimes + R"(,"entries":[{"id":"x",)" + kEntryTime + R"(}],"entries":[)" +
            R"({"id":"e","attachments":[{"base64Data":")" + longBase64 + R"("}],"attachments":[)" +
            R"({"base64Data":"QUJD","base64Data":")" + longBase64 + R"("}],)" + kEntryTime +
            R"(}],"updatedAt":"2025-03-16T00:00:00"})",
        // Unknown keys, a Base64 key among them, are dropped.
        "{" + kTimes + R"(,"base64Data":")" + longBase64 + R"(","extra":{"entries":5}})",
        // Failures.
        "[]",
        "",
        "{" + kTimes,
        "{" + kTimes + R"(,"entries":[{"id":"e"}],"devices":[{"id":"d"}]})",
        "{" + kTimes + R"(,"entries":[{"id":"e"},"not an object"]})",
        "{" + kTimes + R"(,"entries":[{"id":"e"},{"id":5}]})",
        "{" + kTimes + R"(,"entries":{}})",
        "{" + kTimes + R"(,"devices":7,"entries":[{"id":"e"}]})",
        R"({"entries":[{"id":"e"}],"devices":[5]})",
        R"({"createdAt":"2025-03-14T09:26:53.589","updatedAt":5,"entries":[{"id":"e"}]})",
        "{" + kTimes + R"(,"entries":[{"id":"e"}]} trailing)",
        "{" + kTimes + R"(,"entries":[{"id":"e"}],})",
        "{" + kTimes + R"(,"entries":[)" + QByteArray(600, '[') + QByteArray(600, ']') + "]}",
        "{" + kTimes + R"(,"entries":[)" + QByteArray(R"({"a":)").repeated(600) + "0" +
            QByteArray(600, '}') + "]}",
        "{" + kTimes + R"(,"extra":)" + QByteArray(R"({"a":)").repeated(600) + "0" +
            QByteArray(600, '}') + R"(,"entries":[{"id":"e"}]})",
    };
    // Records: texts with escapes and characters beyond ASCII, nulls, repeated and unknown
    // members, and a failure of each kind a member can have. Where several members are wrong,
    // the first in the record's order of reading fails, not the first in the text.
    const QByteArray records[] = {
        R"({"id":"e\u00e9","title":"Caf\u00e9 \"quoted\" \\ \/","notes":"a\nb\tc",)"
        R"("password":"пароль 🔑","username":"x\ud83d\udd11y",)" +
            kEntryTime + "}",
        R"({"id":"e","space":null,"title":null,"customFields":null,"attachments":null,)"
        R"("unknown":[{"a":[1]},2],)" +
            kEntryTime + "}",
        R"({"id":"e","customFields":[{"id":"f","label":"L","value":"v","secret":false},)"
        R"({"secret":null,"value":"1","value":"2"},{}],"attachments":[{"id":"a","size":0,)"
        R"("createdAt":null},{"size":-7,"createdAt":"2025-03-14T09:26:53.589"}],)" +
            kEntryTime + R"(,"id":"last"})",
        R"({"id":"e","customFields":[],"attachments":[],"title":"first","title":"second",)" +
            kEntryTime + "}",
        R"({"title":"t",)" + kEntryTime + "}",
        R"({"id":null,)" + kEntryTime + "}",
        R"({"id":"e","title":5,)" + kEntryTime + "}",
        R"({"id":"e","title":[],)" + kEntryTime + "}",
        R"({"id":"e","title":["a"],)" + kEntryTime + "}",
        R"({"id":"e","title":[{}],)" + kEntryTime + "}",
        R"({"id":"e","notes":{"a":"b"},)" + kEntryTime + "}",
        R"({"id":"e","customFields":"x",)" + kEntryTime + "}",
        R"({"id":"e","customFields":{},)" + kEntryTime + "}",
        R"({"id":"e","customFields":[{},3,{}],)" + kEntryTime + "}",
        R"({"id":"e","customFields":[{"secret":"yes"}],)" + kEntryTime + "}",
        R"({"id":"e","customFields":[{"label":true}],)" + kEntryTime + "}",
        R"({"id":"e","attachments":[{"size":1.5}],)" + kEntryTime + "}",
        R"({"id":"e","attachments":[{"size":18446744073709551615}],)" + kEntryTime + "}",
        R"({"id":"e","attachments":[{"size":"3"}],)" + kEntryTime + "}",
        R"({"id":"e","attachments":[{"base64Data":5}],)" + kEntryTime + "}",
        R"({"id":"e","attachments":[{"createdAt":5}],)" + kEntryTime + "}",
        R"({"id":"e","attachments":[{"createdAt":"yesterday"}],)" + kEntryTime + "}",
        R"({"id":"e","updatedAt":null})",
        R"({"id":"e","updatedAt":"not a time"})",
        R"({"updatedAt":5,"customFields":[{"secret":1}],"title":false,"id":7})",
        R"({"id":"e","title":"a\x"})",
        "{\"id\":\"e\",\"title\":\"a\x01"
        "b\"}",
        "{\"id\":\"e\",\"title\":\"caf\xC3\x28\"}",
        "{\"id\":\"e\",\"title\":\"\xC0\xAF\"}",
        R"({"id":"e","title":"open)",
        R"({"id":"e","customFields":[)" + QByteArray(300, '[') + QByteArray(300, ']') + "]}",
        R"({"id":"e","customFields":[)" + QByteArray(R"({"a":)").repeated(300) + "0" +
            QByteArray(300, '}') + "]}",
        R"({"id":"e","notes":)" + QByteArray(R"({"a":)").repeated(600) + "0" +
            QByteArray(600, '}') + "}",
        R"({"id":"e","customFields":[)" + QByteArray(R"({"x":[)").repeated(300) +
            QByteArray("]}").repeated(300) + "]}",
    };
    std::vector<QByteArray> texts(std::begin(cases), std::end(cases));
    for (const QByteArray& record : records) {
        // Alone, and before a record whose text is broken: the text's failure comes first.
        texts.push_back("{" + kTimes + R"(,"entries":[)" + record + "]}");
        texts.push_back("{" + kTimes + R"(,"entries":[)" + record + R"(,{"id":"\q"}]})");
    }
    texts.push_back("{" + kTimes +
                    R"(,"devices":[{"id":"d","name":"Laptop \"work\"","current":true,)"
                    R"("lastSeenAt":"2025-03-14T09:26:53.589Z"},{"id":"d2","revoked":"no",)"
                    R"("lastSeenAt":"2025-03-14T09:26:53.589Z"}]})");
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(200).toStdString());
        EXPECT_EQ(outcome(readSharing, text), outcome(readWhole, text));
        EXPECT_EQ(outcome(readPulled, text), outcome(readWhole, text));
        EXPECT_EQ(outcome(readTaking, text), outcome(readWhole, text));
    }
}

// What the reader unescaped into copies of its own is released for the caller to wipe, as the
// documents are; texts read where they stand are wiped with the text itself.
TEST(VaultTextSharingTest, ReleasesTheTextsItUnescaped) {
    const QByteArray text = "{" + kTimes +
                            R"(,"entries":[{"id":"e","password":"se\"cret","notes":"plain",)" +
                            R"("customFields":[{"value":"pin\u00e9"}],)" + kEntryTime + "}]}";
    std::vector<std::string> released;
    const std::function<void(const Json&)> collect = [&](const Json& value) {
        if (value.is_string()) {
            released.push_back(value.get<std::string>());
        } else if (value.is_structured()) {
            for (const Json& member : value) {
                collect(member);
            }
        }
    };
    const Vault vault = Vault::fromJsonTextPulled(text, [&](Json& document) {
        collect(document);
        document = Json();
    });
    ASSERT_EQ(vault.entries.size(), 1);
    EXPECT_EQ(vault.entries[0].password, QStringLiteral("se\"cret"));
    EXPECT_EQ(vault.entries[0].customFields[0].value, QStringLiteral("pin\u00e9"));
    const auto wasReleased = [&released](const std::string& value) {
        return std::find(released.begin(), released.end(), value) != released.end();
    };
    EXPECT_TRUE(wasReleased("se\"cret"));
    EXPECT_TRUE(wasReleased("pin\xC3\xA9"));
    EXPECT_FALSE(wasReleased("plain"));
}

TEST(VaultTextSharingTest, LongBase64TextsAreReferredToNotCopied) {
    const QByteArray longBase64 = QByteArray(9000, 'Q') + "==";
    const QByteArray text = "{" + kTimes + R"(,"entries":[)" + attachmentEntry("long", longBase64) +
                            "," + attachmentEntry("short", "QUJD") + "]}";
    const Vault vault = Vault::fromJsonTextSharing(text);
    ASSERT_EQ(vault.entries.size(), 2);
    const QByteArray& shared = vault.entries[0].attachments[0].base64Data;
    EXPECT_EQ(shared, longBase64);
    EXPECT_GE(shared.constData(), text.constData());
    EXPECT_LE(shared.constData() + shared.size(), text.constData() + text.size());
    EXPECT_EQ(vault.entries[1].attachments[0].base64Data, "QUJD");
}

// The app's reader keeps nothing of the text it read: the decrypted text is wiped right after.
TEST(VaultTextSharingTest, APulledVaultOwnsItsLongTexts) {
    const QByteArray longBase64 = QByteArray(9000, 'Q') + "==";
    QByteArray text = "{" + kTimes + R"(,"entries":[)" + attachmentEntry("long", longBase64) + "]}";
    const Vault vault = Vault::fromJsonTextPulled(text, {});
    text.fill('x');
    ASSERT_EQ(vault.entries.size(), 1);
    EXPECT_EQ(vault.entries[0].attachments[0].base64Data, longBase64);
}

// Taking the text: the longest file's text stays in the text's buffer, moved to its front, when
// it is most of the text; every other text is copied out, the rest of the buffer is wiped, and
// the caller is left nothing to wipe. A failure leaves the text as it was, for the caller to wipe.
TEST(VaultTextSharingTest, TakingTheTextKeepsTheLongestFileInItsBuffer) {
    const QByteArray longest = QByteArray(40000, 'R');
    const QByteArray other = QByteArray(9000, 'Q') + "==";
    struct Case {
        const char* name;
        QByteArray text;
        bool taken;  // whether the buffer becomes the longest text's
        bool fails;
    };
    const Case cases[] = {
        {"most of the text",
         "{" + kTimes + R"(,"entries":[)" + attachmentEntry("o", other) + "," +
             attachmentEntry("l", longest) + "," + attachmentEntry("s", "QUJD") + "]}",
         true, false},
        {"under half of it",
         "{" + kTimes + R"(,"entries":[)" + attachmentEntry("o", other) + "," +
             attachmentEntry("l", QByteArray(8000, 'R')) + "," +
             attachmentEntry("p", QByteArray(9000, 'P')) + "]}",
         false, false},
        {"escaped, so copied anyway",
         "{" + kTimes + R"(,"entries":[)" + attachmentEntry("l", longest + "\\/") + "]}", false,
         false},
        {"a failure after it",
         "{" + kTimes + R"(,"entries":[)" + attachmentEntry("l", longest) + R"(,{"id":5}]})", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text(c.text.constData(), c.text.size());
        const char* const buffer = text.constData();
        const qsizetype size = text.size();
        std::vector<std::pair<char*, std::size_t>> wiped;
        const auto wipe = [&wiped](char* bytes, std::size_t n) {
            wiped.emplace_back(bytes, n);
            std::memset(bytes, 0, n);
        };
        if (c.fails) {
            EXPECT_THROW(Vault::fromJsonTextTaking(text, {}, wipe), FormatException);
            EXPECT_EQ(text, c.text);
            EXPECT_TRUE(wiped.empty());
            continue;
        }
        const Vault vault = Vault::fromJsonTextTaking(text, {}, wipe);
        EXPECT_EQ(vault.toJsonText(), Vault::fromJsonText(c.text).toJsonText());
        const auto inBuffer = [&](const QByteArray& data) {
            return data.constData() >= buffer && data.constData() < buffer + size;
        };
        for (const VaultEntry& entry : vault.entries) {
            for (const VaultAttachment& attachment : entry.attachments) {
                const bool isTaken = c.taken && entry.id == "l";
                EXPECT_EQ(inBuffer(attachment.base64Data), isTaken) << entry.id.toStdString();
                if (isTaken) {
                    EXPECT_EQ(attachment.base64Data.constData(), buffer);
                    ASSERT_EQ(wiped.size(), 1u);
                    EXPECT_EQ(wiped[0].first, buffer + longest.size());
                    EXPECT_EQ(qsizetype(wiped[0].second), size - longest.size());
                    EXPECT_TRUE(std::all_of(buffer + longest.size(), buffer + size,
                                            [](char b) { return b == 0; }));
                }
            }
        }
        if (c.taken) {
            EXPECT_TRUE(text.isEmpty());
        } else {
            EXPECT_TRUE(wiped.empty());
            EXPECT_EQ(text, c.text);
        }
    }
}

}  // namespace
}  // namespace nimbral
