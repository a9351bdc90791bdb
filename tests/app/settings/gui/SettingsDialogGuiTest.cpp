// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsHomeFixture.h"
#include "app/common/DetachedTask.h"
#include "support/fakes/FakeFilePlatform.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

TrustedDevice device(const QString& id, const QString& name, bool current, bool revoked) {
    return TrustedDevice{.id = id, .name = name, .current = current, .revoked = revoked};
}

class SettingsDialogGuiTest : public SettingsHomeFixture {
protected:
    void show(const QList<TrustedDevice>& devices, QSize size = QSize(1100, 760)) {
        Vault vault = vaultWith({});
        vault.devices = devices;
        showHome(vault, size, &files);
    }

    QStringList texts(const QString& objectName) {
        return nimbral::test::texts(visibleItems(objectName));
    }
    FakeFilePlatform files;
    QTemporaryDir folder;
};

TEST_F(SettingsDialogGuiTest, TheDialogShowsItsThreePanes) {
    show({device("d1", "Рабочий ноутбук", true, false), device("d2", "Старый телефон", false, true),
          device("d3", "Планшет", false, false)});
    openSettings();

    EXPECT_EQ(
        texts("settingsCardTitle"),
        QStringList({"Вход по биометрии", "Зашифрованный backup", "Сменить мастер-пароль",
                     "Безопасность устройств", "Импорт из другого менеджера", "Экспорт в CSV"}));
    // Biometric pane: no biometrics on this machine.
    EXPECT_EQ(text("biometricStatus"), "Биометрия недоступна");
    QQuickItem& toggle = item("biometricSwitch");
    EXPECT_FALSE(toggle.property("checked").toBool());
    EXPECT_FALSE(toggle.isEnabled());
    EXPECT_TRUE(visibleItems("biometricProgress").isEmpty());
    // A prompt that takes biometrics only needs no note.
    EXPECT_TRUE(visibleItems("biometricNote").isEmpty());
    // Backup pane.
    EXPECT_EQ(text("exportBackupButton"), "Экспортировать backup");
    EXPECT_EQ(text("importBackupButton"), "Импортировать backup");
    // Device pane.
    EXPECT_EQ(text("deviceCount"), "2 trusted devices active");
    EXPECT_EQ(text("revokeDevicesButton"), "Отозвать другие устройства");
    EXPECT_EQ(texts("deviceName"), QStringList({"Рабочий ноутбук", "Старый телефон", "Планшет"}));
    EXPECT_EQ(texts("deviceStatus"), QStringList({"Доверенное", "Отозвано", "Доверенное"}));
    EXPECT_EQ(texts("deviceCurrent"), QStringList({"Текущее"}));
    EXPECT_TRUE(visibleItems("devicesEmpty").isEmpty());
    EXPECT_EQ(texts("settingsCloseButton"), QStringList({"Закрыть"}));
    // Each card is at most 520 px wide (two of them side by side where the window has room).
    for (const QString name : {"biometricCard", "backupCard", "devicesCard"}) {
        EXPECT_LE(item(name).width(), 520) << name.toStdString();
    }
    saveScreenshot(window(), "settings-dialog");

    // The revoke button reaches the workspace's action: no sync account yet.
    tap("revokeDevicesButton");
    ASSERT_TRUE(waitUntil([&] { return ws().snacks()->text() == "Сначала войдите в sync."; }));

    tap("settingsCloseButton");
    ASSERT_TRUE(waitForPopup(window(), "settingsDialog", false));
    EXPECT_EQ(home().settingsDialog(), nullptr);
}

