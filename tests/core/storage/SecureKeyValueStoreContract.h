// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/storage/SecureKeyValueStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// What every SecureKeyValueStore must do, run against each implementation: instantiate
// SecureKeyValueStoreContract with a factory (INSTANTIATE_TEST_SUITE_P).
namespace nimbral::test {

using StoreFactory = std::function<std::unique_ptr<SecureKeyValueStore>()>;

class SecureKeyValueStoreContract : public ::testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override { store = GetParam()(); }

    std::unique_ptr<SecureKeyValueStore> store;
};

}  // namespace nimbral::test
