// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

namespace nimbral {

// A file could not be read or written. A failed write leaves the previous content in place.
class FileAccessException : public std::runtime_error {
public:
    explicit FileAccessException(const std::string& message) : std::runtime_error(message) {}
};

// Replaces a file's whole content so that a crash at any moment leaves either the old or the
// new content, never a mix or a truncated file: the data goes to a temporary file in the same
// folder, which is flushed to disk and renamed over the target; then the folder is flushed so
// that the rename itself survives a power loss. Missing parent folders are created (owner-only).
class AtomicFileWriter {
public:
    enum class Step {
        createFolder,
        createTemporary,
        write,
        flushFile,
        closeFile,
        rename,
        flushFolder
    };

    // Called before each step; a test throws from it, or ends the process, to stand for a
    // failure or a crash at that step.
    using StepHook = std::function<void(Step)>;

    static void write(const QString& path, QByteArrayView data, const StepHook& hook = {});

    // Hands each piece of the content to the file, in order.
    using Writer = std::function<void(QByteArrayView)>;
    // The same for content made a piece at a time (a large vault file): produce is called once,
    // at the write step, and gives every piece to the writer it is handed. When produce throws,
    // the old content stays and the exception goes on.
    static void write(const QString& path, const std::function<void(const Writer&)>& produce,
                      const StepHook& hook = {});
};

}  // namespace nimbral
