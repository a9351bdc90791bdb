// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/attachments/QmlFileDialogs.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

// Starts the flow and keeps its outcome once it ends.
template <typename T>
struct Flow {
    std::optional<T> result;
    bool ended = false;
};

QCoro::Task<> pick(QmlFileDialogs& dialogs, Flow<std::optional<PickedFile>>& flow) {
    QCoro::Task<std::optional<PickedFile>> picking = dialogs.pickFile();
    flow.result = co_await std::move(picking);
    flow.ended = true;
}

QCoro::Task<> chooseSave(QmlFileDialogs& dialogs, Flow<std::optional<QString>>& flow) {
    QCoro::Task<std::optional<QString>> choosing =
        dialogs.chooseSaveLocation("Сохранить файл", "ключи.txt");
    flow.result = co_await std::move(choosing);
    flow.ended = true;
}

TEST(QmlFileDialogsTest, TheOpenDialogGivesTheLocalFileItWasAnsweredWith) {
    QmlFileDialogs dialogs;
    QSignalSpy requests(&dialogs, &QmlFileDialogs::openRequested);
    Flow<std::optional<PickedFile>> flow;
    pick(dialogs, flow);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_FALSE(flow.ended);

    // A second request while one is open is answered at once, as a cancel.
    Flow<std::optional<PickedFile>> second;
    pick(dialogs, second);
    ASSERT_TRUE(second.ended);
    EXPECT_FALSE(*second.result);
    EXPECT_EQ(requests.count(), 1);

    dialogs.acceptOpen(QUrl::fromLocalFile("/home/anna/Документы/отчёт.pdf"));
    ASSERT_TRUE(flow.ended);
    ASSERT_TRUE(*flow.result);
    EXPECT_EQ((*flow.result)->name, QString::fromUtf8("отчёт.pdf"));
    EXPECT_EQ((*flow.result)->path, QString::fromUtf8("/home/anna/Документы/отчёт.pdf"));
}

// A cancel, a URL that is no local file, an answer of the wrong kind and the presenter going
// away all end the waiting flow without a value.
TEST(QmlFileDialogsTest, EveryOtherEndingGivesNoValue) {
    const std::pair<const char*, std::function<void(QmlFileDialogs&)>> endings[] = {
        {"rejected", [](QmlFileDialogs& d) { d.reject(); }},
        {"remote URL", [](QmlFileDialogs& d) { d.acceptSave(QUrl("https://example.org/a.txt")); }},
        {"open answer", [](QmlFileDialogs& d) { d.acceptOpen(QUrl::fromLocalFile("/tmp/a.txt")); }},
        {"dismissed", [](QmlFileDialogs& d) { d.dismissAll(); }},
    };
    for (const auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        QmlFileDialogs dialogs;
        Flow<std::optional<QString>> flow;
        chooseSave(dialogs, flow);
        EXPECT_EQ(dialogs.saveTitle(), QString::fromUtf8("Сохранить файл"));
        EXPECT_TRUE(
            dialogs.suggestedFile().toLocalFile().endsWith(QString::fromUtf8("/ключи.txt")));
        end(dialogs);
        ASSERT_TRUE(flow.ended);
        EXPECT_FALSE(*flow.result);
    }
    auto dialogs = std::make_unique<QmlFileDialogs>();
    Flow<std::optional<PickedFile>> flow;
    pick(*dialogs, flow);
    dialogs.reset();
    ASSERT_TRUE(flow.ended);
    EXPECT_FALSE(*flow.result);
}

TEST(QmlFileDialogsTest, TheSaveDialogGivesTheChosenPath) {
    QmlFileDialogs dialogs;
    Flow<std::optional<QString>> flow;
    chooseSave(dialogs, flow);
    dialogs.acceptSave(QUrl::fromLocalFile("/tmp/out/ключи (1).txt"));
    ASSERT_TRUE(flow.ended);
    EXPECT_EQ(*flow.result, std::optional<QString>(QString::fromUtf8("/tmp/out/ключи (1).txt")));
}

}  // namespace
}  // namespace nimbral
