// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"
#include "app/chats/ChatMessageListModel.h"
#include "app/chats/ChatSafetyNumber.h"
#include "app/chats/ChatsPaneState.h"
#include "app/sync/ChatIdentityEntry.h"
#include "app/workspace/SnackQueue.h"
#include "support/gui/WindowFixture.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

const QString threadsEmpty = QString::fromUtf16(ChatsPaneState::threadsEmpty);
const QString conversationHint = QString::fromUtf16(ChatsPaneState::conversationHint);
const QString accent = QStringLiteral("#1f5fd1");

QString accessibleName(QQuickItem& item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&item);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

QString colorOf(QQuickItem& item) {
    return item.property("color").value<QColor>().name();
}

qreal left(QQuickItem& item) {
    return item.mapToScene(QPointF(0, 0)).x();
}

qreal right(QQuickItem& item) {
    return item.mapToScene(QPointF(item.width(), 0)).x();
}

// Three contacts, newest first: Анна with a conversation, Боб without messages, Сид.
Vault contacts() {
    return vaultWith({
        chatThread(
            "ann", "Анна Смирнова", "anna@example.org", "2025-03-06T08:00:00",
            {{"me", "Привет! Пароль от Wi-Fi сменился, новый пришлю сюда.", "2025-03-06T06:58:00Z"},
             {"ann",
              "Отлично, жду. И напомни, пожалуйста, логин от роутера — я его так "
              "и не записала, а наклейку на коробке уже не найти.",
              "2025-03-06T07:02:00Z"},
             {"me", "admin / K7-x9!q-204", "2025-03-06T07:03:00Z"},
             {"ann", "Спасибо 👍", "2025-03-06T07:04:00Z"}}),
        chatThread("bob", "Борис", "boris@example.org", "2025-03-05T10:00:00"),
        chatThread("cid", "сид", "", "2025-03-04T10:00:00", {{"sid", "Созвонимся завтра?", ""}}),
    });
}

// The chats pane alone in a real window, over a real workspace and chat operations that store
// sent messages without a service.
class ChatsPaneWindowTest : public WindowFixture {
protected:
    void show(const Vault& vault, QSize size) {
        closeWindow();
        pane.reset();
        world = std::make_unique<ChatsWorld>(vault);
        pane = world->newPane(size.width());
        QQmlEngine::setObjectOwnership(pane.get(), QQmlEngine::CppOwnership);
        showWindow(QStringLiteral("SecureChatsPane"),
                   {{QStringLiteral("paneState"), QVariant::fromValue(pane.get())},
                    {QStringLiteral("snackRoom"), 0}},
                   size);
    }
    void TearDown() override {
        closeWindow();
        pane.reset();
        world.reset();
    }

    FakeChatOperations& operations() { return world->operations; }
    bool shown(const QString& objectName) {
        settle();
        return findVisibleItem(window(), objectName) != nullptr;
    }
    QString shownText(const QString& objectName) { return text(item(objectName)); }
    // The empty-state text inside the named area.
    QString emptyText(const QString& area) {
        QQuickItem* label = item(area).findChild<QQuickItem*>(QStringLiteral("emptyStateText"));
        return label != nullptr ? text(*label) : QString();
    }
    QStringList tileTexts(const QString& objectName) {
        return texts(inViewOrder(visibleItems(objectName)));
    }
    // The tile whose name is this one.
    QQuickItem& tile(const QString& name) {
        for (QQuickItem* candidate : visibleItems(QStringLiteral("chatThreadTile"))) {
            if (candidate->property("name").toString() == name) {
                return *candidate;
            }
        }
        ADD_FAILURE() << "no tile " << name.toStdString();
        throw std::runtime_error("no tile");
    }
    QQuickItem& inside(QQuickItem& parent, const QString& objectName) {
        for (QQuickItem* candidate : visibleItems(objectName)) {
            if (parent.isAncestorOf(candidate)) {
                return *candidate;
            }
        }
        ADD_FAILURE() << "nothing named " << objectName.toStdString();
        throw std::runtime_error("missing item");
    }
    QQuickItem& part(const char* objectName) {
        auto* found = window().findChild<QQuickItem*>(objectName);
        if (found == nullptr) {
            throw std::runtime_error(objectName);
        }
        return *found;
    }
    // Waits until the narrow layout's cross-fade has ended.
    void faded() {
        ASSERT_TRUE(waitUntil([&] {
            const qreal list = pane->listShown() ? 1 : 0;
            const qreal conversation = pane->wide() || pane->conversationShown() ? 1 : 0;
            return part("chatThreadList").opacity() == list &&
                   part("chatConversation").opacity() == conversation;
        }));
        settle();
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&window(), key, modifiers);
    }

    std::unique_ptr<ChatsWorld> world;
    std::unique_ptr<ChatsPaneState> pane;
};

