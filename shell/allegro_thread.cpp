#include "shell/allegro_thread.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <pthread.h>
#include <signal.h>
#include <xalleg.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "program/clock.h"

namespace {

constexpr int kMaxFunctions = 16;

bool takenOver = false;

// The program's manager. Its functions are called with the lock held, as Allegro's are; disabling "interrupts"
// makes the thread wait before its next round.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
pthread_t thread;
bool running = false;
int disabled = 0;
int functionCount = 0;
bg_func functions[kMaxFunctions] = {};

void* serve(void*) {
    // Allegro's own thread takes no signals; neither does this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::int64_t due = monotonicNs();
    pthread_mutex_lock(&lock);
    while (running) {
        if (functionCount == 0) {
            // Nothing to call: sleep until something registers.
            pthread_cond_wait(&changed, &lock);
            due = monotonicNs();
            continue;
        }
        pthread_mutex_unlock(&lock);
        due += kAllegroTickNs;
        const std::int64_t now = monotonicNs();
        if (due < now - kAllegroTickNs) due = now;  // after a long stall: no burst of calls to catch up
        const timespec until = timespecOfNs(due);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
        pthread_mutex_lock(&lock);
        while (running && disabled > 0) pthread_cond_wait(&changed, &lock);
        if (!running) break;
        for (int i = 0; i < functionCount; ++i) functions[i](1);
    }
    pthread_mutex_unlock(&lock);
    return nullptr;
}

int managerInit() {
    pthread_mutex_lock(&lock);
    running = true;
    pthread_mutex_unlock(&lock);
    if (pthread_create(&thread, nullptr, serve, nullptr) != 0) {
        running = false;
        return -1;
    }
    return 0;
}

void managerExit() {
    pthread_mutex_lock(&lock);
    const bool wasRunning = running;
    running = false;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
    if (wasRunning) pthread_join(thread, nullptr);
}

int managerRegister(bg_func f) {
    pthread_mutex_lock(&lock);
    int r = -1;
    if (functionCount < kMaxFunctions) {
        functions[functionCount++] = f;
        pthread_cond_broadcast(&changed);
        r = 0;
    }
    pthread_mutex_unlock(&lock);
    return r;
}

int managerUnregister(bg_func f) {
    pthread_mutex_lock(&lock);
    int r = -1;
    for (int i = 0; i < functionCount; ++i) {
        if (functions[i] != f) continue;
        for (int j = i + 1; j < functionCount; ++j) functions[j - 1] = functions[j];
        --functionCount;
        r = 0;
        break;
    }
    pthread_mutex_unlock(&lock);
    return r;
}

void managerEnable() {
    pthread_mutex_lock(&lock);
    if (disabled > 0 && --disabled == 0) pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

void managerDisable() {
    pthread_mutex_lock(&lock);
    ++disabled;
    pthread_mutex_unlock(&lock);
}

int managerDisabled() {
    pthread_mutex_lock(&lock);
    const int n = disabled;
    pthread_mutex_unlock(&lock);
    return n;
}

bg_manager programManager = {
    1, managerInit, managerExit, managerRegister, managerUnregister, managerEnable, managerDisable, managerDisabled};

}  // namespace

bool takeOverAllegroThread() {
    if (takenOver) return true;
    if (system_driver == nullptr || system_driver->id != SYSTEM_XWINDOWS || _xwin.display == nullptr) return false;
    if (_unix_bg_man != &_bg_man_pthreads) return false;
    if (programManager.init() != 0) return false;
    // Allegro's thread goes on waiting for "interrupts" to be enabled again, which never happens: it sleeps
    // without waking, and the window-input function registered with it is called from the frame's wait instead.
    _bg_man_pthreads.disable_interrupts();
    _unix_bg_man = &programManager;
    takenOver = true;
    return true;
}

int allegroInputFd() {
    if (!takenOver) return -1;
    XLOCK();
    const int fd = _xwin.display != nullptr ? ConnectionNumber(_xwin.display) : -1;
    XUNLOCK();
    return fd;
}

void serveAllegroInput() {
    if (takenOver) _xwin_handle_input();
}

bool allegroInputWantsTicks() {
    if (!takenOver) return false;
    XLOCK();
    const bool warped = _xwin.display != nullptr && _xwin.mouse_warped != 0;
    XUNLOCK();
    return warped;
}

void prepareAllegroInputWait() {
    if (!takenOver) return;
    bool queued = false;
    XLOCK();
    if (_xwin.display != nullptr) {
        XFlush(_xwin.display);
        queued = XEventsQueued(_xwin.display, QueuedAlready) > 0;
    }
    XUNLOCK();
    if (queued) _xwin_handle_input();
}
