#pragma once

#include "app/access/QmlAccessDialogs.h"
#include "app/access/VaultSessionGate.h"
#include "app/access/WorkerVaultAccessBackend.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nimbral {

class AppServices;
class VaultWorker;

// The app frame: holds the services for the rest of the run and the session gate, its only
// content. The gate starts loading its state as soon as the frame exists.
class QuillboxApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the bootstrap")
    Q_PROPERTY(nimbral::VaultSessionGate* gate READ gate CONSTANT)
    Q_PROPERTY(nimbral::QmlAccessDialogs* accessDialogs READ accessDialogs CONSTANT)

public:
    QuillboxApp(AppServices& services, VaultWorker& worker, QObject* parent = nullptr);
    ~QuillboxApp() override;

    VaultSessionGate* gate() { return &_gate; }
    QmlAccessDialogs* accessDialogs() { return &_accessDialogs; }

private:
    AppServices& _services;
    WorkerVaultAccessBackend _backend;
    QmlAccessDialogs _accessDialogs;
    VaultSessionGate _gate;
};

}  // namespace nimbral