QRectF sceneRectOf(const QQuickItem& item) {
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// Every item below the root whose object name ends with the text, shown or not.
QList<QQuickItem*> itemsNamedLike(QQuickItem& root, const QString& ending) {
    QList<QQuickItem*> found;
    const QList<QQuickItem*> children = root.childItems();
    for (QQuickItem* child : children) {
        if (child->objectName().endsWith(ending)) {
            found.append(child);
        }
        found += itemsNamedLike(*child, ending);
    }
    return found;
}

// Material draws a scrollbar over the content; beside cards it hid their right edge and what
// sits there (the biometric switch, "Текущее").
TEST_F(SettingsDialogGuiTest, TheScrollbarHasItsOwnStripBesideTheCards) {
    for (const QSize size : {QSize(1100, 560), QSize(1280, 560), QSize(600, 480)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        show({device("d1", "Рабочий ноутбук", true, false), device("d2", "Телефон", false, true),
              device("d3", "Планшет", false, false), device("d4", "Ноутбук", false, false)},
             size);
        openSettings();
        QQuickItem& scroll = item("settingsScroll");
        QQuickItem* bar = nullptr;
        for (QQuickItem* child : scroll.childItems()) {
            if (child->inherits("QQuickScrollBar") &&
                child->property("orientation").toInt() == Qt::Vertical) {
                bar = child;
            }
        }
        ASSERT_NE(bar, nullptr);
        // The dialog scrolls at this size.
        EXPECT_LT(bar->property("size").toReal(), 1.0);
        QTest::mouseMove(&window(), sceneRectOf(*bar).center().toPoint());
        const QList<QQuickItem*> cards = itemsNamedLike(scroll, QStringLiteral("Card"));
        ASSERT_GE(cards.size(), 3);
        for (QQuickItem* card : cards) {
            if (card->isVisible()) {
                EXPECT_FALSE(sceneRectOf(*card).intersects(sceneRectOf(*bar)))
                    << card->objectName().toStdString();
            }
        }
        saveScreenshot(
            window(),
            QStringLiteral("settings-scrollbar-%1x%2").arg(size.width()).arg(size.height()));
        TearDown();
    }
}

// In the window's default size the trusted devices are read without scrolling, none cut off at
// the dialog's lower edge.
TEST_F(SettingsDialogGuiTest, InTheDefaultWindowEveryDeviceRowIsWhollyInView) {
    show({device("d1", "Рабочий ноутбук", true, false), device("d2", "Старый телефон", false, true),
          device("d3", "Планшет", false, false)},
         QSize(1280, 720));
    openSettings();
    const QRectF view = sceneRectOf(item("settingsScroll"));
    const QList<QQuickItem*> rows = visibleItems("deviceRow");
    ASSERT_EQ(rows.size(), 3);
    for (QQuickItem* row : rows) {
        EXPECT_TRUE(view.contains(sceneRectOf(*row))) << sceneRectOf(*row).y();
    }
    saveScreenshot(window(), "settings-dialog-default-window");
}

TEST_F(SettingsDialogGuiTest, WithoutDevicesTheEmptyTextShowsAndTheSwitchTurnsOn) {
    biometrics.current = BiometricAvailability::available;
    show({}, QSize(480, 640));
    openSettings();
    EXPECT_EQ(text("deviceCount"), "0 trusted devices active");
    EXPECT_EQ(text("devicesEmpty"), "Это устройство появится после настройки синхронизации.");
    EXPECT_TRUE(visibleItems("deviceRow").isEmpty());
    EXPECT_EQ(text("biometricStatus"), "Биометрия доступна");

    tap("biometricSwitch");
    ASSERT_EQ(biometrics.openPrompts, 1);
    EXPECT_EQ(text("biometricStatus"), "Проверка биометрии");
    ASSERT_TRUE(waitUntil([&] { return !visibleItems("biometricProgress").isEmpty(); }));
    saveScreenshot(window(), "settings-dialog-narrow-prompt");
    biometrics.answer(true);
    ASSERT_TRUE(waitUntil([&] { return item("biometricSwitch").property("checked").toBool(); }));
    EXPECT_EQ(text("biometricStatus"), "Вход по биометрии готов");
    EXPECT_TRUE(settingsBackend.package);
}

TEST_F(SettingsDialogGuiTest, TheImportDialogKeepsBlankTextAndEscapeClosesOneDialogAtATime) {
    show({device("d1", "Ноутбук", true, false)});
    openSettings();
    tap("importBackupButton");
    ASSERT_TRUE(waitForPopup(window(), "importBackupDialog", true));
    QQuickItem& field = item("importBackupField");
    ASSERT_TRUE(waitUntil([&] { return field.hasActiveFocus(); }));
    typeKeys("   ");
    QTest::keyClick(&window(), Qt::Key_Return);
    saveScreenshot(window(), "settings-import-dialog");
    tap("importBackupSubmit");
    settle();
    EXPECT_TRUE(prompt.isOpen());
    EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());

    // Tab leaves the field for the buttons.
    field.forceActiveFocus();
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "importBackupCancel");
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "importBackupSubmit");

    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "importBackupDialog", false));
    EXPECT_FALSE(prompt.isOpen());
    EXPECT_TRUE(findVisibleItem(window(), "settingsScroll") != nullptr);
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "settingsDialog", false));
    EXPECT_EQ(home().settingsDialog(), nullptr);
    EXPECT_TRUE(settingsBackend.importedTexts.isEmpty());
}

