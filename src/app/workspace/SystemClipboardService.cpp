// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/SystemClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

namespace nimbral {

QList<QPair<QString, QByteArray>> secretClipboardFormats(bool windows) {
    QList<QPair<QString, QByteArray>> formats;
    formats.append({QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")});
    if (windows) {
        // Qt hands a format named this way to the Windows clipboard under the given name. The
        // two "Can..." formats hold a DWORD 0; the exclusion format only has to be present.
        QByteArray zero(4, '\0');
        qToLittleEndian<quint32>(0, zero.data());
        const auto windowsFormat = [](const char* name) {
            return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"")
                .arg(QLatin1String(name));
        };
        formats.append({windowsFormat("ExcludeClipboardContentFromMonitorProcessing"), zero});
        formats.append({windowsFormat("CanIncludeInClipboardHistory"), zero});
        formats.append({windowsFormat("CanUploadToCloudClipboard"), zero});
    }
    return formats;
}

void SystemClipboardService::setSecretText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    const QList<QPair<QString, QByteArray>> formats = secretClipboardFormats(windows);
    for (const auto& [format, bytes] : formats) {
        data->setData(format, bytes);
    }
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(data);
}

QString SystemClipboardService::text() const {
    if (QGuiApplication::instance() == nullptr) {
        return QString();
    }
    return QGuiApplication::clipboard()->text();
}

void SystemClipboardService::clear() {
    if (QGuiApplication::instance() == nullptr) {
        return;
    }
    QGuiApplication::clipboard()->clear();
}

}  // namespace nimbral
