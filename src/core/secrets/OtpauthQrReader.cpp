// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/secrets/OtpauthQrReader.h"

#include "core/secrets/Otpauth.h"

#include <zbar.h>

#include <memory>

namespace nimbral {

// zbar's header puts its C interface into namespace zbar when read as C++.
using namespace zbar;

namespace {

struct ScannerFree {
    void operator()(zbar_image_scanner_t* p) const { zbar_image_scanner_destroy(p); }
};
struct ImageFree {
    void operator()(zbar_image_t* p) const { zbar_image_destroy(p); }
};

}  // namespace

std::optional<QString> readOtpauthQrCode(const GreyImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<qsizetype>(image.width) * image.height) {
        return std::nullopt;
    }
    const std::unique_ptr<zbar_image_scanner_t, ScannerFree> scanner(zbar_image_scanner_create());
    // QR codes only: a bar code is never a key, and other symbologies only cost time.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar_image_t, ImageFree> zimage(zbar_image_create());
    zbar_image_set_format(zimage.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage.get(), static_cast<unsigned>(image.width),
                        static_cast<unsigned>(image.height));
    // zbar only reads the bytes, which the caller keeps until the scan is done.
    zbar_image_set_data(zimage.get(), image.pixels.constData(),
                        static_cast<unsigned long>(image.pixels.size()), nullptr);
    if (zbar_scan_image(scanner.get(), zimage.get()) <= 0) {
        return std::nullopt;
    }
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage.get()); symbol != nullptr;
         symbol = zbar_symbol_next(symbol)) {
        const QString text =
            QString::fromUtf8(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        if (looksLikeTotpUri(text)) {
            return text.trimmed();
        }
    }
    return std::nullopt;
}

}  // namespace nimbral