TEST_F(ChatsPaneWindowTest, WithoutThreadsTheWideListHasTheHintBesideItAndTheNarrowOneIsAlone) {
    show(vaultWith({}), QSize(1000, 700));
    EXPECT_EQ(shownText("chatThreadsTitle"), "Контакты");
    EXPECT_EQ(text(item("addContactButton")), "Добавить");
    EXPECT_EQ(emptyText("chatThreadsEmptyState"), threadsEmpty);
    EXPECT_EQ(emptyText("chatConversationHint"), conversationHint);
    EXPECT_EQ(item("chatThreadList").width(), 320);
    EXPECT_TRUE(shown("chatPaneDivider"));
    EXPECT_FALSE(shown("chatComposer"));
    EXPECT_GT(left(item("chatConversationHint")), 320);
    saveScreenshot(window(), "chats-wide-empty");

    resize(QSize(759, 700));
    faded();
    EXPECT_FALSE(pane->wide());
    EXPECT_EQ(emptyText("chatThreadsEmptyState"), threadsEmpty);
    EXPECT_EQ(item("chatThreadList").width(), 759);
    EXPECT_FALSE(shown("chatConversationHint"));
    EXPECT_FALSE(shown("chatPaneDivider"));
    saveScreenshot(window(), "chats-narrow-empty");

    tap("addContactButton");
    EXPECT_EQ(operations().calls, QStringList({"add"}));
}

TEST_F(ChatsPaneWindowTest, WideShowsTheFirstThreadUntilATileIsTapped) {
    show(contacts(), QSize(1100, 720));
    EXPECT_EQ(tileTexts("chatThreadName"), QStringList({"Анна Смирнова", "Борис", "сид"}));
    EXPECT_EQ(tileTexts("chatThreadInitial"), QStringList({"А", "Б", "С"}));
    EXPECT_EQ(tileTexts("chatThreadSubtitle"),
              QStringList({"Спасибо 👍", "boris@example.org", "Созвонимся завтра?"}));
    EXPECT_EQ(shownText("chatContactName"), "Анна Смирнова");
    EXPECT_TRUE(item("chatContactName").property("font").value<QFont>().bold());
    EXPECT_EQ(shownText("chatContactEmail"), "anna@example.org");
    EXPECT_FALSE(shown("chatBackButton"));
    // The shown thread's avatar takes the accent; the others do not.
    EXPECT_EQ(colorOf(inside(tile("Анна Смирнова"), "chatThreadAvatar")), accent);
    EXPECT_NE(colorOf(inside(tile("Борис"), "chatThreadAvatar")), accent);
    for (const char* name : {"chatEncryptionInfo", "chatRefreshButton", "deleteChatButton"}) {
        EXPECT_TRUE(shown(name)) << name;
    }
    EXPECT_EQ(item("chatEncryptionInfo").property("toolTip").toString(),
              "E2E: сервер хранит только зашифрованный текст");
    EXPECT_EQ(item("chatRefreshButton").property("toolTip").toString(), "Обновить сообщения");
    EXPECT_EQ(item("deleteChatButton").property("toolTip").toString(), "Удалить чат");
    saveScreenshot(window(), "chats-wide-first-thread");

    tap(tile("Борис"));
    EXPECT_EQ(shownText("chatContactName"), "Борис");
    EXPECT_EQ(emptyText("chatMessagesEmptyState"), "Сообщений пока нет.");
    EXPECT_EQ(colorOf(inside(tile("Борис"), "chatThreadAvatar")), accent);
    EXPECT_NE(colorOf(inside(tile("Анна Смирнова"), "chatThreadAvatar")), accent);
    saveScreenshot(window(), "chats-wide-no-messages");

    tap(tile("сид"));
    EXPECT_EQ(shownText("chatContactEmail"), "email не указан");
    tap("chatRefreshButton");
    EXPECT_EQ(operations().calls, QStringList({"refresh:cid:shown"}));
}

