// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/shell/QuillboxBootstrap.h"

#include <QStringList>

#include <memory>

namespace nimbral::host {

// The platform layers the app reaches at run time, set up at start in this order: file drag and
// drop onto the window, the secure storage, local authentication, the session's events (screen
// lock, sleep, session end) and the provider of the libsodium library.
struct PlatformLayers {
    // The order in which the layers were set up, for the record and for tests.
    QStringList setUpOrder;
    // The run's one secure store and the vault storage over it.
    std::unique_ptr<SecureKeyValueStore> secureStore;
    BootstrapOptions bootstrapOptions;
};

// Throws FileAccessException when the environment gives no usable data folder (an empty HOME).
PlatformLayers setUpPlatformLayers();

}  // namespace nimbral::host
