// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nimbral {

// The access screen's sizes for a window size: compact when the window is narrower than 620 or
// lower than 760 logical pixels, regular otherwise. Only sizes differ between the two.
class AccessLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(int cardMaxWidth READ cardMaxWidth NOTIFY changed)
    Q_PROPERTY(int logoWidth READ logoWidth NOTIFY changed)
    Q_PROPERTY(int logoHeight READ logoHeight NOTIFY changed)
    Q_PROPERTY(int headingFontSize READ headingFontSize NOTIFY changed)
    Q_PROPERTY(int sectionGap READ sectionGap NOTIFY changed)
    Q_PROPERTY(int dividerGap READ dividerGap NOTIFY changed)
    Q_PROPERTY(int fieldHeight READ fieldHeight CONSTANT)
    Q_PROPERTY(int fieldFontSize READ fieldFontSize CONSTANT)
    Q_PROPERTY(int mainButtonHeight READ mainButtonHeight CONSTANT)
    Q_PROPERTY(int mainButtonFontSize READ mainButtonFontSize CONSTANT)
    Q_PROPERTY(int biometricButtonHeight READ biometricButtonHeight CONSTANT)

public:
    static constexpr qreal compactBelowWidth = 620;
    static constexpr qreal compactBelowHeight = 760;

    explicit AccessLayout(QObject* parent = nullptr) : QObject(parent) {}

    static bool isCompact(qreal width, qreal height) {
        return width < compactBelowWidth || height < compactBelowHeight;
    }

    qreal windowWidth() const { return _windowWidth; }
    qreal windowHeight() const { return _windowHeight; }
    void setWindowWidth(qreal width);
    void setWindowHeight(qreal height);

    bool compact() const { return isCompact(_windowWidth, _windowHeight); }
    int cardMaxWidth() const { return compact() ? 430 : 686; }
    int logoWidth() const { return compact() ? 260 : 390; }
    int logoHeight() const { return compact() ? 60 : 82; }
    int headingFontSize() const { return compact() ? 27 : 32; }
    // After the logo, after the subtitle and before the main button.
    int sectionGap() const { return compact() ? 22 : 28; }
    // Before the "или" divider.
    int dividerGap() const { return compact() ? 22 : 30; }
    int fieldHeight() const { return 66; }
    int fieldFontSize() const { return 17; }
    int mainButtonHeight() const { return 58; }
    int mainButtonFontSize() const { return 17; }
    int biometricButtonHeight() const { return 50; }

Q_SIGNALS:
    void changed();

private:
    qreal _windowWidth = 0;
    qreal _windowHeight = 0;
};

}  // namespace nimbral
