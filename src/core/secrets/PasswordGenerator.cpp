// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/PasswordGenerator.h"

#include "core/crypto/SodiumLibrary.h"
#include "core/secrets/EffLargeWordList.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nimbral {

namespace {

constexpr char kLower[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kDigits[] = "0123456789";
// Typed on every keyboard layout's Latin level; no quotes, backslash, backtick or bar (which
// reads as l or I), and no space, which a form may trim.
constexpr char kSymbols[] = "!#$%&()*+,-./:;<=>?@[]^_{}~";
constexpr char kSimilar[] = "0O1lI";

// A draw that misses a class is thrown away; with a fair source even 8 characters of four
// classes are kept more than four times in ten, so this bound only ends a broken source's loop.
constexpr int kMaximumDraws = 10000;

QString characters(const char* set, bool withoutSimilar) {
    QString result = QString::fromLatin1(set);
    if (withoutSimilar) {
        for (const char similar : std::string_view(kSimilar)) {
            result.remove(QLatin1Char(similar));
        }
    }
    return result;
}

void requireLength(const PasswordOptions& options) {
    if (options.length < PasswordGenerator::kMinimumLength ||
        options.length > PasswordGenerator::kMaximumLength) {
        throw PasswordOptionsException(secretscode::kLengthOutOfRange);
    }
}

void requireWords(const PassphraseOptions& options) {
    if (options.words < PasswordGenerator::kMinimumWords ||
        options.words > PasswordGenerator::kMaximumWords) {
        throw PasswordOptionsException(secretscode::kWordCountOutOfRange);
    }
}

}  // namespace

PasswordGenerator PasswordGenerator::withSodium(std::shared_ptr<const SodiumLibrary> sodium) {
    return PasswordGenerator([sodium = std::move(sodium)](std::uint32_t upperBound) {
        return sodium->api().randombytes_uniform(upperBound);
    });
}

QStringList PasswordGenerator::characterClasses(const PasswordOptions& options) {
    requireLength(options);
    QStringList classes;
    const std::pair<bool, const char*> chosen[] = {{options.lower, kLower},
                                                   {options.upper, kUpper},
                                                   {options.digits, kDigits},
                                                   {options.symbols, kSymbols}};
    for (const auto& [on, set] : chosen) {
        if (on) {
            classes.append(characters(set, options.withoutSimilar));
        }
    }
    if (classes.isEmpty()) {
        throw PasswordOptionsException(secretscode::kNoCharacterClass);
    }
    return classes;
}

QString PasswordGenerator::password(const PasswordOptions& options) const {
    const QStringList classes = characterClasses(options);
    const QString all = classes.join(QString());
    QString result(options.length, Qt::Uninitialized);
    for (int draw = 0; draw < kMaximumDraws; ++draw) {
        for (QChar& c : result) {
            c = all[_uniform(static_cast<std::uint32_t>(all.size()))];
        }
        bool complete = true;
        for (const QString& set : classes) {
            complete = complete && std::any_of(result.cbegin(), result.cend(),
                                               [&set](QChar c) { return set.contains(c); });
        }
        if (complete) {
            return result;
        }
    }
    throw std::runtime_error("PasswordGenerator: the random source never gave every class");
}

QString PasswordGenerator::passphrase(const PassphraseOptions& options) const {
    requireWords(options);
    if (options.separator.contains(QLatin1Char('\n')) ||
        options.separator.contains(QLatin1Char('\r'))) {
        throw PasswordOptionsException(secretscode::kSeparatorWithLineBreak);
    }
    QStringList words;
    for (int i = 0; i < options.words; ++i) {
        words.append(QString::fromLatin1(kEffLargeWordList[_uniform(kEffLargeWordCount)]));
    }
    return words.join(options.separator);
}

double PasswordGenerator::entropyBits(const PasswordOptions& options) {
    const QStringList classes = characterClasses(options);
    const double size = static_cast<double>(classes.join(QString()).size());
    // The share of all strings of the length that hold every class: the sum over each subset S
    // of the classes of (-1)^|S| × ((size - |S's characters|) / size)^length.
    double share = 0;
    const auto subsets = 1u << classes.size();
    for (unsigned subset = 0; subset < subsets; ++subset) {
        double missing = 0;
        int sign = 1;
        for (int i = 0; i < classes.size(); ++i) {
            if (subset & (1u << i)) {
                missing += static_cast<double>(classes[i].size());
                sign = -sign;
            }
        }
        share += sign * std::pow((size - missing) / size, options.length);
    }
    return options.length * std::log2(size) + std::log2(share);
}

double PasswordGenerator::entropyBits(const PassphraseOptions& options) {
    requireWords(options);
    return options.words * std::log2(static_cast<double>(kEffLargeWordCount));
}

}  // namespace nimbral