TEST_F(ChatsPaneWindowTest, MineRightOnTheAccentTheirsLeftOnWhiteNewestAtTheBottom) {
    show(contacts(), QSize(1100, 720));
    QQuickItem& list = item("chatMessages");
    const QList<QQuickItem*> mine = visibleItems("chatMessageMine");
    const QList<QQuickItem*> theirs = visibleItems("chatMessageTheirs");
    ASSERT_EQ(mine.size(), 2);
    ASSERT_EQ(theirs.size(), 2);
    for (QQuickItem* card : mine) {
        EXPECT_EQ(colorOf(*card), accent);
        EXPECT_EQ(colorOf(inside(*card, "chatMessageText")), "#ffffff");
        EXPECT_NEAR(right(*card), right(list) - 8, 1);
        EXPECT_LE(card->width(), 520);
    }
    for (QQuickItem* card : theirs) {
        EXPECT_EQ(colorOf(*card), "#ffffff");
        EXPECT_EQ(colorOf(inside(*card, "chatMessageText")), "#13213f");
        EXPECT_NEAR(left(*card), left(list), 1);
        EXPECT_LE(card->width(), 520);
    }
    // The long message wraps at the limit.
    EXPECT_EQ(std::max(theirs[0]->width(), theirs[1]->width()), 520);
    // Oldest at the top, the newest at the bottom next to the composer; the time under each.
    const QList<QQuickItem*> texts = inViewOrder(visibleItems("chatMessageText"));
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(text(*texts.first()), "Привет! Пароль от Wi-Fi сменился, новый пришлю сюда.");
    EXPECT_EQ(text(*texts.last()), "Спасибо 👍");
    EXPECT_EQ(nimbral::test::texts(inViewOrder(visibleItems("chatMessageTime"))),
              QStringList({"07:58", "08:02", "08:03", "08:04"}));
    const qreal composerTop = item("chatComposer").mapToScene(QPointF(0, 0)).y();
    const QQuickItem& newest = *texts.last();
    EXPECT_GT(newest.mapToScene(QPointF(0, 0)).y(), composerTop - 90);
    saveScreenshot(window(), "chats-conversation");
}

// A snack message above the composer (its height handed in as the snack's room) does not cover
// the newest message: the list makes room and shows it above the snack.
TEST_F(ChatsPaneWindowTest, TheNewestMessageMovesUpOutFromUnderASnack) {
    show(contacts(), QSize(1100, 720));
    const auto newestBottom = [&] {
        settle();
        const QQuickItem& newest = *inViewOrder(visibleItems("chatMessageText")).last();
        return newest.mapToScene(QPointF(0, newest.height())).y();
    };
    const qreal composerTop = item("chatComposer").mapToScene(QPointF(0, 0)).y();
    EXPECT_LE(newestBottom(), composerTop);
    window().setProperty("snackRoom", 64);
    EXPECT_TRUE(waitUntil([&] { return newestBottom() <= composerTop - 64; }))
        << newestBottom() << " " << composerTop;
    saveScreenshot(window(), "chats-newest-above-snack");
    window().setProperty("snackRoom", 0);
    EXPECT_TRUE(waitUntil([&] { return newestBottom() > composerTop - 64; }));
}

// A screen reader tells who wrote each message, not only its text.
TEST_F(ChatsPaneWindowTest, EachMessageIsReadWithWhoWroteIt) {
    show(contacts(), QSize(1100, 720));
    enableAccessibility();
    for (const auto& [card, author] :
         {std::pair("chatMessageMine", "Вы"), std::pair("chatMessageTheirs", "Анна Смирнова")}) {
        const QList<QQuickItem*> cards = visibleItems(QString::fromLatin1(card));
        ASSERT_FALSE(cards.isEmpty()) << card;
        for (QQuickItem* shown : cards) {
            const AccessibleNode node = accessibleNode(inside(*shown, "chatMessageText"));
            ASSERT_NE(node.node, nullptr);
            EXPECT_EQ(node.node->text(QAccessible::Description), QString::fromUtf8(author)) << card;
        }
    }
}

TEST_F(ChatsPaneWindowTest, NarrowShowsTheListThenTheConversationWithABackButton) {
    show(contacts(), QSize(600, 720));
    EXPECT_FALSE(shown("chatConversation"));
    // Nothing is shown, so nothing is highlighted.
    EXPECT_NE(colorOf(inside(tile("Анна Смирнова"), "chatThreadAvatar")), accent);
    saveScreenshot(window(), "chats-narrow-list");

    tap(tile("Борис"));
    faded();
    EXPECT_FALSE(shown("chatThreadList"));
    EXPECT_EQ(shownText("chatContactName"), "Борис");
    QQuickItem& back = item("chatBackButton");
    EXPECT_EQ(back.property("toolTip").toString(), "Назад к контактам");
    EXPECT_EQ(item("chatConversation").width(), 600);
    saveScreenshot(window(), "chats-narrow-conversation");

    tap(back);
    faded();
    EXPECT_FALSE(shown("chatConversation"));
    EXPECT_EQ(tileTexts("chatThreadName"), QStringList({"Анна Смирнова", "Борис", "сид"}));

    // Wider while a thread is selected: both, and the back button goes.
    tap(tile("сид"));
    faded();
    resize(QSize(900, 720));
    faded();
    EXPECT_TRUE(shown("chatThreadList"));
    EXPECT_EQ(shownText("chatContactName"), "сид");
    EXPECT_FALSE(shown("chatBackButton"));
}

