// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatThread.h"
#include "core/models/VaultEntry.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace nimbral {

// The chats pane's thread list: one row per thread, in the order given (newest first). The
// contact's name, initial and the subtitle are read here, and whether the row is the thread the
// conversation shows. A list with the same threads in the same order changes only the rows that
// differ, so the view keeps its place while messages arrive.
class ChatThreadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chats pane's state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ThreadIdRole = Qt::UserRole + 1,
        // The contact's name (the name field, else the entry's title).
        NameRole,
        // The name's first character upper-cased, "?" for none: the avatar's letter.
        InitialRole,
        // The last message's text on one line, or the contact's e-mail when there is none.
        SubtitleRole,
        // bool: the thread the conversation shows; its avatar and card take the accent colours.
        HighlightedRole,
    };
    Q_ENUM(Role)

    explicit ChatThreadListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_threads.size()); }
    void setThreads(const QList<VaultEntry>& threads, const QString& highlightedId);

    // A tile's subtitle for the thread.
    static QString subtitle(const ChatThread& thread);

Q_SIGNALS:
    void countChanged();

private:
    // Each row's thread, read from its entry once per change of the row rather than at every
    // read of the tile (a thread may hold thousands of messages), and its subtitle.
    QList<ChatThread> _threads;
    QList<QString> _subtitles;
    QString _highlightedId;
};

}  // namespace nimbral
