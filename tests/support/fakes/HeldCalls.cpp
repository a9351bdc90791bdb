#include "support/fakes/HeldCalls.h"

#include <QCoreApplication>

namespace nimbral::test {

void releaseHeldCalls(bool& hold, const int& waiting, const std::function<void()>& release) {
    hold = false;
    while (waiting > 0) {
        release();
        QCoreApplication::processEvents();
    }
}

}  // namespace nimbral::test
