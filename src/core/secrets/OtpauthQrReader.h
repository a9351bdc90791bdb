// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nimbral {

// An image as the QR reader takes it: 8-bit grey levels, row after row, width × height bytes.
struct GreyImage {
    QByteArray pixels;
    int width = 0;
    int height = 0;
};

// The otpauth URI of type totp that a QR code in the image holds, read by zbar: the first such
// code when there are several. None when the image holds no QR code, only codes of other texts,
// or its sizes do not match its bytes. Takes a while for a large image: call it off the UI thread.
std::optional<QString> readOtpauthQrCode(const GreyImage& image);

}  // namespace nimbral
