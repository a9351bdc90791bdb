// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"
#include "SyncDialogsTestSupport.h"
#include "app/chats/QmlChatDialogs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nimbral::test {
namespace {

const QString emailRequired = QString::fromUtf16(QmlChatDialogs::emailRequired);

struct ContactCase {
    const char* name;
    QString typedName;
    QString typedEmail;
    // None: refused with the error line.
    std::optional<ChatContactDraft> expected;
};

TEST(QmlChatDialogs, TheContactDialogAcceptsAnEmailWithAnAtOfFiveCharactersOrMore) {
    const QList<ContactCase> cases = {
        {"name and e-mail, trimmed", "  Анна ", " anna@example.org\t",
         ChatContactDraft{"Анна", "anna@example.org"}},
        {"five characters", "Б", "a@b.c", ChatContactDraft{"Б", "a@b.c"}},
        {"an empty name becomes the e-mail", "", "bob@example.org",
         ChatContactDraft{"bob@example.org", "bob@example.org"}},
        {"a name of spaces becomes the e-mail", "   ", " bob@x.org ",
         ChatContactDraft{"bob@x.org", "bob@x.org"}},
        {"four characters", "Вера", "a@bc", std::nullopt},
        {"spaces around do not count", "Вера", "  a@b  ", std::nullopt},
        {"no @", "Вера", "vera.example.org", std::nullopt},
        {"empty", "Вера", "", std::nullopt},
        {"only the @ of five", "", "@abcd", ChatContactDraft{"@abcd", "@abcd"}},
        // An emoji is one character: "😀@bc" is four of them, five UTF-16 units.
        {"characters, not code units", "", "😀@bc", std::nullopt},
    };
    for (const ContactCase& c : cases) {
        SCOPED_TRACE(c.name);
        QmlChatDialogs dialogs;
        auto waiter = startWaiting(dialogs.askContact());
        ASSERT_TRUE(dialogs.contactOpen());
        const bool accepted = dialogs.submitContact(c.typedName, c.typedEmail);
        EXPECT_EQ(accepted, c.expected.has_value());
        if (c.expected) {
            ASSERT_TRUE(waiter->done);
            EXPECT_EQ(*waiter->outcome, c.expected);
            EXPECT_FALSE(dialogs.contactOpen());
            EXPECT_EQ(dialogs.contactError(), "");
        } else {
            EXPECT_FALSE(waiter->done);
            EXPECT_TRUE(dialogs.contactOpen());
            EXPECT_EQ(dialogs.contactError(), emailRequired);
            dialogs.dismissContact();
            ASSERT_TRUE(waiter->done);
            EXPECT_EQ(*waiter->outcome, std::nullopt);
        }
    }
}

TEST(QmlChatDialogs, TheErrorStaysUntilTheNextSubmitAndIsGoneOnTheNextOpening) {
    QmlChatDialogs dialogs;
    QSignalSpy requested(&dialogs, &QmlChatDialogs::contactRequested);
    auto first = startWaiting(dialogs.askContact());
    EXPECT_EQ(requested.size(), 1);
    EXPECT_FALSE(dialogs.submitContact("Анна", "anna"));
    EXPECT_EQ(dialogs.contactError(), emailRequired);
    // A second refusal keeps it; the dialog is still the same one.
    EXPECT_FALSE(dialogs.submitContact("Анна", "an@"));
    EXPECT_EQ(dialogs.contactError(), emailRequired);
    dialogs.dismissContact();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(*first->outcome, std::nullopt);
    // Closed, the dialog takes no more submits.
    EXPECT_FALSE(dialogs.submitContact("Анна", "anna@example.org"));

    auto second = startWaiting(dialogs.askContact());
    EXPECT_EQ(requested.size(), 2);
    EXPECT_EQ(dialogs.contactError(), "");
    EXPECT_TRUE(dialogs.submitContact("", "anna@example.org"));
    ASSERT_TRUE(second->done);
    EXPECT_EQ(*second->outcome, (ChatContactDraft{"anna@example.org", "anna@example.org"}));
}

TEST(QmlChatDialogs, OneDialogAtATimeAndNoFlowIsLeftWaiting) {
    auto dialogs = std::make_unique<QmlChatDialogs>();
    auto first = startWaiting(dialogs->askContact());
    // A second ask while the dialog shows gets nothing at once; the first keeps its dialog.
    auto second = startWaiting(dialogs->askContact());
    ASSERT_TRUE(second->done);
    EXPECT_EQ(*second->outcome, std::nullopt);
    EXPECT_TRUE(dialogs->contactOpen());
    EXPECT_FALSE(first->done);

    dialogs->dismissAll();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(*first->outcome, std::nullopt);
    EXPECT_FALSE(dialogs->contactOpen());

    // Destroying the presenter ends the waiting flow too.
    auto third = startWaiting(dialogs->askContact());
    EXPECT_FALSE(third->done);
    dialogs.reset();
    ASSERT_TRUE(third->done);
    EXPECT_EQ(*third->outcome, std::nullopt);
}

}  // namespace
}  // namespace nimbral::test
