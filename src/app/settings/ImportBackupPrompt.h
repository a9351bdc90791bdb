#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <coroutine>
#include <optional>

namespace nimbral {

// The import dialog as the QML layer shows it. ask() emits requested; ImportBackupDialog opens on
// it, calls submit with the field's text and closes when that succeeds, or calls dismiss. The
// dialog's rule lives here: a text of only white space is no answer, and the dialog stays open.
// Outlives the settings dialogs (the workspace host holds it), so that a flow still waiting when
// its settings dialog goes resumes safely and finds its pane gone.
class ImportBackupPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the workspace host")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)

public:
    explicit ImportBackupPrompt(QObject* parent = nullptr);
    ~ImportBackupPrompt() override;

    // Completes when the dialog closes: with the text trimmed of surrounding white space, or with
    // no value when it was cancelled. A second request while one is open gets no value at once.
    QCoro::Task<std::optional<QString>> ask();

    bool isOpen() const { return _open; }

    // "Импортировать": true when the trimmed text is not empty (the dialog closes with it).
    Q_INVOKABLE bool submit(const QString& text);
    // "Отмена" and any other way of closing.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void requested();
    void openChanged();

private:
    // Resumes the waiting flow inside the call that closed the dialog.
    struct Closed {
        ImportBackupPrompt& prompt;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { prompt._waiter = waiter; }
        std::optional<QString> await_resume() { return std::move(prompt._result); }
    };

    void close(std::optional<QString> result);

    bool _open = false;
    std::coroutine_handle<> _waiter;
    std::optional<QString> _result;
};

}  // namespace nimbral
