// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// moc cannot parse the standard coroutine headers; the classes that hold a request need nothing of
// it for their meta-objects.
#ifndef Q_MOC_RUN

#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

namespace nimbral {

// One dialog that a flow waits for: the flow opens the request and awaits closed(); the view
// answers or dismisses it. One at a time: open() refuses while a request is open, so a second
// asker gets no answer at once. Destroying the request dismisses it, so a waiting flow never
// hangs.
//
// The waiting flow resumes inside the call that closed the request (a queued resumption would be
// lost if the request's owner went first); the owner's onClosed runs before that, after the
// request is closed, so that views see the dialog closed before the flow goes on.
template <typename Result>
class DialogRequest {
public:
    explicit DialogRequest(std::function<void()> onClosed = {}) : _onClosed(std::move(onClosed)) {}
    ~DialogRequest() { dismiss(); }
    DialogRequest(const DialogRequest&) = delete;
    DialogRequest& operator=(const DialogRequest&) = delete;

    bool isOpen() const { return _open; }

    // False when a request is open already.
    bool open() {
        if (_open) {
            return false;
        }
        _open = true;
        _result.reset();
        return true;
    }

    // Completes when the open request is answered (with the answer) or dismissed (no value).
    auto closed() { return Closed{*this}; }

    void answer(Result result) { close(std::move(result)); }
    void dismiss() { close(std::nullopt); }

private:
    struct Closed {
        DialogRequest& request;
        bool await_ready() const noexcept { return !request._open; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { request._waiter = waiter; }
        std::optional<Result> await_resume() {
            return std::exchange(request._result, std::nullopt);
        }
    };

    void close(std::optional<Result> result) {
        if (!_open) {
            return;
        }
        _open = false;
        _result = std::move(result);
        if (_onClosed) {
            _onClosed();
        }
        if (std::coroutine_handle<> waiter = std::exchange(_waiter, nullptr)) {
            waiter.resume();
        }
    }

    std::function<void()> _onClosed;
    bool _open = false;
    std::coroutine_handle<> _waiter;
    std::optional<Result> _result;
};

}  // namespace nimbral

#endif  // Q_MOC_RUN
