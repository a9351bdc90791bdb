// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SecureKeyValueStoreContract.h"

namespace nimbral::test {
namespace {

// Keys of the kind the app uses, and values from the empty text to an old installation's bundle.
struct Sample {
    const char* name;
    QString value;
};

QString largeValue() {
    // About 200 KB of JSON-like text with multi-byte characters spread through it.
    QString text;
    text.reserve(200 * 1024);
    text += QStringLiteral("{\"version\":3,\"vaultPackage\":\"");
    while (text.size() < 200 * 1024) {
        text += QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=/+ключ€");
    }
    text += QStringLiteral("\"}");
    return text;
}

std::vector<Sample> samples() {
    return {
        {"empty", QString()},
        {"flag", QStringLiteral("true")},
        {"json", QStringLiteral(R"({"email":"a@b.c","token":"x\"y\\z","lines":"1\n2\t3"})")},
        {"nonAscii", QStringLiteral("Пароль — 密码 — 🔐 — e\u0301")},
        {"large", largeValue()},
    };
}

TEST_P(SecureKeyValueStoreContract, AbsentKeyReadsAsNothingAndRemovesWithoutError) {
    const QString key = QStringLiteral("qb.test.absent");
    EXPECT_EQ(store->read(key), std::nullopt);
    EXPECT_FALSE(store->containsKey(key));
    EXPECT_NO_THROW(store->remove(key));
    EXPECT_NO_THROW(store->remove(key));
    EXPECT_EQ(store->read(key), std::nullopt);
}

TEST_P(SecureKeyValueStoreContract, WritesReadsReplacesAndRemovesEachValue) {
    const QString key = QStringLiteral("qb.test.value");
    const QString previous = QStringLiteral("previous value");
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        store->write(key, previous);
        store->write(key, sample.value);
        EXPECT_TRUE(store->containsKey(key));
        const std::optional<QString> stored = store->read(key);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->size(), sample.value.size());
        EXPECT_TRUE(*stored == sample.value);
        store->remove(key);
        EXPECT_FALSE(store->containsKey(key));
        EXPECT_EQ(store->read(key), std::nullopt);
    }
}

TEST_P(SecureKeyValueStoreContract, KeysAreIndependent) {
    const QString first = QStringLiteral("qb.test.first");
    const QString second = QStringLiteral("qb.test.second");
    store->write(first, QStringLiteral("one"));
    store->write(second, QStringLiteral("two"));
    store->write(first, QStringLiteral("uno"));
    EXPECT_EQ(store->read(second), QStringLiteral("two"));

    store->remove(second);
    EXPECT_EQ(store->read(first), QStringLiteral("uno"));
    EXPECT_FALSE(store->containsKey(second));
    store->remove(first);
}

}  // namespace
}  // namespace nimbral::test
