#include "app/settings/ImportBackupPrompt.h"

#include <utility>

namespace nimbral {

ImportBackupPrompt::ImportBackupPrompt(QObject* parent) : QObject(parent) {}

ImportBackupPrompt::~ImportBackupPrompt() {
    // A flow still waiting resumes without a text rather than hang.
    dismiss();
}

QCoro::Task<std::optional<QString>> ImportBackupPrompt::ask() {
    if (_open) {
        co_return std::nullopt;
    }
    _open = true;
    _result.reset();
    Q_EMIT openChanged();
    Q_EMIT requested();
    co_return co_await Closed{*this};
}

bool ImportBackupPrompt::submit(const QString& text) {
    if (!_open) {
        return false;
    }
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    close(std::move(trimmed));
    return true;
}

void ImportBackupPrompt::dismiss() {
    close(std::nullopt);
}

void ImportBackupPrompt::close(std::optional<QString> result) {
    if (!_open) {
        return;
    }
    _open = false;
    _result = std::move(result);
    Q_EMIT openChanged();
    if (std::coroutine_handle<> waiter = std::exchange(_waiter, nullptr)) {
        waiter.resume();
    }
}

}  // namespace nimbral
