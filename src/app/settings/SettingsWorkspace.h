#pragma once

#include "core/models/TrustedDevice.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace nimbral {

// What the settings dialog needs of the open vault: its pending save, its snack bar, holding its
// saves while the stored vault is replaced, the plain lock, and the trusted devices. The open
// vault's home state implements it over the workspace and the sync state.
class SettingsWorkspace {
public:
    virtual ~SettingsWorkspace() = default;

    // Completes when every change made so far has been saved, or the save failed. Never throws.
    virtual QCoro::Task<> flushPendingLocalSave() = 0;
    // True while a change waits to be saved (after a flush: the save failed).
    virtual bool localSavePending() const = 0;
    virtual bool isEnded() const = 0;
    virtual void showSnack(const QString& text) = 0;
    virtual void holdLocalSaves() = 0;
    virtual void resumeLocalSaves() = 0;
    // Drops the open vault and its unsaved changes, and shows the access screen.
    virtual void lockWithoutSaving() = 0;
    virtual QList<TrustedDevice> trustedDevices() const = 0;
    // Reports its own messages.
    virtual void revokeOtherDevices() = 0;

protected:
    SettingsWorkspace() = default;
    SettingsWorkspace(const SettingsWorkspace&) = default;
    SettingsWorkspace& operator=(const SettingsWorkspace&) = default;
};

}  // namespace nimbral
