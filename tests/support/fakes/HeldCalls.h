// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

namespace nimbral::test {

// Lets every call a fake holds finish, so that no coroutine is left waiting when a test ends:
// stops holding, then releases until none waits (each release resumes the callers through the
// event loop).
void releaseHeldCalls(bool& hold, const int& waiting, const std::function<void()>& release);

}  // namespace nimbral::test
