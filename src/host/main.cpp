// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/shell/AppQmlModules.h"
#include "app/shell/QuillboxBootstrap.h"
#include "core/crypto/ProcessHardening.h"
#include "core/files/AtomicFileWriter.h"
#include "core/models/LocalTimeZone.h"
#include "core/storage/SecureVaultStorage.h"
#include "host/HostDecisions.h"
#include "host/PlatformLayers.h"
#include "host/TerminationSignals.h"
#include "host/WindowStart.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#ifdef Q_OS_WIN
#include "host/win32/Win32Process.h"
#include "host/win32/WindowsHost.h"
#endif

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> entryArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef Q_OS_WIN
    return nimbral::host::win32::commandLineArguments();
#else
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        arguments.emplace_back(reinterpret_cast<const char16_t*>(argument.utf16()),
                               static_cast<std::size_t>(argument.size()));
    }
    return nimbral::host::convertArguments(arguments);
#endif
}

void printHelp() {
    QString vaultFile;
    try {
        vaultFile =
            nimbral::SecureVaultStorage::vaultFilePath(QProcessEnvironment::systemEnvironment());
    } catch (const nimbral::FileAccessException& e) {
        vaultFile = QString::fromUtf8(e.what());
    }
    std::printf(
        "usage: quillbox [--help | --version]\n"
        "\n"
        "Opens the Nimbral window: the encrypted vault of passwords, notes and files on this\n"
        "device, kept in %s\n"
        "(nimbral-vault decrypt prints it without the window).\n"
        "\n"
        "  -h, --help  show this text\n"
        "  --version   show the version\n",
        vaultFile.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbral;
    hardenProcess();
    pinLocalTimeZoneRules();
#ifdef Q_OS_WIN
    host::win32::setUpConsole();
    const host::win32::ComApartment com;
#endif
    // The app's entry takes no arguments but these two, which answer without opening a window;
    // any other is converted and then left unused.
    const std::vector<std::string> arguments = entryArguments(argc, argv);
    for (const std::string& argument : arguments) {
        if (argument == "--version") {
            std::printf("quillbox %s\n", NIMBRAL_VERSION);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
    }

    // The toolkit comes first: nothing may touch the secure storage before it. It gets only the
    // program's name: its own options (-platformpluginpath, -plugin, -qmljsdebugger...) would
    // load code from a path given on the command line. The environment's QT_QPA_PLATFORM and the
    // like still apply.
    int toolkitArgc = 1;
    std::array<char*, 2> toolkitArgv = {argv[0], nullptr};
    QGuiApplication application(toolkitArgc, toolkitArgv.data());
    QGuiApplication::setApplicationName(QStringLiteral("Nimbral"));
    // Matches the installed desktop entry, so that desktops group the window under its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.nimbral.Nimbral"));
#ifndef Q_OS_WIN
    // Windows takes the executable's own icon in all its sizes (win32/quillbox.rc).
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/brand/nimbral_icon.png")));
#endif
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The app's texts are fixed literals; the toolkit's own texts stay in its built-in English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    host::PlatformLayers layers;
    try {
        layers = host::setUpPlatformLayers();
    } catch (const FileAccessException& e) {
        std::fprintf(stderr, "quillbox: %s\n", e.what());
        return 1;
    }
    QuillboxBootstrap bootstrap(std::move(layers.secureStore), std::move(layers.bootstrapOptions));
#ifdef Q_OS_WIN
    host::win32::TitleBarThemeFilter themeFilter;
    application.installNativeEventFilter(&themeFilter);
#endif

    QQmlApplicationEngine engine;
    addAppQmlModules(engine);
    engine.setInitialProperties({{QStringLiteral("bootstrap"), QVariant::fromValue(&bootstrap)}});
    engine.load(appMainQmlUrl());
    const QList<QObject*> roots = engine.rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (window == nullptr) {
        return 1;
    }
    host::placeAndRevealWindow(*window);
    // SIGTERM and friends close the window like its close button.
    const host::TerminationSignals terminationSignals(*window);
    return application.exec();
}