TEST_F(SettingsDialogGuiTest, WhereThePinCanStandInTheNoteUnderTheSwitchSaysSo) {
    biometrics.current = BiometricAvailability::available;
    biometrics.devicePin = true;
    show({device("d1", "Ноутбук", true, false)}, QSize(800, 760));
    openSettings();

    const QString note =
        "Windows Hello примет и PIN-код этого устройства: вход не только по "
        "биометрии.";
    EXPECT_EQ(texts("biometricNote"), QStringList({note}));
    // Under the status line and the switch, inside the biometric card.
    const QQuickItem& noteItem = item("biometricNote");
    const QRectF noteRect = noteItem.mapRectToScene(noteItem.boundingRect());
    for (const char* above : {"biometricStatus", "biometricSwitch"}) {
        const QQuickItem& other = item(above);
        EXPECT_GE(noteRect.top(), other.mapRectToScene(other.boundingRect()).bottom()) << above;
    }
    const QQuickItem& card = item("biometricCard");
    EXPECT_TRUE(card.mapRectToScene(card.boundingRect()).contains(noteRect));
    // A screen reader hears it with the switch.
    QQuickItem& toggle = item("biometricSwitch");
    const auto* accessible = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Description), note);
    // The switch still works as before.
    EXPECT_EQ(text("biometricStatus"), "Биометрия доступна");
    EXPECT_TRUE(toggle.isEnabled());
    saveScreenshot(window(), "settings-dialog-device-pin");
}

TEST_F(SettingsDialogGuiTest, TabReachesEveryControlOfTheDialog) {
    biometrics.current = BiometricAvailability::available;
    show({device("d1", "Ноутбук", true, false)});
    openSettings();
    QStringList reached;
    for (int i = 0; i < 16; ++i) {
        QTest::keyClick(&window(), Qt::Key_Tab);
        const QString name = focusedName();
        if (!name.isEmpty() && !reached.contains(name)) {
            reached.append(name);
        }
    }
    // Round and round in the order they are shown, wherever the first Tab lands.
    const QStringList order = {"biometricSwitch",
                               "exportBackupButton",
                               "importBackupButton",
                               "currentMasterPasswordField",
                               "newMasterPasswordField",
                               "repeatMasterPasswordField",
                               "changeMasterPasswordButton",
                               "revokeDevicesButton",
                               "managerImportChooseButton",
                               "csvExportButton",
                               "settingsCloseButton"};
    ASSERT_EQ(reached.size(), order.size()) << reached.join(", ").toStdString();
    const qsizetype start = order.indexOf(reached.first());
    ASSERT_GE(start, 0);
    EXPECT_EQ(reached, order.mid(start) + order.mid(0, start));
}

