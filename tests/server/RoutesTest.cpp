// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Routes.h"

#include <gtest/gtest.h>

namespace nimbral::server {
namespace {

TEST(RoutesTest, QueryValuesAreFormDecoded) {
    const QUrl url("http://h/chat/users?x=1&email=a%2Bb%40example.org&name=Ann+Lee&empty=");
    EXPECT_EQ(formQueryValue(url, "email"), "a+b@example.org");
    EXPECT_EQ(formQueryValue(url, "name"), "Ann Lee");
    EXPECT_EQ(formQueryValue(url, "empty"), "");
    EXPECT_EQ(formQueryValue(url, "missing"), "");
}

}  // namespace
}  // namespace nimbral::server
