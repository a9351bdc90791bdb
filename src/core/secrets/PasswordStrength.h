// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral {

// How hard a password is to guess, as zxcvbn estimates it: a score from 0 (guessed at once) to 4
// (out of reach), and the short verdict the screens show beside the bar.
struct PasswordStrength {
    static constexpr int maximumScore = 4;
    // Scores below this one are worth a second thought before they guard a vault.
    static constexpr int fairScore = 2;
    // Only this many characters are estimated: a long paste costs no more than this, and a
    // password this long is out of reach anyway unless it repeats itself, which the prefix shows.
    static constexpr int maximumEstimatedLength = 256;

    int score = 0;
    double entropyBits = 0;

    bool belowFair() const { return score < fairScore; }
    // "очень слабый", "слабый", "средний", "хороший" or "сильный".
    QString verdict() const;

    // Fast (about a millisecond for the longest input), pure and safe on any thread.
    static PasswordStrength estimate(const QString& password);
    static QString verdictFor(int score);
};

}  // namespace nimbral
