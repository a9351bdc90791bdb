#include "app/composer/PasswordGeneratorState.h"

#include "app/composer/ComposerMessages.h"
#include "app/composer/ComposerText.h"
#include "core/crypto/SodiumLibrary.h"

#include <algorithm>
#include <cmath>

namespace nimbral {

PasswordGeneratorState::PasswordGeneratorState(QObject* parent)
    : PasswordGeneratorState(PasswordGenerator::UniformRandom(), parent) {}

PasswordGeneratorState::PasswordGeneratorState(PasswordGenerator::UniformRandom uniform,
                                               QObject* parent)
    : QObject(parent), _uniform(std::move(uniform)) {}

void PasswordGeneratorState::setPassphrase(bool passphrase) {
    if (passphrase == _passphrase) {
        return;
    }
    _passphrase = passphrase;
    _optionsChanged();
}

void PasswordGeneratorState::setLength(int length) {
    length = std::clamp(length, minimumLength(), maximumLength());
    if (length == _password.length) {
        return;
    }
    _password.length = length;
    _optionsChanged();
}

void PasswordGeneratorState::setWithoutSimilar(bool on) {
    if (on == _password.withoutSimilar) {
        return;
    }
    _password.withoutSimilar = on;
    _optionsChanged();
}

void PasswordGeneratorState::setWords(int words) {
    words = std::clamp(words, minimumWords(), maximumWords());
    if (words == _passphraseOptions.words) {
        return;
    }
    _passphraseOptions.words = words;
    _optionsChanged();
}

void PasswordGeneratorState::setSeparator(const QString& separator) {
    QString oneLine = separator;
    oneLine.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (oneLine == _passphraseOptions.separator) {
        return;
    }
    _passphraseOptions.separator = oneLine;
    _optionsChanged();
}

int PasswordGeneratorState::classCount() const {
    return int(_password.lower) + int(_password.upper) + int(_password.digits) +
           int(_password.symbols);
}

void PasswordGeneratorState::_setClass(bool PasswordOptions::*member, bool on) {
    if (_password.*member == on) {
        return;
    }
    if (!on && classCount() == 1) {
        // The switch moved on its own: it is told the class is still on.
        Q_EMIT optionsChanged();
        return;
    }
    _password.*member = on;
    _optionsChanged();
}

void PasswordGeneratorState::_optionsChanged() {
    Q_EMIT optionsChanged();
    regenerate();
}

void PasswordGeneratorState::regenerate() {
    if (!_generator) {
        _generator = _uniform ? PasswordGenerator(_uniform)
                              : PasswordGenerator::withSodium(SodiumLibrary::load());
    }
    double bits = 0;
    if (_passphrase) {
        _value = _generator->passphrase(_passphraseOptions);
        bits = PasswordGenerator::entropyBits(_passphraseOptions);
    } else {
        _value = _generator->password(_password);
        bits = PasswordGenerator::entropyBits(_password);
    }
    _entropyText =
        QString::fromUtf16(composermessages::entropyBits).arg(static_cast<int>(std::floor(bits)));
    Q_EMIT valueChanged();
}

QString PasswordGeneratorState::insertion(const QString& text, int selectionStart,
                                          int selectionEnd) const {
    return composer::ownLine(text, selectionStart, selectionEnd,
                             QString::fromUtf16(composermessages::passwordLabel) + _value);
}

}  // namespace nimbral
