// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace nimbral {

class SodiumLibrary;

// What a generated password is made of: its length and the classes of characters it draws from.
struct PasswordOptions {
    int length = 20;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    // Leaves out the characters that read as each other: 0 and O, 1, l and I.
    bool withoutSimilar = false;
};

// A passphrase: words of the EFF large word list joined by the separator.
struct PassphraseOptions {
    int words = 6;
    QString separator = QStringLiteral("-");
};

namespace secretscode {
inline constexpr const char* kLengthOutOfRange = "PASSWORD_LENGTH_OUT_OF_RANGE";
inline constexpr const char* kNoCharacterClass = "PASSWORD_NO_CHARACTER_CLASS";
inline constexpr const char* kWordCountOutOfRange = "PASSPHRASE_WORD_COUNT_OUT_OF_RANGE";
inline constexpr const char* kSeparatorWithLineBreak = "PASSPHRASE_SEPARATOR_LINE_BREAK";
}  // namespace secretscode

// Options the generator refuses, with their code (secretscode).
class PasswordOptionsException : public std::invalid_argument {
public:
    explicit PasswordOptionsException(const std::string& code)
        : std::invalid_argument("PasswordOptionsException(" + code + ")"), _code(code) {}

    QString code() const { return QString::fromStdString(_code); }

private:
    std::string _code;
};

// Passwords and passphrases from a uniform random source.
//
// A password asks for at least one character of every class chosen. It is drawn whole from the
// joined alphabet and drawn again until every chosen class appears, so each password that has
// them all is equally likely; entropyBits() counts exactly those (see there).
class PasswordGenerator {
public:
    static constexpr int kMinimumLength = 8;
    static constexpr int kMaximumLength = 64;
    static constexpr int kMinimumWords = 4;
    static constexpr int kMaximumWords = 10;

    // A number in [0, upperBound), every one equally likely; upperBound is at least 1.
    using UniformRandom = std::function<std::uint32_t(std::uint32_t upperBound)>;

    explicit PasswordGenerator(UniformRandom uniform) : _uniform(std::move(uniform)) {}
    // libsodium's randombytes_uniform: a number below the bound without modulo bias.
    static PasswordGenerator withSodium(std::shared_ptr<const SodiumLibrary> sodium);

    // The characters of each chosen class, in the order lower, upper, digits, symbols. Throws
    // PasswordOptionsException when the length is outside 8–64 or no class is chosen.
    static QStringList characterClasses(const PasswordOptions& options);
    static QString alphabet(const PasswordOptions& options) {
        return characterClasses(options).join(QString());
    }

    QString password(const PasswordOptions& options) const;
    // Throws PasswordOptionsException for a word count outside 4–10 or a separator with a line
    // break (the value must stay on its line).
    QString passphrase(const PassphraseOptions& options) const;

    // The bits of a password of these options: log2 of the number of passwords of that length
    // over the alphabet that hold every chosen class, counted by inclusion and exclusion. With
    // one class that is length × log2(alphabet); each class more takes a little off (with all
    // four classes about 1.06 bits at 8 characters, 0.14 at 20, nothing to speak of at 64).
    static double entropyBits(const PasswordOptions& options);
    // words × log2(7776). Without a separator two different draws may read the same, so the
    // figure is then an upper bound.
    static double entropyBits(const PassphraseOptions& options);

private:
    UniformRandom _uniform;
};

}  // namespace nimbral
