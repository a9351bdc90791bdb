// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/workspace/TotpCodeClock.h"
#include "core/models/VaultEntry.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <optional>

namespace nimbral {

// The messenger pane's list: one row per entry, in the order given (newest first). Everything a
// row shows is decided here, including whether it opens a new day with a date chip. A new list is
// applied as removals, insertions and changes of the rows that differ, so that the view keeps its
// place when one message is added, edited or deleted.
//
// A line "<label>: <value>" whose label names a secret shows its value masked; the view asks for
// it to be shown (setLineRevealed), and it hides again after a while or when the vault locks
// (hideSecrets). A line holding a one-time code key (an otpauth URI, "totp: <Base32>") is such a
// secret too, and shows its current code beside the mask, at the time of codeClock. Only what is
// shown changes: the entries stay as they are.
class VaultMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(nimbral::TotpCodeClock* codeClock READ codeClock CONSTANT)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        // QStringList: the bubble's lines (the entry's message lines).
        LinesRole,
        // The time of the entry, "09:05".
        TimeTextRole,
        // bool: the row starts a new day (the first row, or another day than the row above).
        StartsDayRole,
        // The date chip's text, "5 марта 2025" (set on every row; shown where StartsDayRole).
        DayTextRole,
        // QVariantList of maps {id, name, size, sizeText}: the entry's attachments, in order.
        AttachmentsRole,
        // QVariantList of maps, one per line of LinesRole, in order: {text (the line), label and
        // value (both "" unless the line is "<label>: <value>"), labeled, secret, revealed,
        // shownText (the line, or the mask while its secret is hidden), copyText (the value of a
        // labeled line, else the line), oneTimeCode (the line holds a one-time code key, whose
        // code codeClock gives; such a line is a secret)}.
        LineItemsRole,
    };
    Q_ENUM(Role)

    explicit VaultMessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_rows.size() - _hidden); }
    // The rows' entries, in order.
    QList<VaultEntry> entries() const;

    // One row per entry, in the order given.
    void setEntries(const QList<VaultEntry>& entries);
    // One row per position in rows, each a position in entries: what a search gives, without a
    // copy of the entries. Kept rows of the same list (by identity) are compared as positions.
    void setRows(const QList<VaultEntry>& entries, const QList<qsizetype>& rows);
    // One entry of the list last given changed where it stands: replaced, or appended at
    // position (the end), or removed from there.
    struct Change {
        qsizetype position = 0;
        bool removed = false;
        // The entry that stood there (none for an append): rows read before the new ones are
        // taken show it, as the old list would.
        std::optional<VaultEntry> before;
    };
    // The same as setRows for entries that are the list last given with only that change made:
    // the rows are compared as positions, and only the changed entry's row can show anything
    // new, so no entry is compared.
    void setRowsAfter(Change change, const QList<VaultEntry>& entries,
                      const QList<qsizetype>& rows);
    // Lets go of the list last given, so that its one other holder can change it in place
    // instead of copying it. Until setRowsAfter gives it back the model must not be read
    // (nothing can, as long as no event is handled in between).
    void releaseEntries() { _entries = QList<VaultEntry>(); }

    // How long a secret stays shown after it was asked for.
    void setRevealDuration(std::chrono::milliseconds duration) { _revealDuration = duration; }
    // Shows (or hides again) the secret value of the line (counted from 0) of the row; a line
    // without a secret stays as it is. Showing it again starts its time anew.
    Q_INVOKABLE void setLineRevealed(int row, int line, bool revealed);
    // Hides every secret shown.
    void hideSecrets();

    TotpCodeClock* codeClock() { return &_codeClock; }

Q_SIGNALS:
    void countChanged();

private:
    // A shown secret: the entry, the line's place in it and its text, so that an edit that
    // changes the line hides it.
    struct RevealedLine {
        QString entryId;
        int line = 0;
        QString text;

        bool operator==(const RevealedLine&) const = default;
        friend size_t qHash(const RevealedLine& key, size_t seed = 0) {
            return qHashMulti(seed, key.entryId, key.line, key.text);
        }
    };

    QVariantList lineItems(const VaultEntry& entry) const;
    void hideLine(const RevealedLine& key);
    // Tells the view that the row of the entry shows its lines differently.
    void lineItemsChanged(const QString& entryId);
    bool startsDay(qsizetype row) const;
    const VaultEntry& entryAt(qsizetype row) const;
    // Whether two entries show the same row: same id and time first, then the texts and the
    // files' names and sizes, never the files' bytes (a 100 MiB file would cost milliseconds).
    static bool sameRow(const VaultEntry& a, const VaultEntry& b);
    // Moves to the new rows: sameKey(oldRow, newRow) tells whether two rows show the same entry,
    // changed(oldRow, newRow) whether such a row shows it differently now.
    template <typename SameKey, typename Changed>
    void applyRows(const QList<VaultEntry>& entries, const QList<qsizetype>& rows,
                   qsizetype oldSize, SameKey sameKey, Changed changed);

    QList<VaultEntry> _entries;
    QList<qsizetype> _rows;
    // While a change is applied, rows [_hiddenAt, _hiddenAt + _hidden) of _rows are removed
    // already: the lists are swapped whole instead of edited row by row, which at 100,000
    // entries would copy every entry after the change twice.
    qsizetype _hiddenAt = 0;
    qsizetype _hidden = 0;
    // While setRowsAfter applies a change: the changed entry as it was, and where the old rows
    // (already positions of the new list) name it.
    std::optional<VaultEntry> _before;
    qsizetype _beforeAt = -1;
    std::chrono::milliseconds _revealDuration{30000};
    // Each shown secret with the timer that hides it again.
    QHash<RevealedLine, QTimer*> _revealed;
    TotpCodeClock _codeClock;
};

}  // namespace nimbral
