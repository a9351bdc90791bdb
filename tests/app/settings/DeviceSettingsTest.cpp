// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsTestSupport.h"
#include "app/settings/DeviceSettingsPane.h"

#include <QAbstractItemModelTester>

namespace nimbral::test {
namespace {

const QString signInSnack = "snack:Сначала войдите в sync.";

TrustedDevice device(const QString& id, const QString& name, bool current, bool revoked) {
    return TrustedDevice{.id = id,
                         .name = name,
                         .current = current,
                         .revoked = revoked,
                         .serverManaged = false,
                         .lastSeenAt = localTime("2025-03-01T10:00:00")};
}

Vault vaultWithDevices(const QList<TrustedDevice>& devices) {
    Vault vault = vaultWith({});
    vault.devices = devices;
    return vault;
}

QStringList column(const QAbstractItemModel& model, int role) {
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) {
        values.append(model.data(model.index(row, 0), role).toString());
    }
    return values;
}

using DeviceSettingsTest = SettingsTest;

// The count is of devices neither revoked; the empty text shows only when there are none at all.
TEST_F(DeviceSettingsTest, TheCountIsOfTrustedDevicesAndTheEmptyTextShowsWithoutAny) {
    struct Case {
        const char* name;
        QList<TrustedDevice> devices;
        QString countText;
        bool empty;
    };
    const Case cases[] = {
        {"three, one revoked",
         {device("d1", "Рабочий ноутбук", true, false), device("d2", "Старый телефон", false, true),
          device("d3", "Планшет", false, false)},
         "2 trusted devices active",
         false},
        {"none", {}, "0 trusted devices active", true},
        {"all revoked",
         {device("d1", "Телефон", false, true), device("d2", "Ноутбук", true, true)},
         "0 trusted devices active",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(vaultWithDevices(c.devices));
        DeviceSettingsPane& pane = *openDialog().devices();
        EXPECT_EQ(pane.countText(), c.countText);
        EXPECT_EQ(pane.empty(), c.empty);
        EXPECT_EQ(pane.devices()->rowCount(), c.devices.size());
        if (c.empty) {
            EXPECT_EQ(pane.emptyText(), "Это устройство появится после настройки синхронизации.");
        }
    }
}

TEST_F(DeviceSettingsTest, EachRowSaysWhatItIs) {
    open(vaultWithDevices({device("d1", "Рабочий ноутбук", true, false),
                           device("d2", "Старый телефон", false, true),
                           device("d3", "Планшет", false, false)}));
    DeviceSettingsPane& pane = *openDialog().devices();
    TrustedDeviceListModel& model = *pane.devices();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(column(model, TrustedDeviceListModel::NameRole),
              QStringList({"Рабочий ноутбук", "Старый телефон", "Планшет"}));
    EXPECT_EQ(column(model, TrustedDeviceListModel::StatusTextRole),
              QStringList({"Доверенное", "Отозвано", "Доверенное"}));
    EXPECT_EQ(column(model, TrustedDeviceListModel::CurrentTextRole),
              QStringList({"Текущее", "", ""}));
    EXPECT_EQ(
        column(model, TrustedDeviceListModel::IconSourceRole),
        QStringList({"qrc:/icons/laptop.svg", "qrc:/icons/phone.svg", "qrc:/icons/phone.svg"}));
}

struct RevokeCase {
    const char* name;
    bool account;
    bool unreadable;
    QStringList log;
};

TEST_F(DeviceSettingsTest, RevokingWithoutAStoredSyncAccountAsksToSignInFirst) {
    const RevokeCase cases[] = {
        {"no account", false, false, {signInSnack}},
        // A store that cannot be read holds no usable account either.
        {"store unreadable", false, true, {signInSnack}},
        // With an account the sync flow takes over; nothing is said here.
        {"account stored", true, false, {}},
    };
    for (const RevokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        open(vaultWithDevices({device("d1", "Ноутбук", true, false)}));
        syncCore.account.reset();
        if (c.account) {
            syncCore.account = SyncAccount{.email = "me@example.com", .session = syncApi.session};
        }
        if (c.unreadable) {
            syncCore.failures.insert(
                "readAccount",
                std::make_exception_ptr(std::runtime_error("secure storage unavailable")));
        }
        const auto reads = [this] { return syncCore.calls.count("readAccount"); };
        const qsizetype readsBefore = reads();
        openDialog().devices()->revokeOtherDevices();
        ASSERT_TRUE(eventually([&] { return reads() == readsBefore + 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(log, c.log);
    }
}

}  // namespace
}  // namespace nimbral::test
