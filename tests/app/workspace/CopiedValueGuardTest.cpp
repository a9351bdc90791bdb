// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/CopiedValueGuard.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <optional>

using namespace std::chrono_literals;

namespace nimbral::test {
namespace {

TEST(CopiedValueGuardTest, ClearsOnlyWhileTheClipboardStillHoldsTheCopiedValue) {
    FakeClipboard clipboard;
    {
        CopiedValueGuard guard(clipboard, 20ms);
        guard.copy("secret");
        clipboard.content = "copied elsewhere since";
        ASSERT_TRUE(eventually([&] { return !guard.holdsCopiedValue(); }));
        EXPECT_EQ(clipboard.content, "copied elsewhere since");
        EXPECT_EQ(clipboard.clears, 0);

        guard.copy("second");
        ASSERT_TRUE(eventually([&] { return clipboard.clears == 1; }));
        EXPECT_EQ(clipboard.content, "");
    }
    {
        // Quitting (the guard going) before the delay clears it too.
        CopiedValueGuard guard(clipboard, 1h);
        guard.copy("third");
    }
    EXPECT_EQ(clipboard.clears, 2);
    {
        CopiedValueGuard guard(clipboard, 1h);
        guard.copy("fourth");
        clipboard.content = "mine";
    }
    EXPECT_EQ(clipboard.content, "mine");
    EXPECT_EQ(clipboard.clears, 2);
}

// Quitting takes a copied value off the clipboard while the guard still lives, instead of
// trusting it to be destroyed on the way out; a value copied elsewhere since stays.
TEST(CopiedValueGuardTest, QuittingTheApplicationClearsAValueStillCopied) {
    struct Case {
        const char* name;
        std::optional<QString> copiedElsewhere;
        QString left;
        int clears;
    };
    const Case cases[] = {
        {"still on the clipboard", std::nullopt, "", 1},
        {"copied over since", QStringLiteral("mine"), "mine", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClipboard clipboard;
        CopiedValueGuard guard(clipboard, 1h);
        guard.copy("secret");
        if (c.copiedElsewhere) {
            clipboard.content = *c.copiedElsewhere;
        }
        // The real way out: the event loop is asked to quit and emits aboutToQuit on its way.
        QSignalSpy quitting(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        ASSERT_EQ(quitting.count(), 1);
        EXPECT_EQ(clipboard.content, c.left);
        EXPECT_EQ(clipboard.clears, c.clears);
        EXPECT_FALSE(guard.holdsCopiedValue());
    }
}

TEST(CopiedValueGuardTest, SecretFormatsForClipboardManagersAndWindowsHistory) {
    const auto others = secretClipboardFormats(false);
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others[0].first, "x-kde-passwordManagerHint");
    EXPECT_EQ(others[0].second, "secret");

    const auto windows = secretClipboardFormats(true);
    QStringList names;
    for (const auto& [name, bytes] : windows) {
        names.append(name);
        if (name.contains("Can")) {
            EXPECT_EQ(bytes, QByteArray(4, '\0')) << name.toStdString();
        }
    }
    EXPECT_EQ(names,
              QStringList({"x-kde-passwordManagerHint",
                           "application/x-qt-windows-mime;value=\""
                           "ExcludeClipboardContentFromMonitorProcessing\"",
                           "application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"",
                           "application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""}));
}

}  // namespace
}  // namespace nimbral::test
