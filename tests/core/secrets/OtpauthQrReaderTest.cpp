// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/OtpauthQrReader.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The QR code of the text as Debian's qrencode draws it (as text: "##" a dark module, "  " a
// light one), in grey levels at `scale` pixels a module.
GreyImage qrImage(const QString& text, int scale = 4) {
    QProcess qrencode;
    qrencode.start(QStringLiteral("qrencode"), {"-t", "ASCII", "-m", "4", "-o", "-", text});
    EXPECT_TRUE(qrencode.waitForFinished(10000)) << "qrencode (scripts/setup installs it)";
    const QStringList rows =
        QString::fromLatin1(qrencode.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    GreyImage image;
    if (rows.isEmpty()) {
        return image;
    }
    const int modules = static_cast<int>(rows.first().size() / 2);
    image.width = modules * scale;
    image.height = static_cast<int>(rows.size()) * scale;
    image.pixels.fill('\xff', static_cast<qsizetype>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const QString& row = rows[y / scale];
        for (int x = 0; x < image.width; ++x) {
            const qsizetype at = (x / scale) * 2;
            if (at < row.size() && row.at(at) == u'#') {
                image.pixels[static_cast<qsizetype>(y) * image.width + x] = '\0';
            }
        }
    }
    return image;
}

TEST(OtpauthQrReaderTest, ReadsTheKeyOfAQrCodeAndNothingElse) {
    const QString uri = QStringLiteral(
        "otpauth://totp/ACME%20Co:john@example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
        "&issuer=ACME%20Co&algorithm=SHA256&digits=8");
    struct Case {
        const char* name;
        GreyImage image;
        std::optional<QString> read;
    };
    GreyImage blank{QByteArray(200 * 200, '\xff'), 200, 200};
    GreyImage mismatched = qrImage(uri);
    mismatched.height += 1;
    const Case cases[] = {
        {"a key", qrImage(uri), uri},
        {"a key in large modules", qrImage(uri, 9), uri},
        {"a key in upper case", qrImage("OTPAUTH://TOTP/X?SECRET=GEZDGNBVGY3TQOJQ"),
         QStringLiteral("OTPAUTH://TOTP/X?SECRET=GEZDGNBVGY3TQOJQ")},
        {"a web address", qrImage("https://example.com/"), std::nullopt},
        {"a counter key", qrImage("otpauth://hotp/x?secret=GEZDGNBVGY3TQOJQ"), std::nullopt},
        {"no code", blank, std::nullopt},
        {"sizes that do not match", mismatched, std::nullopt},
        {"no pixels", GreyImage{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readOtpauthQrCode(c.image), c.read) << c.name;
    }
}

}  // namespace
}  // namespace nimbral