struct SettingsScreen {
    const char* name;
    BiometricAvailability biometrics;
    bool devices;
    bool importDialog;
    bool devicePin = false;
    // The question asked before a backup of another vault is imported while syncing.
    bool disconnectQuestion = false;
};

void PrintTo(const SettingsScreen& c, std::ostream* out) {
    *out << c.name;
}

class SettingsReadingGuiTest : public SettingsDialogGuiTest,
                               public ::testing::WithParamInterface<SettingsScreen> {};

TEST_P(SettingsReadingGuiTest, EveryControlIsNamedPressableAndInTabOrder) {
    const SettingsScreen c = GetParam();
    const auto show = [&] {
        TearDown();
        biometrics.current = c.biometrics;
        biometrics.devicePin = c.devicePin;
        SettingsDialogGuiTest::show(c.devices
                                        ? QList<TrustedDevice>{device("d1", "Ноутбук", true, false),
                                                               device("d2", "Телефон", false, true)}
                                        : QList<TrustedDevice>{});
        openSettings();
        if (c.importDialog) {
            tap("importBackupButton");
            ASSERT_TRUE(waitForPopup(window(), "importBackupDialog", true));
            typeKeys("{\"bundle\": 1}");
        }
        if (c.disconnectQuestion) {
            detach(prompt.disconnectSync()->ask());
            ASSERT_TRUE(waitForPopup(window(), "importDisconnectSyncDialog", true));
        }
        settle();
    };
    expectReadable(show,
                   c.disconnectQuestion ? "importDisconnectSyncDialog"
                   : c.importDialog     ? "importBackupDialog"
                                        : "settingsDialog",
                   {.screenshot = QStringLiteral("settings-reading-%1").arg(c.name)});
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SettingsReadingGuiTest,
    ::testing::Values(
        SettingsScreen{"unavailable", BiometricAvailability::unavailable, true, false},
        SettingsScreen{"available", BiometricAvailability::available, false, false},
        SettingsScreen{"import", BiometricAvailability::available, true, true},
        SettingsScreen{"devicePin", BiometricAvailability::available, true, false, true},
        SettingsScreen{"importDisconnect", BiometricAvailability::available, true, false, false,
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Import from another manager, export to CSV --------------------------------------------------

class DataTransferGuiTest : public SettingsDialogGuiTest {
protected:
    // Tall enough for every step of the import without scrolling.
    static constexpr QSize tall{1280, 1000};

    // The open dialog answers with a file of these bytes.
    void offerFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        files.picked = PickedFile{.name = name, .path = path};
    }
    void offerKdbx(const QString& name) {
        const QString path = QStringLiteral(NIMBRAL_KDBX_DIR "/") + name;
        files.picked = PickedFile{.name = name, .path = path};
    }
    ManagerImportPane& pane() { return *home().settingsDialog()->managerImport(); }
    bool atStep(ManagerImportPane::Step step) {
        return waitUntil([&] { return home().settingsDialog() && pane().step() == step; });
    }
    void choose() { tap("managerImportChooseButton"); }
};

const QByteArray keepassCsv =
    "\xEF\xBB\xBF\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n"
    "\"Почта\",\"anna\",\"s3cret, with a comma\",\"https://mail.example\",\"line 1\nline 2\"\r\n"
    "\"\",\"\",\"\",\"\",\"\"\r\n"
    "\"Банк\",\"a.s\",\"pin-1234\",\"\",\"\"\r\n"
    "\"Банк\",\"a.s\",\"pin-1234\",\"\",\"\"\r\n";

TEST_F(DataTransferGuiTest, AKnownCsvIsSummedUpStoredOnlyOnConfirmInOneSaveAndUndoneAsAWhole) {
    show({}, tall);
    openSettings();
    const qsizetype before = ws()._entries().size();
    offerFile(QStringLiteral("keepass.csv"), keepassCsv);
    choose();
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Summary));
    settle();
    EXPECT_EQ(text("managerImportFile"), "keepass.csv — CSV (KeePass, KeePassXC)");
    EXPECT_EQ(text("managerImportSummary").section(QLatin1Char('\n'), 0, 0),
              "Будет добавлено записей: 2 (из них заметок: 0), файлов: 0.");
    EXPECT_EQ(texts("managerImportSkipped").size(), 1);
    saveScreenshot(window(), "settings-import-summary");
    // Nothing is stored before the confirmation.
    EXPECT_EQ(ws()._entries().size(), before);
    EXPECT_TRUE(backend.saved.isEmpty());

    tap("managerImportConfirm");
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Idle));
    EXPECT_EQ(ws()._entries().size(), before + 2);
    // One save holds the whole import.
    ASSERT_TRUE(waitUntil([&] { return backend.saved.size() == 1; }));
    EXPECT_EQ(backend.saved.first().entries.size(), before + 2);
    EXPECT_EQ(ws().snacks()->text(), "Импортировано записей: 2.");
    EXPECT_EQ(ws().snacks()->actionText(), "Отменить");
    ws().snacks()->triggerAction();
    EXPECT_EQ(ws()._entries().size(), before);
    detach(home().flushPendingLocalSave());
    EXPECT_TRUE(waitUntil([&] { return backend.saved.size() == 2; }));
    EXPECT_EQ(backend.saved.last().entries.size(), before);
}

