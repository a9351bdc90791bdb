// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/AccessLayout.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(AccessLayout, CompactBelow620WideOr760High) {
    struct Case {
        qreal width;
        qreal height;
        bool compact;
    };
    const Case cases[] = {
        {600, 900, true},                        // width alone
        {800, 700, true},                        // height alone
        {1280, 800, false},  {620, 760, false},  // both limits reached exactly
        {619.5, 1000, true}, {1280, 759.5, true},
        {1280, 720, true},  // the window program's start size
    };
    for (const Case& c : cases) {
        AccessLayout layout;
        layout.setWindowWidth(c.width);
        layout.setWindowHeight(c.height);
        EXPECT_EQ(layout.compact(), c.compact) << c.width << " x " << c.height;
    }
}

TEST(AccessLayout, SizesOfEachMode) {
    AccessLayout layout;
    layout.setWindowWidth(1280);
    layout.setWindowHeight(800);
    EXPECT_EQ(std::tuple(layout.cardMaxWidth(), layout.logoWidth(), layout.logoHeight(),
                         layout.headingFontSize(), layout.sectionGap(), layout.dividerGap()),
              std::tuple(686, 390, 82, 32, 28, 30));
    layout.setWindowWidth(600);
    EXPECT_EQ(std::tuple(layout.cardMaxWidth(), layout.logoWidth(), layout.logoHeight(),
                         layout.headingFontSize(), layout.sectionGap(), layout.dividerGap()),
              std::tuple(430, 260, 60, 27, 22, 22));
    EXPECT_EQ(std::tuple(layout.fieldHeight(), layout.fieldFontSize(), layout.mainButtonHeight(),
                         layout.mainButtonFontSize(), layout.biometricButtonHeight()),
              std::tuple(66, 17, 58, 17, 50));
}

}  // namespace
}  // namespace nimbral
