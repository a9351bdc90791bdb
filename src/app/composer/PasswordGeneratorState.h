// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/secrets/PasswordGenerator.h"
#include "core/secrets/PasswordStrength.h"

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

class FilePlatform;

// The password generator's panel: its options, the value drawn for them and its entropy. Every
// change of an option draws a new value; regenerate() draws again for the same options. The
// panel only binds; the line it inserts comes from insertion().
//
// The panel also adds a one-time code key: typed in (a Base32 secret or an otpauth URI) or read
// from a QR code in an image file the user picks or in the clipboard's image. Its line is
// "totp: <otpauth URI>" (oneTimeCodeInsertion); a bare secret becomes a URI with the defaults.
class PasswordGeneratorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its composer")
    Q_PROPERTY(bool passphrase READ passphrase WRITE setPassphrase NOTIFY optionsChanged)
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY optionsChanged)
    Q_PROPERTY(bool lower READ lower WRITE setLower NOTIFY optionsChanged)
    Q_PROPERTY(bool upper READ upper WRITE setUpper NOTIFY optionsChanged)
    Q_PROPERTY(bool digits READ digits WRITE setDigits NOTIFY optionsChanged)
    Q_PROPERTY(bool symbols READ symbols WRITE setSymbols NOTIFY optionsChanged)
    Q_PROPERTY(
        bool withoutSimilar READ withoutSimilar WRITE setWithoutSimilar NOTIFY optionsChanged)
    Q_PROPERTY(int words READ words WRITE setWords NOTIFY optionsChanged)
    Q_PROPERTY(QString separator READ separator WRITE setSeparator NOTIFY optionsChanged)
    // How many character classes are on: the last one cannot be switched off.
    Q_PROPERTY(int classCount READ classCount NOTIFY optionsChanged)
    Q_PROPERTY(int minimumLength READ minimumLength CONSTANT)
    Q_PROPERTY(int maximumLength READ maximumLength CONSTANT)
    Q_PROPERTY(int minimumWords READ minimumWords CONSTANT)
    Q_PROPERTY(int maximumWords READ maximumWords CONSTANT)
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)
    // "≈ N бит", rounded down so that the figure never claims more than there is.
    Q_PROPERTY(QString entropyText READ entropyText NOTIFY valueChanged)
    // zxcvbn's estimate of the value drawn: a score from 0 to 4 and its verdict, as the create
    // screen shows them for a master password.
    Q_PROPERTY(int strengthScore READ strengthScore NOTIFY valueChanged)
    Q_PROPERTY(QString strengthVerdict READ strengthVerdict NOTIFY valueChanged)
    // The key typed in, or the URI a QR code held.
    Q_PROPERTY(QString oneTimeCodeInput READ oneTimeCodeInput WRITE setOneTimeCodeInput NOTIFY
                   oneTimeCodeChanged)
    // Why the key cannot be added ("" while nothing is wrong).
    Q_PROPERTY(QString oneTimeCodeError READ oneTimeCodeError NOTIFY oneTimeCodeChanged)
    // A QR code is being read from an image.
    Q_PROPERTY(bool readingQrCode READ readingQrCode NOTIFY oneTimeCodeChanged)

public:
    // Without a source, libsodium's (loaded on the first draw).
    explicit PasswordGeneratorState(QObject* parent = nullptr);
    PasswordGeneratorState(PasswordGenerator::UniformRandom uniform, QObject* parent);

    bool passphrase() const { return _passphrase; }
    void setPassphrase(bool passphrase);
    int length() const { return _password.length; }
    // Kept within 8–64.
    void setLength(int length);
    bool lower() const { return _password.lower; }
    void setLower(bool on) { _setClass(&PasswordOptions::lower, on); }
    bool upper() const { return _password.upper; }
    void setUpper(bool on) { _setClass(&PasswordOptions::upper, on); }
    bool digits() const { return _password.digits; }
    void setDigits(bool on) { _setClass(&PasswordOptions::digits, on); }
    bool symbols() const { return _password.symbols; }
    void setSymbols(bool on) { _setClass(&PasswordOptions::symbols, on); }
    bool withoutSimilar() const { return _password.withoutSimilar; }
    void setWithoutSimilar(bool on);
    int words() const { return _passphraseOptions.words; }
    // Kept within 4–10.
    void setWords(int words);
    QString separator() const { return _passphraseOptions.separator; }
    // Line breaks are dropped: the value stays on its line.
    void setSeparator(const QString& separator);
    int classCount() const;

    static int minimumLength() { return PasswordGenerator::kMinimumLength; }
    static int maximumLength() { return PasswordGenerator::kMaximumLength; }
    static int minimumWords() { return PasswordGenerator::kMinimumWords; }
    static int maximumWords() { return PasswordGenerator::kMaximumWords; }

    QString value() const { return _value; }
    QString entropyText() const { return _entropyText; }
    int strengthScore() const { return _strength.score; }
    QString strengthVerdict() const { return _strength.verdict(); }

    QString oneTimeCodeInput() const { return _oneTimeCodeInput; }
    // Clears the error: a new text is judged when it is inserted.
    void setOneTimeCodeInput(const QString& input);
    QString oneTimeCodeError() const { return _oneTimeCodeError; }
    bool readingQrCode() const { return _readingQrCode; }
    // The file dialogs and reads for the QR image (the workspace's); without them the panel
    // reads the clipboard's image only.
    void setFilePlatform(FilePlatform* files) { _files = files; }

    // The line "totp: <otpauth URI>" of the key typed in, placed at the selection as insertion()
    // places its line; "" (with oneTimeCodeError set) when the input holds no key. The input is
    // cleared once its line is given.
    Q_INVOKABLE QString oneTimeCodeInsertion(const QString& text, int selectionStart,
                                             int selectionEnd);
    // Reads the QR code of an image file the user picks, or of the clipboard's image, off the UI
    // thread; the URI found becomes the input, or oneTimeCodeError says what went wrong.
    Q_INVOKABLE void readQrCodeFromFile();
    Q_INVOKABLE void readQrCodeFromClipboard();

    Q_INVOKABLE void regenerate();
    // What to insert into a text at the selection: the line "пароль: <value>", with a line
    // break before and after it where the text around would otherwise run on into it.
    Q_INVOKABLE QString insertion(const QString& text, int selectionStart, int selectionEnd) const;

Q_SIGNALS:
    void optionsChanged();
    void valueChanged();
    void oneTimeCodeChanged();

private:
    void _setClass(bool PasswordOptions::*member, bool on);
    void _optionsChanged();
    QCoro::Task<> _readQrCodeFromFile();
    QCoro::Task<> _readQrCode(QByteArray encodedImage, QImage image);
    void _setOneTimeCode(const QString& input, const QString& error);

    PasswordGenerator::UniformRandom _uniform;
    std::optional<PasswordGenerator> _generator;
    bool _passphrase = false;
    PasswordOptions _password;
    PassphraseOptions _passphraseOptions;
    QString _value;
    QString _entropyText;
    PasswordStrength _strength;
    FilePlatform* _files = nullptr;
    QString _oneTimeCodeInput;
    QString _oneTimeCodeError;
    bool _readingQrCode = false;
};

}  // namespace nimbral