TEST_F(DataTransferGuiTest, AnUnknownCsvAsksForTheColumnsAndCancelForgetsIt) {
    show({}, tall);
    openSettings();
    offerFile(QStringLiteral("other.csv"), "Сайт,Кто,Секрет,Прочее\r\nexample.org,me,pw,x\r\n");
    choose();
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Mapping));
    settle();
    EXPECT_EQ(texts("csvColumnName"), QStringList({"Сайт", "Кто", "Секрет", "Прочее"}));
    pane().setColumnRole(0, 1);  // title
    pane().setColumnRole(1, 2);  // username
    pane().setColumnRole(2, 3);  // password
    saveScreenshot(window(), "settings-import-mapping");
    tap("csvMappingApply");
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Summary)) << pane().errorText().toStdString();
    EXPECT_EQ(text("managerImportSummary"),
              "Будет добавлено записей: 1 (из них заметок: 0), файлов: 0.");
    tap("managerImportCancel");
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Idle));
    EXPECT_TRUE(backend.saved.isEmpty());
    EXPECT_FALSE(visibleItems("managerImportChooseButton").isEmpty());
}

TEST_F(DataTransferGuiTest, AKdbxDatabaseAsksForItsPasswordAndSaysWhenItIsWrong) {
    show({}, tall);
    openSettings();
    offerKdbx(QStringLiteral("chacha20-argon2id.kdbx"));
    choose();
    ASSERT_TRUE(atStep(ManagerImportPane::Step::KdbxKey));
    settle();
    EXPECT_EQ(text("managerImportFile"), "chacha20-argon2id.kdbx — KDBX (KeePass)");
    QQuickItem& password = item("kdbxPasswordField");
    typeInto(window(), password, "wrong");
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !pane().errorText().isEmpty(); }));
    EXPECT_EQ(pane().step(), ManagerImportPane::Step::KdbxKey);
    EXPECT_EQ(text("managerImportError"), "Неверный пароль или файл-ключ базы KDBX.");
    saveScreenshot(window(), "settings-import-kdbx-wrong");
    password.setProperty("text", QStringLiteral("Пароль 1 ünï €"));
    tap("kdbxOpenButton");
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Summary));
    EXPECT_TRUE(text("managerImportSummary").startsWith("Будет добавлено записей: "));
    // The password does not stay in the field.
    EXPECT_EQ(password.property("text").toString(), "");
}

