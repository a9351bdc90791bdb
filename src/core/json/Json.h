// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <nlohmann/json.hpp>

namespace nimbral {

// JSON values of fixed formats keep their keys in the order they were written or read.
using Json = nlohmann::ordered_json;

}  // namespace nimbral
