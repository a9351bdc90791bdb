// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/GuardedRef.h"
#include "app/settings/SettingsWorkspace.h"
#include "core/import/CsvImport.h"
#include "core/import/ImportedEntries.h"

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

namespace nimbral {

class FilePlatform;

// The settings dialog's "Импорт из другого менеджера": a file picked through the file platform,
// its format told by its content (a KDBX signature, a JSON object, else a CSV by its header);
// a KDBX database asks for its password and an optional key file, a CSV of no known header for
// the role of each column. Reading and turning the items into entries runs off the UI thread;
// then a summary (entries, what is skipped and why, files too large to attach) waits for the
// user's confirmation. Nothing is stored before it; the import is one save of the open vault,
// which the snack's "Отменить" takes out again as a whole.
class ManagerImportPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")
    Q_PROPERTY(Step step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString formatText READ formatText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString keyFileName READ keyFileName NOTIFY changed)
    // The CSV's header cells, the role names to choose from, and the chosen role per column.
    Q_PROPERTY(QStringList columns READ columns NOTIFY changed)
    Q_PROPERTY(QStringList roleNames READ roleNames CONSTANT)
    Q_PROPERTY(QVariantList columnRoles READ columnRoles NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QStringList skippedLines READ skippedLines NOTIFY changed)
    Q_PROPERTY(QStringList oversizedLines READ oversizedLines NOTIFY changed)
    // The summary's lines below its text: the skipped items, then the files too large.
    Q_PROPERTY(QStringList summaryLines READ summaryLines NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    enum class Step { Idle, Reading, KdbxKey, Mapping, Summary, Storing };
    Q_ENUM(Step)

    // Larger files are refused before they are read.
    static constexpr qint64 maxFileBytes = qint64{256} << 20;
    static constexpr qint64 maxKeyFileBytes = qint64{1} << 20;

    ManagerImportPane(GuardedRef<SettingsWorkspace> workspace, FilePlatform& files,
                      QObject* parent = nullptr);

    Step step() const { return _step; }
    bool busy() const { return _step == Step::Reading || _step == Step::Storing; }
    const QString& fileName() const { return _fileName; }
    const QString& formatText() const { return _formatText; }
    const QString& errorText() const { return _errorText; }
    const QString& keyFileName() const { return _keyFileName; }
    const QStringList& columns() const { return _columns; }
    static QStringList roleNames();
    QVariantList columnRoles() const;
    QString summaryText() const;
    QStringList skippedLines() const;
    QStringList oversizedLines() const;
    QStringList summaryLines() const { return skippedLines() + oversizedLines(); }
    bool canConfirm() const { return _step == Step::Summary && !_pending.entries.isEmpty(); }

    // "Выбрать файл…": picks a file and reads it (ignored while busy).
    Q_INVOKABLE void chooseFile();
    // The KDBX step: its key file (picked, or none again) and "Открыть" with the password.
    Q_INVOKABLE void chooseKeyFile();
    Q_INVOKABLE void clearKeyFile();
    Q_INVOKABLE void openKdbx(const QString& password);
    // The mapping step: a column's role (an index into roleNames), then "Продолжить".
    Q_INVOKABLE void setColumnRole(int column, int role);
    Q_INVOKABLE void applyMapping();
    // The summary: "Импортировать" stores the entries; "Отмена" at any step forgets the file.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

    // The flows, for tests that wait for their end.
    QCoro::Task<> _chooseFile();
    QCoro::Task<> _chooseKeyFile();
    QCoro::Task<> _convert(std::function<import::ImportResult()> read);
    QCoro::Task<> _confirm();
    // Awaits a step of the import under way: nothing when it threw (`failed` runs in the handler,
    // unless the pane is gone or a newer import began) or when the pane or the import is gone by
    // the time it ends.
    template <typename T>
    QCoro::Task<std::optional<T>> _current(QCoro::Task<T> task, std::function<void()> failed);

Q_SIGNALS:
    void changed();

private:
    void setStep(Step step);
    void fail(const QString& text, Step back);
    void reset();

    GuardedRef<SettingsWorkspace> _workspace;
    FilePlatform& _files;
    Step _step = Step::Idle;
    QString _fileName;
    QString _formatText;
    QString _errorText;
    QByteArray _bytes;
    QString _keyFileName;
    std::optional<QByteArray> _keyFile;
    QStringList _columns;
    QList<import::ColumnMapping> _mapping;
    import::ImportedEntries _pending;
    // A flow that started before a cancel finds a newer generation and ends without a trace.
    int _generation = 0;
};

}  // namespace nimbral
