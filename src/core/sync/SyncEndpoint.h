// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncServerAddress.h"

#include <optional>

namespace nimbral {

// The sync service that the client talks to right now. Set at start-up from the stored address
// (or the environment), and by a connect to the address the user typed; read by the HTTP client
// on every call. UI thread only.
class SyncEndpoint {
public:
    SyncEndpoint() = default;
    explicit SyncEndpoint(std::optional<SyncServerAddress> address)
        : _address(std::move(address)) {}

    const std::optional<SyncServerAddress>& address() const { return _address; }
    void setAddress(SyncServerAddress address) { _address = std::move(address); }

private:
    std::optional<SyncServerAddress> _address;
};

}  // namespace nimbral
