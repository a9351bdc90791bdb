// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/AutoLockPreference.h"

#include "app/common/DetachedTask.h"
#include "app/settings/AutoLockStore.h"

#include <QPointer>

#include <array>

namespace nimbral {

namespace {

struct ChoiceInfo {
    AutoLockChoice choice;
    const char16_t* label;
    const char* stored;
};

constexpr std::array<ChoiceInfo, 4> choices = {{
    {AutoLockChoice::FiveMinutes, u"5 минут", "5m"},
    {AutoLockChoice::FifteenMinutes, u"15 минут", "15m"},
    {AutoLockChoice::OneHour, u"1 час", "1h"},
    {AutoLockChoice::Never, u"Никогда", "never"},
}};

}  // namespace

AutoLockPreference::AutoLockPreference(AutoLockStore& store, QObject* parent)
    : QObject(parent), _store(store) {}

QStringList AutoLockPreference::labels() {
    QStringList labels;
    for (const ChoiceInfo& info : choices) {
        labels.append(QString::fromUtf16(info.label));
    }
    return labels;
}

std::optional<std::chrono::milliseconds> AutoLockPreference::idleLimit(
    AutoLockChoice choice, const AppDurations& durations) {
    switch (choice) {
        case AutoLockChoice::FiveMinutes:
            return durations.autoLockShort;
        case AutoLockChoice::FifteenMinutes:
            return durations.autoLockDefault;
        case AutoLockChoice::OneHour:
            return durations.autoLockLong;
        case AutoLockChoice::Never:
            break;
    }
    return std::nullopt;
}

void AutoLockPreference::choose(int index) {
    if (index >= 0 && index < static_cast<int>(choices.size())) {
        choose(choices[static_cast<std::size_t>(index)].choice);
    }
}

void AutoLockPreference::choose(AutoLockChoice choice) {
    _chosen = true;
    if (choice == _choice) {
        return;
    }
    _choice = choice;
    Q_EMIT changed();
    detach(store(choice));
}

QCoro::Task<> AutoLockPreference::store(AutoLockChoice choice) {
    AutoLockStore& target = _store;
    try {
        QCoro::Task<> write = target.write(storedText(choice));
        co_await std::move(write);
    } catch (...) {
        // The choice holds for this run; the next start reads the one stored before.
    }
}

QCoro::Task<> AutoLockPreference::load() {
    QPointer<AutoLockPreference> self(this);
    AutoLockStore& source = _store;
    std::optional<QString> text;
    try {
        QCoro::Task<std::optional<QString>> read = source.read();
        text = co_await std::move(read);
    } catch (...) {
        // Unreadable: the default stays.
    }
    if (!self || _chosen || !text) {
        co_return;
    }
    if (const std::optional<AutoLockChoice> stored = fromStoredText(*text)) {
        if (*stored != _choice) {
            _choice = *stored;
            Q_EMIT changed();
        }
    }
}

QString AutoLockPreference::storedText(AutoLockChoice choice) {
    for (const ChoiceInfo& info : choices) {
        if (info.choice == choice) {
            return QString::fromLatin1(info.stored);
        }
    }
    return {};
}

std::optional<AutoLockChoice> AutoLockPreference::fromStoredText(const QString& text) {
    for (const ChoiceInfo& info : choices) {
        if (text == QLatin1String(info.stored)) {
            return info.choice;
        }
    }
    return std::nullopt;
}

}  // namespace nimbral
