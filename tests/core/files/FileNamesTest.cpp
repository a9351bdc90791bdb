// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/files/FileNames.h"

#include <gtest/gtest.h>

namespace nimbral::files {
namespace {

TEST(FileNamesTest, TheNameIsTheLastComponentBySlashOrBackslash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/anna/Отчёт 2025.pdf", "Отчёт 2025.pdf"},
        {"C:\\Users\\anna\\keys.txt", "keys.txt"},
        {"\\\\server\\share\\scan.png", "scan.png"},
        {"folder/mixed\\last.bin", "last.bin"},
        {"folder\\mixed/last.bin", "last.bin"},
        {"plain.txt", "plain.txt"},
        {"/trailing/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(fileNameOfPath(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
    }
}

TEST(FileNamesTest, NamesWindowsCannotHoldAreForbiddenEverywhere) {
    for (const char* name : {"a<b", "a>b", "C:b", "say \"hi\"", "a/b", "a\\b", "a|b", "why?",
                             "star*", "tab\tname", "line\nbreak"}) {
        EXPECT_TRUE(hasForbiddenFileNameCharacter(QString::fromUtf8(name))) << name;
    }
    for (const char* name : {"report.pdf", "Отчёт (копия) 2025.txt", "a.b-c_d [1] {2} #3 & 4%",
                             "😀.png", ".hidden", "file"}) {
        EXPECT_FALSE(hasForbiddenFileNameCharacter(QString::fromUtf8(name))) << name;
    }
}

}  // namespace
}  // namespace nimbral::files
