// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/storage/PlatformSecureKeyValueStore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace nimbral {

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// Every QtKeychain job of the process runs on one private thread that lives as long as the
// application. QtKeychain queues its jobs in a process-wide executor that belongs to the thread
// that started the first job and needs that thread's event loop to start the next one; on Linux,
// libsecret delivers its replies through the GLib main context of the thread that made the call.
// A thread of our own satisfies both whichever thread calls the store, and a caller needs no
// event loop of its own.
class KeychainThread {
public:
    static JobOutcome run(const std::function<QKeychain::Job*()>& makeJob,
                          std::chrono::milliseconds answerLimit) {
        QObject* context = instance().contextObject();
        if (context == nullptr) {
            return {QKeychain::OtherError, QStringLiteral("the application is shutting down"), {}};
        }
        auto result = std::make_shared<std::promise<JobOutcome>>();
        std::future<JobOutcome> outcome = result->get_future();
        const bool posted = QMetaObject::invokeMethod(
            context, [makeJob, result] { start(makeJob, result); }, Qt::QueuedConnection);
        if (!posted) {
            return {
                QKeychain::OtherError, QStringLiteral("the keychain thread is not running"), {}};
        }
        // A Secret Service prompt that nobody answers would otherwise hold the caller (the one
        // vault worker) forever; the job itself is left to finish or fail on its own.
        if (outcome.wait_for(answerLimit) != std::future_status::ready) {
            return {QKeychain::OtherError,
                    QStringLiteral("the secure storage did not answer in time"),
                    {}};
        }
        try {
            return outcome.get();
        } catch (const std::future_error&) {
            // The thread stopped before the job ran.
            return {QKeychain::OtherError, QStringLiteral("the keychain thread stopped"), {}};
        }
    }

private:
    static KeychainThread& instance() {
        static KeychainThread thread;
        return thread;
    }

    static void start(const std::function<QKeychain::Job*()>& makeJob,
                      const std::shared_ptr<std::promise<JobOutcome>>& result) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
        // libsecret's replies would never be dispatched: fail instead of waiting forever.
        const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher == nullptr || !dispatcher->inherits("QEventDispatcherGlib")) {
            result->set_value({QKeychain::NoBackendAvailable,
                               QStringLiteral("Qt runs without its GLib event loop (QT_NO_GLIB), "
                                              "which the Secret Service client needs"),
                               {}});
            return;
        }
#endif
        QKeychain::Job* job = makeJob();
        job->setAutoDelete(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [result](QKeychain::Job* done) {
            JobOutcome outcome{done->error(), done->errorString(), {}};
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                outcome.text = read->textData();
            }
            done->deleteLater();
            result->set_value(std::move(outcome));
        });
        job->start();
    }

    QObject* contextObject() {
        std::lock_guard lock(_mutex);
        if (_thread == nullptr && !_stopped) {
            _thread = new QThread;
            _thread->setObjectName(QStringLiteral("nimbral-keychain"));
            _context = new QObject;
            _context->moveToThread(_thread);
            _thread->start();
            // Stop before the application object goes away; a thread still running at exit
            // would abort the process.
            qAddPostRoutine(&KeychainThread::stopAtExit);
        }
        return _context;
    }

    static void stopAtExit() {
        instance().stop();
    }

    void stop() {
        std::lock_guard lock(_mutex);
        _stopped = true;
        if (_thread == nullptr) {
            return;
        }
        _thread->quit();
        _thread->wait();
        delete _context;
        delete _thread;
        _context = nullptr;
        _thread = nullptr;
    }

    std::mutex _mutex;
    QThread* _thread = nullptr;
    QObject* _context = nullptr;
    bool _stopped = false;
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

[[noreturn]] void fail(const char* action, const QString& key, const JobOutcome& outcome) {
    std::string message = std::string("could not ") + action + " \"" + utf8(key) + "\"";
    if (outcome.error == QKeychain::NoBackendAvailable) {
        message += " (no secure storage service is available)";
    }
    if (!outcome.errorText.isEmpty()) {
        message += ": " + utf8(outcome.errorText);
    }
    throw SecureStorageException(message);
}

}  // namespace

PlatformSecureKeyValueStore::PlatformSecureKeyValueStore()
    : _service(QString::fromLatin1(serviceName)) {}

PlatformSecureKeyValueStore::PlatformSecureKeyValueStore(QString service,
                                                         std::chrono::milliseconds answerLimit)
    : _service(std::move(service)), _answerLimit(answerLimit) {}

std::optional<QString> PlatformSecureKeyValueStore::read(const QString& key) {
    // Captured by value: a job may start after a call that gave up has returned.
    const JobOutcome outcome = KeychainThread::run(
        [service = _service, key] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return job;
        },
        _answerLimit);
    switch (outcome.error) {
        case QKeychain::NoError:
            return outcome.text;
        case QKeychain::EntryNotFound:
            return std::nullopt;
        default:
            fail("read", key, outcome);
    }
}

void PlatformSecureKeyValueStore::write(const QString& key, const QString& value) {
    const JobOutcome outcome = KeychainThread::run(
        [service = _service, key, value] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setTextData(value);
            return job;
        },
        _answerLimit);
    if (outcome.error != QKeychain::NoError) {
        fail("write", key, outcome);
    }
}

void PlatformSecureKeyValueStore::remove(const QString& key) {
    const JobOutcome outcome = KeychainThread::run(
        [service = _service, key] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return job;
        },
        _answerLimit);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        fail("delete", key, outcome);
    }
}

bool PlatformSecureKeyValueStore::containsKey(const QString& key) {
    // QtKeychain has no existence query; values are small enough to read whole.
    return read(key).has_value();
}

}  // namespace nimbral
