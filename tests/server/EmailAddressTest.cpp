// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One normalisation of e-mail addresses names accounts everywhere: sign-in, lookups, contacts,
// the administrator's commands, and accounts stored before it.

#include "SyncTestServer.h"

#include "server/EmailAddress.h"
#include "server/UsersCommand.h"

namespace nimbral::server::test {
namespace {

using nlohmann::json;

TEST(EmailAddressTest, NormalisesOrRefusesEachAddress) {
    struct Case {
        const char* name;
        const char* raw;
        const char* key;  // nullptr: refused
    };
    const std::vector<Case> cases = {
        {"case and spaces around", "  Ann@Example.ORG ", "ann@example.org"},
        {"fullwidth letters (NFKC)", "ＡＮＮ@ｅｘａｍｐｌｅ.ｏｒｇ", "ann@example.org"},
        {"mathematical bold letters", "𝐚𝐧𝐧@example.org", "ann@example.org"},
        {"a ligature", "ﬀ@example.org", "ff@example.org"},
        {"a combining accent is composed", "jose\u0301@example.org", "jos\u00e9@example.org"},
        {"digits and punctuation go with any script", "ann.lee+2024@example.org",
         "ann.lee+2024@example.org"},
        {"ideographic and fullwidth full stops", "ann@example\u3002co\uff0euk",
         "ann@example.co.uk"},
        {"Cyrillic throughout", "ПЁТР@пример.рф", "пётр@пример.рф"},
        {"Greek final sigma folds like sigma", "ΟΔΥΣΣΕΥΣ@example.org", "οδυσσευσ@example.org"},
        {"final sigma written small", "οδυσσευς@example.org", "οδυσσευσ@example.org"},
        {"Han with kana", "山田たろう@example.jp", "山田たろう@example.jp"},
        {"Han with Hangul", "김金@example.kr", "김金@example.kr"},
        {"zero-width space after", "victim@example.org\u200b", nullptr},
        {"zero-width space inside", "vic\u200btim@example.org", nullptr},
        {"zero-width joiner", "vic\u200dtim@example.org", nullptr},
        {"right-to-left override", "\u202evictim@example.org", nullptr},
        {"soft hyphen", "vic\u00adtim@example.org", nullptr},
        // (A leading one is dropped as the text is decoded from UTF-8: the plain address.)
        {"byte order mark inside", "vic\ufefftim@example.org", nullptr},
        {"no-break space inside", "vic\u00a0tim@example.org", nullptr},
        {"ideographic space inside", "vic\u3000tim@example.org", nullptr},
        {"a tab inside", "vic\ttim@example.org", nullptr},
        {"private use", "vic\ue000tim@example.org", nullptr},
        {"unassigned", "vic\U000e0080tim@example.org", nullptr},
        {"Latin with a Cyrillic es", "vi\u0441tim@example.org", nullptr},
        {"Latin with a Greek omicron", "b\u03bfb@example.org", nullptr},
        {"a domain label mixing scripts", "victim@ex\u0430mple.org", nullptr},
        {"Latin with Han", "ann山@example.org", nullptr},
        {"no at sign", "example.org", nullptr},
        {"two at signs", "ann@@example.org", nullptr},
        {"nothing before the at sign", "@example.org", nullptr},
        {"nothing after the at sign", "ann@", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<Email> email = normalizedEmail(QString::fromUtf8(c.raw));
        if (c.key == nullptr) {
            EXPECT_FALSE(email.has_value()) << c.name << ": " << email->key;
        } else {
            ASSERT_TRUE(email.has_value()) << c.name;
            EXPECT_EQ(email->key, c.key) << c.name;
            // The key is its own normal form: normalising it again changes nothing.
            EXPECT_EQ(normalizedEmail(QString::fromStdString(email->key))->key, email->key)
                << c.name;
        }
    }
    // The address is kept as written, in NFKC form.
    EXPECT_EQ(normalizedEmail("  ＡＮＮ@Example.org ")->text, "ANN@Example.org");
}

class EmailAccountsTest : public ServerTest {};

TEST_P(EmailAccountsTest, LookalikeAddressesNameTheSameAccountOrNone) {
    start();
    const Account victim = connect("victim@example.org", "victim-pass");
    const Account other = connect("other@example.org");

    // Neither an invisible character nor a lookalike letter makes a second account ...
    for (const char* lookalike :
         {"victim@example.org\u200b", "vi\u0441tim@example.org", "victim@ex\u0430mple.org"}) {
        const Reply reply = http().post("/auth/connect", connectBody(lookalike, "attacker-pass"));
        EXPECT_EQ(reply.status, 400) << lookalike;
        EXPECT_EQ(reply.error(), "INVALID_EMAIL") << lookalike;
    }
    // ... and another way of writing the address signs in to the account itself.
    const Reply fullwidth =
        http().post("/auth/connect", connectBody("ＶＩＣＴＩＭ@example.org", "victim-pass"));
    ASSERT_EQ(fullwidth.status, 200) << fullwidth.raw.toStdString();
    EXPECT_EQ(fullwidth.json["userId"], victim.userId);
    EXPECT_EQ(http()
                  .post("/auth/connect", connectBody("ＶＩＣＴＩＭ@example.org", "attacker-pass"))
                  .status,
              401);

    // Contacts and lookups read addresses the same way.
    const Reply contact =
        http().post("/chat/contacts", {{"email", "ｖｉｃｔｉｍ@example.org"}, {"displayName", "V"}},
                    other.token);
    ASSERT_EQ(contact.status, 201);
    EXPECT_EQ(contact.json["contact"]["peerUserId"], victim.userId);
    EXPECT_EQ(http()
                  .post("/chat/contacts",
                        {{"email", "victim@example.org\u200b"}, {"displayName", "V"}}, other.token)
                  .status,
              404);
    EXPECT_EQ(http()
                  .get("/chat/users?email=" +
                           QString(QUrl::toPercentEncoding("ＶＩＣＴＩＭ@example.org")),
                       other.token)
                  .json["user"]["email"],
              "victim@example.org");
    EXPECT_EQ(
        http()
            .get("/chat/users?email=" + QString(QUrl::toPercentEncoding("vi\u0441tim@example.org")),
                 other.token)
            .raw,
        QByteArray(R"({"user":null})"));

    // The administrator's commands too.
    ServerConfig config = baseConfig();
    QString input = "admin-pass\n";
    QString output;
    QString errors;
    QTextStream in(&input);
    QTextStream out(&output);
    QTextStream err(&errors);
    EXPECT_EQ(runUsersCommand(config, {"users", "add", "vi\u0441tim@example.org"}, in, out, err),
              1);
    EXPECT_EQ(runUsersCommand(config, {"users", "add", "ＯＴＨＥＲ@example.org"}, in, out, err), 1);
    EXPECT_EQ(_database->values("SELECT COUNT(*) FROM users").value(0).toInt(), 2);
}

// Accounts stored before addresses were normalised: their keys are made anew once, the oldest
// account first; an address the rules refuse keeps its key, and its account can be removed.
TEST_P(EmailAccountsTest, StoredAccountsAreRekeyedOnce) {
    start();
    const Account plain = connect("ann@example.org", "ann-pass");
    _clock.advance(1'000'000);
    const Account wide = connect("wide@example.org", "wide-pass");
    _clock.advance(1'000'000);
    const Account twin = connect("twin@example.org", "twin-pass");
    _clock.advance(1'000'000);
    const Account hidden = connect("hidden@example.org", "hidden-pass");
    _servers.clear();
    _clients.clear();
    // As the service stored them before: the address trimmed and lower-cased, nothing more.
    const auto store = [this](const Account& account, const QString& email) {
        _database->values(QStringLiteral("UPDATE users SET email = '%1', email_key = '%2' "
                                         "WHERE id = '%3'")
                              .arg(email, email.toLower(), QString::fromStdString(account.userId)));
    };
    store(wide, "ＷＩＤＥ@example.org");
    store(twin, "ａｎｎ@example.org");  // the same account name as Ann's, but made later
    store(hidden, "hidden\u200b@example.org");
    _database->values("DELETE FROM schema_migrations WHERE version = 5");

    start();
    const auto signIn = [this](const char* email, const char* password) {
        const Reply reply = http().post("/auth/connect", connectBody(email, password));
        return reply.status == 200 ? reply.json["userId"].get<std::string>()
                                   : std::to_string(reply.status);
    };
    EXPECT_EQ(signIn("wide@example.org", "wide-pass"), wide.userId);
    EXPECT_EQ(signIn("ＷＩＤＥ@example.org", "wide-pass"), wide.userId);
    EXPECT_EQ(signIn("ann@example.org", "ann-pass"), plain.userId);
    EXPECT_EQ(signIn("ａｎｎ@example.org", "ann-pass"), plain.userId);
    EXPECT_EQ(signIn("ａｎｎ@example.org", "twin-pass"), "401");
    EXPECT_EQ(signIn("hidden\u200b@example.org", "hidden-pass"), "400");
    EXPECT_EQ(_database->values("SELECT email_key FROM users ORDER BY created_at"),
              (QVariantList{"ann@example.org", "wide@example.org", "ａｎｎ@example.org",
                            "hidden\u200b@example.org"}));

    QString none;
    QString output;
    QString errors;
    QTextStream in(&none);
    QTextStream out(&output);
    QTextStream err(&errors);
    ServerConfig config = baseConfig();
    EXPECT_EQ(
        runUsersCommand(config, {"users", "remove", "HIDDEN\u200b@example.org"}, in, out, err), 0)
        << errors.toStdString();
    EXPECT_EQ(runUsersCommand(config, {"users", "remove", "ａｎｎ@example.org"}, in, out, err), 0)
        << errors.toStdString();
    EXPECT_EQ(_database->values("SELECT email_key FROM users ORDER BY created_at"),
              (QVariantList{"ann@example.org", "wide@example.org"}));
}

NIMBRAL_FOR_EACH_BACKEND(EmailAccountsTest);

}  // namespace
}  // namespace nimbral::server::test
