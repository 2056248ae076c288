/*
 * Keeps the device idiom and screen size in process-wide state behind one mutex, so set and the
 * getters may run on different threads.
 */
#include "platform/ui/Device.h"

#include <atomic>
#include <mutex>

namespace ui {

namespace {

std::mutex gMutex;
// Tablet at 1024 by 768 until set is called.
Idiom gIdiom = Idiom::Tablet;
QSize gScreen(1024, 768);

}  // namespace

Idiom Device::idiom() {
    std::lock_guard lock(gMutex);
    return gIdiom;
}

QSize Device::screenSize() {
    std::lock_guard lock(gMutex);
    return gScreen;
}

void Device::set(Idiom idiom, const QSize& screenSize) {
    std::lock_guard lock(gMutex);
    gIdiom = idiom;
    gScreen = screenSize;
}

}  // namespace ui
