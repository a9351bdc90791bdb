// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/AppDurations.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace nimbral {

class AutoLockStore;

// How long the open vault may go without input before it locks by itself. A setting of the app,
// not of the vault: it is stored with the app's other settings and holds for every vault.
enum class AutoLockChoice { FiveMinutes, FifteenMinutes, OneHour, Never };

// The app's choice of automatic lock, read at start and changed in the settings dialog
// ("Автоблокировка"). Until the stored choice has been read, and when none is stored or the store
// cannot be read, it is 15 minutes. A change applies at once; storing it runs in the background,
// and a change the store refuses holds until the program ends.
class AutoLockPreference : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    // The index of the choice in `labels`.
    Q_PROPERTY(int choice READ choiceIndex NOTIFY changed)
    Q_PROPERTY(QStringList labels READ labels CONSTANT)

public:
    static constexpr AutoLockChoice defaultChoice = AutoLockChoice::FifteenMinutes;

    explicit AutoLockPreference(AutoLockStore& store, QObject* parent = nullptr);

    AutoLockChoice choice() const { return _choice; }
    int choiceIndex() const { return static_cast<int>(_choice); }
    // "5 минут", "15 минут", "1 час", "Никогда", in the order of the choices.
    static QStringList labels();

    // The time without input after which the vault locks; none for "Никогда".
    static std::optional<std::chrono::milliseconds> idleLimit(AutoLockChoice choice,
                                                              const AppDurations& durations);

    // The settings dialog's choice, by its index in `labels`.
    Q_INVOKABLE void choose(int index);
    void choose(AutoLockChoice choice);

    // Reads the stored choice; a choice made meanwhile wins. Never throws.
    QCoro::Task<> load();

    // How a choice is stored, and back; nullopt for a text that names none.
    static QString storedText(AutoLockChoice choice);
    static std::optional<AutoLockChoice> fromStoredText(const QString& text);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> store(AutoLockChoice choice);

    AutoLockStore& _store;
    AutoLockChoice _choice = defaultChoice;
    bool _chosen = false;
};

}  // namespace nimbral
