// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

VaultAttachment attachment(const QString& id, const QString& name, qint64 size) {
    return VaultAttachment{.id = id,
                           .name = name,
                           .size = size,
                           .base64Data = QByteArray("eA=="),
                           .createdAt = Timestamp::parse(std::string_view("2025-03-06T08:00:00"))};
}

// The messenger pane in a real window, with real files dragged onto it.
class WorkspaceAttachmentsGuiTest : public WorkspaceWindowTest {
protected:
    QString file(const QString& name, const QByteArray& content) const {
        QFile f(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    // A drag of the files entering the window at the point (window coordinates), then moving.
    void dragEnter(const QList<QUrl>& urls, QPoint at) {
        _mime.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, &_mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &enter);
        QDragMoveEvent move(at + QPoint(2, 2), Qt::CopyAction, &_mime, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &move);
        settle();
    }
    void dragLeave() {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&window(), &leave);
        settle();
    }
    void dropAt(QPoint at) {
        QDropEvent drop(at, Qt::CopyAction, &_mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &drop);
        settle();
    }
    QPoint centreOf(const QString& objectName) {
        QQuickItem& it = item(objectName);
        return it.mapToScene(QPointF(it.width() / 2, it.height() / 2)).toPoint();
    }
    bool overlayShown() { return !visibleItems("dropFilesOverlay").isEmpty(); }

    QTemporaryDir dir;

private:
    QMimeData _mime;
};

// Dragging files anywhere over the pane (search row, list, composer) shows the overlay; leaving
// hides it; a drop hides it and the files come up as chips under the composer.
TEST_F(WorkspaceAttachmentsGuiTest, DroppingFilesOnThePaneShowsTheirChips) {
    show(vaultWith({}));
    const QList<QUrl> urls = {QUrl::fromLocalFile(file("пароли.txt", "secret")),
                              QUrl::fromLocalFile(file("scan.png", QByteArray(2048, 'x')))};
    EXPECT_FALSE(overlayShown());
    for (const char* target : {"searchField", "messengerEmptyState", "composerField"}) {
        SCOPED_TRACE(target);
        dragEnter(urls, centreOf(target));
        EXPECT_TRUE(overlayShown());
        EXPECT_EQ(item("dropFilesHint").property("text").toString(),
                  QString::fromUtf8("Отпустите файл, чтобы прикрепить"));
        dragLeave();
        EXPECT_FALSE(overlayShown());
    }

    dragEnter(urls, centreOf("messageComposer"));
    dropAt(centreOf("messageComposer"));
    EXPECT_FALSE(overlayShown());
    ASSERT_TRUE(waitUntil([&] { return visibleItems("pendingAttachmentChip").size() == 2; }));
    QStringList labels;
    for (QQuickItem* label : visibleItems("pendingAttachmentLabel")) {
        labels.append(label->property("text").toString());
    }
    EXPECT_EQ(labels, QStringList({QString::fromUtf8("пароли.txt · 6 Б"),
                                   QString::fromUtf8("scan.png · 2.0 КБ")}));

    // The chip's close button removes just that file; sending takes the other one along.
    QList<QQuickItem*> closeButtons = visibleItems("removePendingAttachmentButton");
    ASSERT_EQ(closeButtons.size(), 2);
    EXPECT_EQ(closeButtons[0]->property("toolTip").toString(), QString::fromUtf8("Убрать файл"));
    tap(*closeButtons[0]);
    ASSERT_TRUE(waitUntil([&] { return visibleItems("pendingAttachmentChip").size() == 1; }));
    tap(item("sendButton"));
    ASSERT_TRUE(waitUntil([&] { return visibleItems("attachmentTile").size() == 1; }));
    EXPECT_TRUE(visibleItems("pendingAttachmentChip").isEmpty());
    EXPECT_EQ(item("attachmentName").property("text").toString(), "scan.png");
}

// The chats space has no drop target: a drop there adds nothing.
TEST_F(WorkspaceAttachmentsGuiTest, TheChatsSpaceTakesNoDrop) {
    show(vaultWith({}));
    ws().setActiveSpace("chats");
    settle();
    const QPoint middle(window().width() / 2, window().height() / 2);
    dragEnter({QUrl::fromLocalFile(file("a.txt", "a"))}, middle);
    EXPECT_FALSE(overlayShown());
    dropAt(middle);
    QTest::qWait(50);
    EXPECT_TRUE(ws().attachments()->pending().isEmpty());
}