TEST_F(ChatsPaneWindowTest, DeletingTheShownThreadShowsTheFirstRemainingOrTheListWhenNarrow) {
    show(contacts(), QSize(1000, 720));
    tap(tile("Борис"));
    tap(inside(tile("Борис"), "deleteChatButton"));
    EXPECT_EQ(operations().calls, QStringList({"delete:bob"}));
    ASSERT_TRUE(waitUntil([&] { return visibleItems("chatThreadTile").size() == 2; }));
    EXPECT_EQ(shownText("chatContactName"), "Анна Смирнова");
    EXPECT_EQ(colorOf(inside(tile("Анна Смирнова"), "chatThreadAvatar")), accent);
    saveScreenshot(window(), "chats-wide-after-delete");

    // Narrow, the conversation of a thread removed by a sync gives way to the list.
    resize(QSize(600, 720));
    tap(tile("сид"));
    faded();
    world->workspace._deleteEntry(world->thread("cid"));
    faded();
    EXPECT_FALSE(shown("chatConversation"));
    EXPECT_EQ(tileTexts("chatThreadName"), QStringList({"Анна Смирнова"}));
}

TEST_F(ChatsPaneWindowTest, TheComposerSendsWithCtrlEnterAndTheButtonAndKeepsItsTextAcross) {
    show(contacts(), QSize(1000, 720));
    QQuickItem& field = item("composerField");
    EXPECT_EQ(field.property("placeholderText").toString(), "Сообщение");
    world->operations.now = [] { return localTime("2025-03-06T09:15:00"); };
    enter(field, "Первая");
    key(Qt::Key_Return);
    typeKeys("вторая");
    EXPECT_EQ(text(field), "Первая\nвторая");
    EXPECT_TRUE(operations().calls.isEmpty());
    // Up to four lines the field grows; then it scrolls.
    QQuickItem& box = item("composerFieldBox");
    const qreal twoLines = box.height();
    key(Qt::Key_Return);
    typeKeys("3");
    key(Qt::Key_Return);
    typeKeys("4");
    const qreal fourLines = box.height();
    EXPECT_GT(fourLines, twoLines);
    key(Qt::Key_Return);
    typeKeys("5");
    EXPECT_EQ(box.height(), fourLines);

    // Another thread: the text stays, and goes to that thread.
    tap(tile("Борис"));
    EXPECT_EQ(text(item("composerField")), "Первая\nвторая\n3\n4\n5");
    tap(item("composerField"));
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(operations().calls, QStringList({"send:bob:Первая\nвторая\n3\n4\n5"}));
    EXPECT_EQ(text(item("composerField")), "");
    ASSERT_TRUE(waitUntil([&] { return visibleItems("chatMessageMine").size() == 1; }));
    EXPECT_EQ(shownText("chatMessageTime"), "09:15");
    // The thread moved to the top with its new subtitle.
    EXPECT_EQ(tileTexts("chatThreadSubtitle").first(), "Первая вторая 3 4 5");

    // Blank text: the composer clears, nothing is stored.
    enter(item("composerField"), "   ");
    tap("sendButton");
    EXPECT_EQ(text(item("composerField")), "");
    EXPECT_EQ(operations().calls.last(), "send:bob:   ");
    EXPECT_EQ(visibleItems("chatMessageMine").size(), 1);
    saveScreenshot(window(), "chats-after-send");
}

TEST_F(ChatsPaneWindowTest, TheEmojiPanelInsertsAtTheCaretAndStaysOpen) {
    show(contacts(), QSize(700, 720));
    tap(tile("Анна Смирнова"));
    faded();
    QQuickItem& field = item("composerField");
    enter(field, "ab");
    QMetaObject::invokeMethod(&field, "select", Q_ARG(int, 1), Q_ARG(int, 1));
    QQuickItem& emoji = item("emojiButton");
    EXPECT_EQ(emoji.property("toolTip").toString(), "Смайлики");
    EXPECT_FALSE(shown("emojiPanel"));
    tap(emoji);
    EXPECT_TRUE(emoji.property("highlighted").toBool());
    EXPECT_EQ(visibleItems("emoji-15").size(), 1);
    EXPECT_EQ(text(item("emoji-15")), QString::fromUtf8("📎"));
    tap(item("emoji-13"));
    EXPECT_EQ(pane->composer()->text(), QString::fromUtf8("a🔒b"));
    EXPECT_EQ(field.property("cursorPosition").toInt(), 3);
    EXPECT_TRUE(shown("emojiPanel"));
    saveScreenshot(window(), "chats-emoji-panel");
    tap(emoji);
    EXPECT_FALSE(shown("emojiPanel"));
}