TEST_F(DataTransferGuiTest, BitwardenJsonAndFilesThatAreNoExportSayWhatTheyAre) {
    show({}, tall);
    openSettings();
    offerFile(QStringLiteral("bitwarden.json"),
              R"({"encrypted": false, "folders": [], "items": [{"type": 1, "name": "Git",
                  "login": {"username": "u", "password": "p",
                            "uris": [{"uri": "https://git.example"}]}}]})");
    choose();
    ASSERT_TRUE(atStep(ManagerImportPane::Step::Summary));
    EXPECT_EQ(pane().formatText(), "Bitwarden JSON");
    tap("managerImportCancel");
    offerFile(QStringLiteral("sealed.json"),
              R"({"encrypted": true, "passwordProtected": true, "data": "2.abc"})");
    choose();
    ASSERT_TRUE(waitUntil([&] { return !pane().errorText().isEmpty(); }));
    EXPECT_EQ(pane().errorText(),
              "Экспорт Bitwarden зашифрован. Сделайте незашифрованный экспорт в JSON.");
    EXPECT_TRUE(backend.saved.isEmpty());
}

TEST_F(DataTransferGuiTest, TheCsvExportAsksFirstThatTheFileIsNotEncrypted) {
    show({}, tall);
    openSettings();
    const QString path = folder.filePath(QStringLiteral("out.csv"));
    files.saveLocation = path;
    // "Отмена" writes nothing.
    tap("csvExportButton");
    ASSERT_TRUE(waitForPopup(window(), "csvExportDialog", true));
    EXPECT_TRUE(text("csvExportDialogText").contains("не зашифрован"));
    saveScreenshot(window(), "settings-export-question");
    tap("csvExportDialogCancel");
    ASSERT_TRUE(waitForPopup(window(), "csvExportDialog", false));
    EXPECT_TRUE(files.saveRequests.isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    tap("csvExportButton");
    ASSERT_TRUE(waitForPopup(window(), "csvExportDialog", true));
    tap("csvExportDialogConfirm");
    ASSERT_TRUE(waitUntil([&] { return ws().snacks()->text().startsWith("Экспортировано"); }));
    EXPECT_EQ(files.saveRequests,
              (QList<QPair<QString, QString>>{{"Экспорт в CSV", "nimbral-export.csv"}}));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("\""));
    EXPECT_EQ(ws().snacks()->text(),
              QStringLiteral("Экспортировано записей: %1. Файл не зашифрован.")
                  .arg(ws()._entries().size()));
}

// Every step of the import and the export's question, read as a screen reader and a keyboard
// user do.
TEST_F(DataTransferGuiTest, EveryStepIsNamedPressableAndInTabOrder) {
    struct Step {
        const char* name;
        std::function<void()> reach;
        const char* scope;
    };
    const QList<Step> steps = {
        {"importIdle", [] {}, "settingsDialog"},
        {"importKdbx",
         [&] {
             offerKdbx(QStringLiteral("chacha20-argon2id.kdbx"));
             choose();
             ASSERT_TRUE(atStep(ManagerImportPane::Step::KdbxKey));
         },
         "settingsDialog"},
        {"importMapping",
         [&] {
             offerFile(QStringLiteral("other.csv"), "Сайт,Кто\r\nexample.org,me\r\n");
             choose();
             ASSERT_TRUE(atStep(ManagerImportPane::Step::Mapping));
         },
         "settingsDialog"},
        {"importSummary",
         [&] {
             offerFile(QStringLiteral("keepass.csv"), keepassCsv);
             choose();
             ASSERT_TRUE(atStep(ManagerImportPane::Step::Summary));
         },
         "settingsDialog"},
        {"exportQuestion",
         [&] {
             tap("csvExportButton");
             ASSERT_TRUE(waitForPopup(window(), "csvExportDialog", true));
         },
         "csvExportDialog"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        expectReadable(
            [&] {
                TearDown();
                show({}, tall);
                openSettings();
                step.reach();
                settle();
            },
            QString::fromLatin1(step.scope),
            {.screenshot = QStringLiteral("settings-reading-%1").arg(step.name)});
    }
}

}  // namespace
}  // namespace nimbral::test