// The attach button and a tile's download button open the app's file dialogs; cancelling them
// shows nothing.
TEST_F(WorkspaceAttachmentsGuiTest, TheButtonsOpenTheFileDialogs) {
    VaultEntry entry =
        messageEntry("e1", "main", "Договор",
                     Timestamp::parse(std::string_view("2025-03-06T08:30:00")), {"Договор"});
    entry.attachments = {attachment("a1", "договор.pdf", 1536)};
    show(vaultWith({entry}));

    QQuickItem& attach = item("attachButton");
    EXPECT_EQ(attach.property("toolTip").toString(), QString::fromUtf8("Прикрепить файл"));
    tap(attach);
    QObject* openDialog = window().findChild<QObject*>("openFileDialog");
    ASSERT_NE(openDialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return openDialog->property("visible").toBool(); }));
    QMetaObject::invokeMethod(openDialog, "reject");
    ASSERT_TRUE(waitUntil([&] { return !openDialog->property("visible").toBool(); }));

    QQuickItem& download = item("downloadAttachmentButton");
    EXPECT_EQ(download.property("toolTip").toString(), QString::fromUtf8("Скачать файл"));
    tap(download);
    QObject* saveDialog = window().findChild<QObject*>("saveFileDialog");
    ASSERT_NE(saveDialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return saveDialog->property("visible").toBool(); }));
    EXPECT_EQ(saveDialog->property("title").toString(), QString::fromUtf8("Сохранить файл"));
    EXPECT_TRUE(saveDialog->property("selectedFile")
                    .toUrl()
                    .toString()
                    .endsWith(QString::fromUtf8("/договор.pdf")));
    QMetaObject::invokeMethod(saveDialog, "reject");
    ASSERT_TRUE(waitUntil([&] { return !saveDialog->property("visible").toBool(); }));
    QTest::qWait(50);
    EXPECT_TRUE(ws().snacks()->text().isEmpty());
    EXPECT_TRUE(ws().attachments()->pending().isEmpty());
}

// Saving over an existing file asks first; the replacement writes the attachment's bytes and
// confirms with the snack.
TEST_F(WorkspaceAttachmentsGuiTest, SavingOverAnExistingFileAsksBeforeReplacingIt) {
    VaultEntry entry = messageEntry(
        "e1", "main", "Ключ", Timestamp::parse(std::string_view("2025-03-06T08:30:00")), {"Ключ"});
    entry.attachments = {attachment("a1", "key.txt", 1)};
    show(vaultWith({entry}));
    // The dialog suggests the name in the download folder, or else in the home folder: here the
    // temporary folder, where a file of that name exists.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
    });
    const QString existing = file("key.txt", "old content");

    tap(item("downloadAttachmentButton"));
    QObject* saveDialog = window().findChild<QObject*>("saveFileDialog");
    ASSERT_NE(saveDialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return saveDialog->property("visible").toBool(); }));
    EXPECT_EQ(saveDialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(existing));
    QMetaObject::invokeMethod(saveDialog, "accept");
    ASSERT_TRUE(waitForPopup(window(), "replaceFileDialog", true));
    QFile before(existing);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_EQ(before.readAll(), "old content");
    before.close();

    tap(item("replaceFileButton"));
    ASSERT_TRUE(
        waitUntil([&] { return ws().snacks()->text() == QString::fromUtf8("Файл сохранён."); }));
    QFile after(existing);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "x");
}

// For review: the composer with chips (one name long enough to be cut) and a bubble with tiles.
TEST_F(WorkspaceAttachmentsGuiTest, Screenshot) {
    VaultEntry entry = messageEntry("e1", "main", "Документы",
                                    Timestamp::parse(std::string_view("2025-03-06T08:30:00")),
                                    {"Документы", "паспорт и договор"});
    entry.attachments = {attachment("a1", "паспорт-скан.pdf", 2'411'724),
                         attachment("a2",
                                    "договор аренды квартиры на Садовой улице, подписанный "
                                    "обеими сторонами.pdf",
                                    734'003)};
    show(vaultWith({entry}));
    ws().composer()->setText("Новые файлы");
    dragEnter({QUrl::fromLocalFile(file("ключи.txt", "k")),
               QUrl::fromLocalFile(file("очень длинное имя файла с резервными кодами доступа "
                                        "к почте и банку.txt",
                                        QByteArray(5000, 'x')))},
              centreOf("messageList"));
    saveScreenshot(window(), "attachments-drag");
    dropAt(centreOf("messageList"));
    ASSERT_TRUE(waitUntil([&] { return visibleItems("pendingAttachmentChip").size() == 2; }));
    settle();
    for (QQuickItem* label : visibleItems("pendingAttachmentLabel")) {
        EXPECT_LE(label->width(), 220);
    }
    saveScreenshot(window(), "attachments");
    resize(QSize(420, 760));
    saveScreenshot(window(), "attachments-narrow");
}

}  // namespace
}  // namespace nimbral::test