TEST_F(ChatsPaneWindowTest, EveryControlIsNamedAndReachableByTab) {
    const auto walk = [&](int presses) {
        QMap<QString, QString> reached;
        for (int i = 0; i < presses; ++i) {
            key(Qt::Key_Tab);
            if (QQuickItem* focused = window().activeFocusItem()) {
                reached.insert(focused->objectName(), accessibleName(*focused));
            }
        }
        return reached;
    };
    show(contacts(), QSize(1000, 720));
    tap(item("emojiButton"));
    QMap<QString, QString> reached = walk(60);
    const QMap<QString, QString> wide = {
        {"addContactButton", "Добавить"},
        {"deleteChatButton", "Удалить чат"},
        {"chatEncryptionInfo", "E2E: сервер хранит только зашифрованный текст"},
        {"chatRefreshButton", "Обновить сообщения"},
        {"emojiButton", "Смайлики"},
        {"emoji-0", QString::fromUtf8("😀")},
        {"composerField", "Сообщение"},
        {"sendButton", "Отправить"},
    };
    for (auto it = wide.cbegin(); it != wide.cend(); ++it) {
        EXPECT_EQ(reached.value(it.key(), "(not reached)"), it.value()) << it.key().toStdString();
    }
    // Each tile too, by its contact's name.
    QSet<QString> tileNames;
    for (int i = 0; i < 60; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* focused = window().activeFocusItem();
        if (focused != nullptr && focused->objectName() == "chatThreadTile") {
            tileNames.insert(accessibleName(*focused));
        }
    }
    EXPECT_EQ(tileNames, QSet<QString>({"Анна Смирнова", "Борис", "сид"}));
    // Nothing reached is nameless.
    for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty()) << "unnamed: " << it.key().toStdString();
    }

    // Narrow: the back button, and a tile selected with Space.
    resize(QSize(600, 720));
    faded();
    reached = walk(20);
    EXPECT_TRUE(reached.contains("chatThreadTile"));
    for (int i = 0; i < 20 && (window().activeFocusItem() == nullptr ||
                               window().activeFocusItem()->objectName() != "chatThreadTile");
         ++i) {
        key(Qt::Key_Tab);
    }
    key(Qt::Key_Space);
    faded();
    ASSERT_TRUE(pane->conversationShown());
    reached = walk(20);
    EXPECT_EQ(reached.value("chatBackButton"), "Назад к контактам");
    EXPECT_FALSE(reached.contains("addContactButton"));
}

