#include "WorkspaceTestSupport.h"
#include "app/common/DetachedTask.h"
#include "app/home/VaultHomeState.h"
#include "app/settings/ImportBackupPrompt.h"
#include "app/settings/SettingsServices.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "support/fakes/FakeBiometricAuth.h"
#include "support/fakes/FakeSettingsBackend.h"
#include "support/gui/WindowFixture.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {
namespace {

TrustedDevice device(const QString& id, const QString& name, bool current, bool revoked) {
    return TrustedDevice{.id = id, .name = name, .current = current, .revoked = revoked};
}

// VaultHomePage in a real window over a workspace with scripted cores and a scripted biometric
// platform; the settings dialog opens from the page's settings button.
class SettingsDialogGuiTest : public WindowFixture {
protected:
    void show(const QList<TrustedDevice>& devices, QSize size = QSize(1100, 760)) {
        Vault vault = vaultWith({});
        vault.devices = devices;
        _dialogs = std::make_unique<QmlWorkspaceDialogs>();
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(1);
        durations.clipboardClear = std::chrono::hours(1);
        _clipboard =
            std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);
        _settings = std::make_unique<SettingsServices>(SettingsServices{
            .backend = settingsBackend,
            .biometrics = biometrics,
            .importPrompt = prompt,
            .copyPlainText = [this](const QString& text) { copied = text; },
        });
        _home = std::make_unique<VaultHomeState>(vault,
                                                 VaultWorkspaceServices{.backend = backend,
                                                                        .dialogs = *_dialogs,
                                                                        .clipboard = *_clipboard,
                                                                        .lock = [] {},
                                                                        .durations = durations},
                                                 _settings.get());
        showWindow(QStringLiteral("VaultHomePage"),
                   {{QStringLiteral("home"), QVariant::fromValue(_home.get())},
                    {QStringLiteral("dialogs"), QVariant::fromValue(_dialogs.get())},
                    {QStringLiteral("importPrompt"), QVariant::fromValue(&prompt)}},
                   size);
    }

    void TearDown() override {
        closeWindow();
        _home.reset();
        prompt.dismiss();
        biometrics.answer(false);
        QCoreApplication::processEvents();
        _clipboard.reset();
        _dialogs.reset();
    }

    QString text(const QString& objectName) { return item(objectName).property("text").toString(); }
    QStringList texts(const QString& objectName) {
        return nimbral::test::texts(visibleItems(objectName));
    }
    QString focusedName() {
        QQuickItem* focused = window().activeFocusItem();
        return focused != nullptr ? focused->objectName() : QString();
    }
    void openSettings() {
        tap("settingsButton");
        ASSERT_TRUE(waitForPopup(window(), "settingsDialog", true));
        ASSERT_TRUE(waitUntil([&] { return !_home->settingsDialog()->biometric()->busy(); }));
        settle();
    }

    VaultWorkspace& ws() { return *_home->workspace(); }
    VaultHomeState& home() { return *_home; }

    FakeWorkspaceBackend backend;
    FakeSettingsBackend settingsBackend;
    FakeBiometricAuth biometrics;
    ImportBackupPrompt prompt;
    QString copied;

private:
    std::unique_ptr<QmlWorkspaceDialogs> _dialogs;
    FakeClipboard _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<SettingsServices> _settings;
    std::unique_ptr<VaultHomeState> _home;
};

TEST_F(SettingsDialogGuiTest, TheDialogShowsItsThreePanes) {
    show({device("d1", "Рабочий ноутбук", true, false), device("d2", "Старый телефон", false, true),
          device("d3", "Планшет", false, false)});
    openSettings();

    EXPECT_EQ(texts("settingsCardTitle"),
              QStringList({"Вход по биометрии", "Зашифрованный backup", "Сменить мастер-пароль",
                           "Безопасность устройств"}));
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
    for (int i = 0; i < 12; ++i) {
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

}  // namespace
}  // namespace nimbral::test
