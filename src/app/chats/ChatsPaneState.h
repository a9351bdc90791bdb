// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatMessageListModel.h"
#include "app/chats/ChatThread.h"
#include "app/chats/ChatThreadListModel.h"
#include "app/composer/ComposerState.h"
#include "core/models/VaultEntry.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nimbral {

class ChatOperations;
class VaultWorkspace;

// The thread a chats pane shows: none without threads; else the thread with the selected id; when
// no thread has it (or none is selected), the first thread if `fallback` is set, else none.
std::optional<VaultEntry> selectedChatThread(const QList<VaultEntry>& threads,
                                             const std::optional<QString>& selectedId,
                                             bool fallback);

// One shown chats pane (SecureChatsPane): the selected thread, the composer's text, the running
// refresh, and the lists the pane shows, read from the chat operations whenever the workspace's
// vault changes. Made with the pane and dropped with it, so that leaving the space "chats"
// forgets the selection and the unsent text.
//
// Wide (760 logical pixels and more), the conversation beside the list shows the selected thread
// or else the first one; narrow, the pane shows the list until a thread is selected, then only its
// conversation, with a back button.
class ChatsPaneState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with the chats pane, over the open vault's chat operations")
    // The width the pane has; it decides the layout.
    Q_PROPERTY(qreal paneWidth READ paneWidth WRITE setPaneWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    // The thread list shows: always when wide, else while no conversation shows.
    Q_PROPERTY(bool listShown READ listShown NOTIFY layoutChanged)
    // A thread's conversation shows; the conversation's back button shows only when narrow.
    Q_PROPERTY(bool conversationShown READ conversationShown NOTIFY layoutChanged)
    Q_PROPERTY(bool backShown READ backShown NOTIFY layoutChanged)
    // The conversation's header: the shown thread's contact.
    Q_PROPERTY(QString shownThreadId READ shownThreadId NOTIFY shownThreadChanged)
    Q_PROPERTY(QString contactName READ contactName NOTIFY shownThreadChanged)
    Q_PROPERTY(QString contactEmail READ contactEmail NOTIFY shownThreadChanged)
    Q_PROPERTY(nimbral::ChatThreadListModel* threads READ threads CONSTANT)
    Q_PROPERTY(nimbral::ChatMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(nimbral::ComposerState* composer READ composer CONSTANT)
    Q_PROPERTY(QString threadsEmptyText READ threadsEmptyText CONSTANT)
    Q_PROPERTY(QString conversationHintText READ conversationHintText CONSTANT)
    Q_PROPERTY(QString messagesEmptyText READ messagesEmptyText CONSTANT)
    // The shown thread's contact key: the service gave another key than the pinned one (sending
    // stops until it is accepted), and whether the user marked the pinned key verified.
    Q_PROPERTY(bool keyChanged READ keyChanged NOTIFY keysChanged)
    Q_PROPERTY(bool keyVerified READ keyVerified NOTIFY keysChanged)
    // The safety numbers of this user's key with the contact's pinned key and with the changed
    // one (empty without either key); the safety screen shows the one to compare now (the
    // changed key's while it waits), as its twelve groups.
    Q_PROPERTY(QString oldSafetyNumber READ oldSafetyNumber NOTIFY keysChanged)
    Q_PROPERTY(QString newSafetyNumber READ newSafetyNumber NOTIFY keysChanged)
    Q_PROPERTY(QString safetyNumber READ safetyNumber NOTIFY keysChanged)
    Q_PROPERTY(QStringList safetyGroups READ safetyGroups NOTIFY keysChanged)
    // Why the composer cannot send now; empty while it can.
    Q_PROPERTY(QString sendBlockedText READ sendBlockedText NOTIFY keysChanged)

public:
    static constexpr qreal wideFrom = 760;
    static constexpr const char16_t* threadsEmpty =
        u"Пока нет контактов. Добавьте человека для отдельного чата.";
    static constexpr const char16_t* conversationHint = u"Выберите контакт или добавьте новый чат.";
    static constexpr const char16_t* messagesEmpty = u"Сообщений пока нет.";
    static constexpr const char16_t* sendBlocked =
        u"Отправка остановлена: ключ контакта изменился. Сравните код безопасности и примите "
        u"новый ключ.";

    // The operations and the workspace outlive the pane state.
    ChatsPaneState(ChatOperations& operations, VaultWorkspace& workspace,
                   QObject* parent = nullptr);
    ~ChatsPaneState() override;

    qreal paneWidth() const { return _paneWidth; }
    void setPaneWidth(qreal width);
    bool wide() const { return _paneWidth >= wideFrom; }
    bool listShown() const { return wide() || !_shown; }
    bool conversationShown() const { return _shown.has_value(); }
    bool backShown() const { return !wide() && _shown; }
    QString shownThreadId() const { return _shown ? _shown->id() : QString(); }
    QString contactName() const;
    QString contactEmail() const;
    ChatThreadListModel* threads() { return &_threadList; }
    ChatMessageListModel* messages() { return &_messageList; }
    ComposerState* composer() { return &_composer; }
    QString threadsEmptyText() const { return QString::fromUtf16(threadsEmpty); }
    QString conversationHintText() const { return QString::fromUtf16(conversationHint); }
    QString messagesEmptyText() const { return QString::fromUtf16(messagesEmpty); }
    bool keyChanged() const { return _keys.changed.has_value(); }
    bool keyVerified() const { return _keys.verified; }
    QString oldSafetyNumber() const { return _keys.oldNumber; }
    QString newSafetyNumber() const { return _keys.newNumber; }
    QString safetyNumber() const { return keyChanged() ? _keys.newNumber : _keys.oldNumber; }
    QStringList safetyGroups() const;
    QString sendBlockedText() const;
    std::optional<QString> selectedId() const { return _selectedId; }
    bool refreshing() const { return _refreshing; }

    // --- What the pane's controls call, by thread id --------------------------------------------
    // A tap on a tile. An id that is no thread's selects nothing new.
    Q_INVOKABLE void selectThread(const QString& threadId);
    // The back button: the narrow layout returns to the list.
    Q_INVOKABLE void back();
    Q_INVOKABLE void send() { _send(); }
    Q_INVOKABLE void refreshSelectedThread();
    // "Добавить": the contact dialog, then the new thread.
    Q_INVOKABLE void addContact();
    // A tile's delete button: the thread goes at once, without confirmation.
    Q_INVOKABLE void deleteThread(const QString& threadId);
    // The shown thread's changed key is accepted; its verified mark is set or removed.
    Q_INVOKABLE void acceptNewKey();
    Q_INVOKABLE void setKeyVerified(bool verified);

    // --- The pane's operations by their own names -----------------------------------------------
    void _selectThread(const VaultEntry& thread);
    std::optional<VaultEntry> _selectedThread(bool fallback) const;
    // Takes the composer's text to the thread shown with the fallback; the text stays when there
    // is no thread at all, or while the thread's contact key has changed.
    void _send();
    // One refresh at a time; a call while one runs does nothing. Never throws.
    QCoro::Task<> _refreshSelectedThread();

Q_SIGNALS:
    void layoutChanged();
    void shownThreadChanged();
    void keysChanged();

private:
    // What the shown thread's contact keys give to show.
    struct Keys {
        std::optional<QString> changed;
        bool verified = false;
        QString oldNumber;
        QString newNumber;
        bool operator==(const Keys&) const = default;
    };
    Keys keysOf(const std::optional<VaultEntry>& thread) const;

    std::optional<VaultEntry> findThread(const QString& threadId) const;
    // Reads the threads again and redraws what depends on them.
    void reload();
    // Redraws after a change of the selection, the layout or the threads; layoutChanges: the
    // width crossed the line between the layouts.
    void update(bool layoutChanges = false);

    ChatOperations& _operations;
    VaultWorkspace& _workspace;
    QList<VaultEntry> _threads;
    std::optional<QString> _selectedId;
    // The thread the conversation shows: _selectedThread with the layout's fallback, read again
    // only when its entry changed.
    std::optional<ChatThread> _shown;
    qreal _paneWidth = 0;
    Keys _keys;
    bool _refreshing = false;
    ComposerState _composer{this};
    ChatThreadListModel _threadList{this};
    ChatMessageListModel _messageList{this};
};

}  // namespace nimbral