// A listener on the loopback that answers every HTTP request with 404 and keeps the paths asked
// for, in the order the requests came.
class RequestRecorder {
public:
    RequestRecorder() {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                _waiting.insert(socket, {});
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { read(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    _waiting.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(_server.serverPort()).arg(path);
    }
    const QStringList& paths() const { return _paths; }
    // Every connection made so far has sent its request or was closed without one.
    bool answered() const { return _waiting.isEmpty(); }

private:
    void read(QTcpSocket& socket) {
        if (!_waiting.contains(&socket)) {
            return;
        }
        QByteArray& buffer = _waiting[&socket];
        buffer += socket.readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        _paths.append(QString::fromLatin1(requestLine.value(1)));
        _waiting.remove(&socket);
        socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket.disconnectFromHost();
    }

    // The connections that have not sent a whole request yet, with what they sent so far.
    QHash<QTcpSocket*, QByteArray> _waiting;
    QStringList _paths;
    // Last, so that its connections close while the fields above still exist.
    QTcpServer _server;
};

// An image tag, as a peer could send it in a message or a name.
QString imageTag(const RequestRecorder& recorder, const QString& path) {
    return QStringLiteral("<img src=\"%1\">").arg(recorder.url(path));
}

// The item shows the text as it is: its text is the markup, and its natural width is that of the
// markup's characters, not of an image.
void expectShownLiterally(QQuickItem& item, const QString& markup) {
    SCOPED_TRACE(item.objectName().toStdString());
    EXPECT_EQ(text(item), markup);
    const QFontMetricsF metrics(item.property("font").value<QFont>());
    EXPECT_GE(item.implicitWidth(), 0.9 * metrics.horizontalAdvance(markup));
}

// Waits until the loader of the window's images has taken every request made so far: a rich
// text added now fetches its image after every image of the texts shown before it.
void waitForImagesOf(QQuickWindow& window, QQuickItem& anyItem, RequestRecorder& recorder,
                     const QString& marker) {
    ASSERT_TRUE(settle(window));
    QQmlComponent component(qmlEngine(&anyItem));
    component.setData(
        QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '%1' }")
            .arg(imageTag(recorder, marker))
            .toUtf8(),
        QUrl());
    std::unique_ptr<QQuickItem> probe(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
    probe->setParentItem(window.contentItem());
    ASSERT_TRUE(
        waitUntil([&] { return recorder.paths().contains("/" + marker) && recorder.answered(); }));
}

// The pane, then a snack bar, each alone in a window; the queue outlives the window.
class PeerTextWindowTest : public ChatsPaneWindowTest {
protected:
    SnackQueue snacks{std::chrono::hours(1)};
};

TEST_F(PeerTextWindowTest, PeerTextIsShownAsItIsAndFetchesNothing) {
    RequestRecorder recorder;
    const QString name = imageTag(recorder, "name.png");
    const QString email = imageTag(recorder, "email.png");
    const QString message = imageTag(recorder, "message.png");
    show(vaultWith({chatThread("eve", name, email, "2025-03-06T08:00:00",
                               {{"eve", message, "2025-03-06T07:00:00Z"}})}),
         QSize(1000, 700));
    // The wide layout shows the only thread's conversation beside its tile.
    ASSERT_EQ(visibleItems("chatMessageText").size(), 1);
    expectShownLiterally(item("chatThreadName"), name);
    expectShownLiterally(item("chatThreadSubtitle"), message);
    expectShownLiterally(item("chatContactName"), name);
    expectShownLiterally(item("chatContactEmail"), email);
    expectShownLiterally(item("chatMessageText"), message);
    saveScreenshot(window(), "chats-peer-markup");
    waitForImagesOf(window(), item("chatThreadName"), recorder, "pane-done.png");

    // A snack can show a service's text too.
    closeWindow();
    const QString snack = imageTag(recorder, "snack.png");
    snacks.show(snack);
    showWindow(QStringLiteral("WorkspaceSnackBar"),
               {{QStringLiteral("snacks"), QVariant::fromValue(&snacks)}}, QSize(900, 120));
    expectShownLiterally(item("snackText"), snack);
    saveScreenshot(window(), "snack-peer-markup");
    waitForImagesOf(window(), item("snackText"), recorder, "snack-done.png");
    EXPECT_EQ(recorder.paths(), QStringList({"/pane-done.png", "/snack-done.png"}));
}

struct ChatsScreen {
    const char* name;
    QSize size;
    bool threads;
    // Narrow: the conversation of the first thread instead of the list.
    bool conversation;
};

void PrintTo(const ChatsScreen& c, std::ostream* out) {
    *out << c.name;
}

class ChatsReadingGuiTest : public ChatsPaneWindowTest,
                            public ::testing::WithParamInterface<ChatsScreen> {};

TEST_P(ChatsReadingGuiTest, EveryControlIsNamedEveryMessageReadAndPressable) {
    const ChatsScreen c = GetParam();
    const auto show = [&] {
        ChatsPaneWindowTest::show(c.threads ? contacts() : vaultWith({}), c.size);
        if (c.conversation) {
            tap(tile("Анна Смирнова"));
            faded();
        }
        settle();
    };
    expectReadable(show, QString(), {.screenshot = QStringLiteral("chats-reading-%1").arg(c.name)});
    // Every message is read as the text it shows.
    show();
    for (QQuickItem* message : visibleItems("chatMessageText")) {
        const AccessibleNode node = accessibleNode(*message);
        EXPECT_EQ(node.role, QAccessible::StaticText);
        EXPECT_EQ(node.name, text(*message));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ChatsReadingGuiTest,
                         ::testing::Values(ChatsScreen{"empty", QSize(1000, 700), false, false},
                                           ChatsScreen{"wide", QSize(1000, 700), true, false},
                                           ChatsScreen{"narrowList", QSize(480, 700), true, false},
                                           ChatsScreen{"narrowConversation", QSize(480, 700), true,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Contact keys: the warning of a changed key, the safety number, the marks of messages ------

const QString ownKey = QStringLiteral("b3duLWtleS1vZi10aGlzLXVzZXItMzItYnl0ZXMhISE=");
const QString annKey = QStringLiteral("YW5uYS1rZXktdGhhdC13YXMtcGlubmVkLWZpcnN0ISE=");
const QString annNewKey = QStringLiteral("YSBrZXktdGhlLXNlcnZpY2UtaGFuZGVkLW91dC1sYXRlcg==");
const QString borisKey = QStringLiteral("Ym9yaXMta2V5LXBpbm5lZC13aXRoLWhpcy1maXJzdC1tc2c=");

// This user's identity; Анна, whose key changed since it was pinned, with a message of an older
// client and one sent in the clear; Борис, whose key is pinned and not yet verified.
Vault keyedContacts() {
    return vaultWith({
        chatIdentityEntry(ChatIdentity{.publicKey = ownKey, .privateKey = "private"},
                          localTime("2025-03-01T08:00:00")),
        withKeys(
            chatThread("ann", "Анна Смирнова", "anna@example.org", "2025-03-06T08:00:00",
                       {{"ann", "Старый клиент шлёт так", "2025-03-06T07:02:00Z", "unverified"},
                        {"ann", "А это без шифрования", "2025-03-06T07:03:00Z", "unencrypted"},
                        {"ann", "Это подтверждено", "2025-03-06T07:04:00Z", "verified"}}),
            {.pinned = annKey, .changed = annNewKey}),
        withKeys(chatThread("bob", "Борис", "boris@example.org", "2025-03-05T10:00:00",
                            {{"bob", "Привет", "2025-03-05T09:00:00Z", "verified"}}),
                 {.pinned = borisKey}),
    });
}

class ChatKeysWindowTest : public ChatsPaneWindowTest {
protected:
    void openSafetyScreen(const char* button) {
        tap(button);
        ASSERT_TRUE(waitForPopup(window(), "chatSafetyDialog", true));
        settle();
    }
    void closeSafetyScreen() {
        tap("chatSafetyClose");
        ASSERT_TRUE(waitForPopup(window(), "chatSafetyDialog", false));
    }
    QStringList groups() { return texts(inViewOrder(visibleItems("chatSafetyGroup"))); }
};

TEST_F(ChatKeysWindowTest, AChangedKeyShowsBothNumbersStopsSendingUntilTheNewKeyIsAccepted) {
    show(keyedContacts(), QSize(1100, 760));
    ASSERT_TRUE(shown("chatKeyWarning"));
    EXPECT_EQ(shownText("chatOldSafetyNumber"), "Был: " + chatSafetyNumber(ownKey, annKey));
    EXPECT_EQ(shownText("chatNewSafetyNumber"), "Стал: " + chatSafetyNumber(ownKey, annNewKey));
    EXPECT_EQ(text(item("chatAcceptKeyButton")), "Принять новый ключ");
    EXPECT_EQ(text(item("chatCompareKeyButton")), "Сравнить коды");
    EXPECT_EQ(item("chatOldSafetyNumber").property("font").value<QFont>().family(), "monospace");
    // Neither the button nor Ctrl+Enter sends; the reason shows and the text stays.
    EXPECT_EQ(shownText("chatSendBlocked"), QString::fromUtf16(ChatsPaneState::sendBlocked));
    EXPECT_FALSE(item("sendButton").isEnabled());
    enter(item("composerField"), "Привет");
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(text(item("composerField")), "Привет");
    EXPECT_TRUE(operations().calls.isEmpty());
    saveScreenshot(window(), "chats-key-changed");

    // Comparing first: the screen shows the new key's number, to be accepted there or here.
    openSafetyScreen("chatCompareKeyButton");
    EXPECT_EQ(groups().join(' '), chatSafetyNumber(ownKey, annNewKey));
    EXPECT_TRUE(shown("chatSafetyAccept"));
    EXPECT_FALSE(shown("chatSafetyVerify"));
    saveScreenshot(window(), "chats-safety-number-changed-key");
    closeSafetyScreen();

    tap("chatAcceptKeyButton");
    EXPECT_EQ(operations().calls, QStringList({"accept:ann"}));
    ASSERT_TRUE(waitUntil([&] { return !pane->keyChanged(); }));
    EXPECT_FALSE(shown("chatKeyWarning"));
    EXPECT_FALSE(shown("chatSendBlocked"));
    EXPECT_FALSE(shown("chatKeyVerifiedMark"));
    EXPECT_TRUE(item("sendButton").isEnabled());
    tap("sendButton");
    EXPECT_EQ(operations().calls, QStringList({"accept:ann", "send:ann:Привет"}));
}

TEST_F(ChatKeysWindowTest, TheSafetyScreenShowsTwelveGroupsAndMarksTheContactVerified) {
    show(keyedContacts(), QSize(1100, 760));
    tap(tile("Борис"));
    EXPECT_FALSE(shown("chatKeyWarning"));
    EXPECT_FALSE(shown("chatKeyVerifiedMark"));
    EXPECT_EQ(item("chatSafetyButton").property("toolTip").toString(), "Код безопасности");
    openSafetyScreen("chatSafetyButton");
    QObject* dialog = window().findChild<QObject*>(QStringLiteral("chatSafetyDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Код безопасности");
    EXPECT_EQ(shownText("chatSafetyContactName"), "Борис");
    EXPECT_EQ(shownText("chatSafetyContactEmail"), "boris@example.org");
    const QStringList digits = groups();
    ASSERT_EQ(digits.size(), 12);
    EXPECT_EQ(digits.join(' '), chatSafetyNumber(ownKey, borisKey));
    for (const QString& group : digits) {
        EXPECT_TRUE(QRegularExpression("^[0-9]{5}$").match(group).hasMatch())
            << group.toStdString();
    }
    // Four groups a row, three rows, in reading order.
    const QList<QQuickItem*> cells = inViewOrder(visibleItems("chatSafetyGroup"));
    EXPECT_EQ(cells[0]->mapToScene(QPointF(0, 0)).y(), cells[3]->mapToScene(QPointF(0, 0)).y());
    EXPECT_LT(cells[3]->mapToScene(QPointF(0, 0)).y(), cells[4]->mapToScene(QPointF(0, 0)).y());
    EXPECT_LT(cells[0]->mapToScene(QPointF(0, 0)).x(), cells[1]->mapToScene(QPointF(0, 0)).x());
    EXPECT_EQ(cells[0]->property("font").value<QFont>().family(), "monospace");
    EXPECT_TRUE(shownText("chatSafetyExplanation").startsWith("Сравните эти цифры"));
    EXPECT_FALSE(shown("chatSafetyAccept"));
    EXPECT_EQ(text(item("chatSafetyVerify")), "Отметить как проверенный");
    saveScreenshot(window(), "chats-safety-number");

    tap("chatSafetyVerify");
    EXPECT_EQ(operations().calls, QStringList({"verified:bob:true"}));
    ASSERT_TRUE(waitUntil([&] { return pane->keyVerified(); }));
    settle();
    EXPECT_EQ(text(item("chatSafetyVerify")), "Снять отметку");
    closeSafetyScreen();
    EXPECT_EQ(shownText("chatKeyVerifiedMark"), "✓ Проверен");
    saveScreenshot(window(), "chats-contact-verified");

    openSafetyScreen("chatSafetyButton");
    tap("chatSafetyVerify");
    EXPECT_EQ(operations().calls, QStringList({"verified:bob:true", "verified:bob:false"}));
    ASSERT_TRUE(waitUntil([&] { return !pane->keyVerified(); }));
    closeSafetyScreen();
    EXPECT_FALSE(shown("chatKeyVerifiedMark"));
}

TEST_F(ChatKeysWindowTest, MessagesNotKnownToBeTheContactsCarryANamedMark) {
    show(keyedContacts(), QSize(1100, 760));
    const QList<QQuickItem*> cards = inViewOrder(visibleItems("chatMessageTheirs"));
    ASSERT_EQ(cards.size(), 3);
    const QStringList expected{QString::fromUtf16(ChatMessageListModel::unverifiedMark),
                               QString::fromUtf16(ChatMessageListModel::unencryptedMark), ""};
    ASSERT_EQ(expected, QStringList({"Не подтверждено", "Без шифрования", ""}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* mark = nullptr;
        for (QQuickItem* candidate : visibleItems("chatMessageTrust")) {
            if (cards[i]->isAncestorOf(candidate)) {
                mark = candidate;
            }
        }
        EXPECT_EQ(mark != nullptr ? text(*mark) : QString(), expected[i]);
        if (mark != nullptr) {
            EXPECT_EQ(mark->property("textFormat").toInt(), Qt::PlainText);
        }
    }
}

struct KeysScreen {
    const char* name;
    const char* thread;
    // The safety screen open over the conversation, read alone.
    bool safetyScreen;
};

void PrintTo(const KeysScreen& c, std::ostream* out) {
    *out << c.name;
}

class ChatKeysReadingGuiTest : public ChatKeysWindowTest,
                               public ::testing::WithParamInterface<KeysScreen> {};

TEST_P(ChatKeysReadingGuiTest, EveryControlIsNamedAndReachable) {
    const KeysScreen c = GetParam();
    const auto show = [&] {
        ChatKeysWindowTest::show(keyedContacts(), QSize(1100, 760));
        tap(tile(c.thread));
        if (c.safetyScreen) {
            openSafetyScreen("chatSafetyButton");
        }
        settle();
    };
    expectReadable(show, c.safetyScreen ? QStringLiteral("chatSafetyDialog") : QString(),
                   {.screenshot = QStringLiteral("chats-keys-reading-%1").arg(c.name)});
}

INSTANTIATE_TEST_SUITE_P(Screens, ChatKeysReadingGuiTest,
                         ::testing::Values(KeysScreen{"keyChangedWithMarks", "Анна Смирнова",
                                                      false},
                                           KeysScreen{"safetyChangedKey", "Анна Смирнова", true},
                                           KeysScreen{"safetyPinnedKey", "Борис", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbral::test
