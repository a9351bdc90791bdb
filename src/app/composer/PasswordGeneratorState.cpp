// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/composer/PasswordGeneratorState.h"

#include "app/attachments/FilePlatform.h"
#include "app/common/DetachedTask.h"
#include "app/composer/ComposerMessages.h"
#include "app/composer/ComposerText.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/secrets/Otpauth.h"
#include "core/secrets/OtpauthQrReader.h"
#include "core/worker/OffThread.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>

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
    _strength = PasswordStrength::estimate(_value);
    Q_EMIT valueChanged();
}

QString PasswordGeneratorState::insertion(const QString& text, int selectionStart,
                                          int selectionEnd) const {
    return composer::ownLine(text, selectionStart, selectionEnd,
                             QString::fromUtf16(composermessages::passwordLabel) + _value);
}

namespace {

// Larger pictures are no QR code of a key; the limit keeps a wrong pick from filling the memory.
constexpr qint64 kQrImageSizeLimit = 32 * 1024 * 1024;

// The image's grey levels, row after row without padding, for zbar.
GreyImage greyImage(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    GreyImage result;
    result.width = grey.width();
    result.height = grey.height();
    result.pixels.resize(static_cast<qsizetype>(grey.width()) * grey.height());
    for (int y = 0; y < grey.height(); ++y) {
        std::copy_n(grey.constScanLine(y), grey.width(),
                    result.pixels.data() + static_cast<qsizetype>(y) * grey.width());
    }
    return result;
}

}  // namespace

void PasswordGeneratorState::setOneTimeCodeInput(const QString& input) {
    if (input == _oneTimeCodeInput && _oneTimeCodeError.isEmpty()) {
        return;
    }
    _setOneTimeCode(input, QString());
}

void PasswordGeneratorState::_setOneTimeCode(const QString& input, const QString& error) {
    _oneTimeCodeInput = input;
    _oneTimeCodeError = error;
    Q_EMIT oneTimeCodeChanged();
}

QString PasswordGeneratorState::oneTimeCodeInsertion(const QString& text, int selectionStart,
                                                     int selectionEnd) {
    QString uri;
    try {
        uri = otpauthUriOfInput(_oneTimeCodeInput);
    } catch (const OtpauthException&) {
        _setOneTimeCode(_oneTimeCodeInput,
                        QString::fromUtf16(composermessages::notAOneTimeCodeKey));
        return QString();
    }
    _setOneTimeCode(QString(), QString());
    return composer::ownLine(text, selectionStart, selectionEnd,
                             QString::fromUtf16(composermessages::oneTimeCodeLabel) + uri);
}

void PasswordGeneratorState::readQrCodeFromFile() {
    if (_files == nullptr || _readingQrCode) {
        return;
    }
    detach(_readQrCodeFromFile());
}

void PasswordGeneratorState::readQrCodeFromClipboard() {
    if (_readingQrCode) {
        return;
    }
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) {
        _setOneTimeCode(_oneTimeCodeInput, QString::fromUtf16(composermessages::noClipboardImage));
        return;
    }
    detach(_readQrCode(QByteArray(), image));
}

QCoro::Task<> PasswordGeneratorState::_readQrCodeFromFile() {
    const QPointer<PasswordGeneratorState> self(this);
    std::optional<PickedFile> picked;
    try {
        QCoro::Task<std::optional<PickedFile>> pick = _files->pickFile();
        picked = co_await std::move(pick);
    } catch (const std::exception&) {
        picked.reset();
    }
    if (!self || !picked) {
        co_return;
    }
    _readingQrCode = true;
    Q_EMIT oneTimeCodeChanged();
    FileContent content;
    bool read = true;
    try {
        QCoro::Task<FileContent> reading = _files->readFile(picked->path, kQrImageSizeLimit);
        content = co_await std::move(reading);
    } catch (const std::exception&) {
        read = false;
    }
    if (!self) {
        co_return;
    }
    _readingQrCode = false;
    if (!read || content.bytes.size() != content.size) {
        _setOneTimeCode(_oneTimeCodeInput, QString::fromUtf16(composermessages::imageNotRead));
        co_return;
    }
    QCoro::Task<> decoding = _readQrCode(std::move(content.bytes), QImage());
    co_await std::move(decoding);
}

QCoro::Task<> PasswordGeneratorState::_readQrCode(QByteArray encodedImage, QImage image) {
    const QPointer<PasswordGeneratorState> self(this);
    _readingQrCode = true;
    Q_EMIT oneTimeCodeChanged();
    struct Outcome {
        bool imageRead = false;
        std::optional<QString> uri;
    };
    QCoro::Task<Outcome> decoding =
        runOffThread([encodedImage = std::move(encodedImage), image = std::move(image)] {
            QImage decoded = image;
            if (decoded.isNull()) {
                QBuffer buffer;
                buffer.setData(encodedImage);
                QImageReader reader(&buffer);
                decoded = reader.read();
            }
            Outcome outcome;
            outcome.imageRead = !decoded.isNull();
            if (outcome.imageRead) {
                outcome.uri = readOtpauthQrCode(greyImage(decoded));
            }
            return outcome;
        });
    const Outcome outcome = co_await std::move(decoding);
    if (!self) {
        co_return;
    }
    _readingQrCode = false;
    if (!outcome.imageRead) {
        _setOneTimeCode(_oneTimeCodeInput, QString::fromUtf16(composermessages::imageNotRead));
    } else if (!outcome.uri) {
        _setOneTimeCode(_oneTimeCodeInput, QString::fromUtf16(composermessages::noQrCodeFound));
    } else {
        _setOneTimeCode(*outcome.uri, QString());
    }
}

}  // namespace nimbral
