#include "shell/frame_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "program/app.h"
#include "program/clock.h"
#include "shell/allegro_thread.h"
#include "voices/sound.h"

// While the main thread reads the window's input, the wait watches Allegro's X connection and hands input to
// Allegro as it comes. While a held slot is moved by raw motion, it also watches the motion's connection and
// hands each report to the voice bank as it comes, so that the sound follows the hand within the frame. With
// neither, it sleeps through.
void waitForFrame(std::int64_t due) {
    if (due <= monotonicNs()) {
        serveAllegroInput();  // a late frame does not wait: its input is read with one round trip
        return;
    }
    GSound* bank = theApp != nullptr ? theApp->sound : nullptr;
    bool input = true;
    // Events already read from a connection would not make it readable: both are looked at first, then each
    // when it has become readable.
    bool first = true;
    bool inputCame = true;
    bool motionCame = true;
    for (;;) {
        const int inputFd = input ? allegroInputFd() : -1;
        const int motionFd = bank != nullptr ? bank->motionWatchFd() : -1;
        if (inputFd < 0 && motionFd < 0) {
            const timespec until = timespecOfNs(due);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
            return;
        }
        if (inputFd >= 0 && inputCame) {
            if (first)
                prepareAllegroInputWait();
            else
                serveAllegroInput();
        }
        if (motionFd >= 0 && motionCame) bank->applyArrivedMotion();
        const std::int64_t left = due - monotonicNs();
        if (left <= 0) return;
        pollfd watch[2];
        int n = 0;
        if (inputFd >= 0) watch[n++] = {inputFd, POLLIN, 0};
        if (motionFd >= 0) watch[n++] = {motionFd, POLLIN, 0};
        const std::int64_t span =
            inputFd >= 0 && left > kAllegroTickNs && allegroInputWantsTicks() ? kAllegroTickNs : left;
        const timespec timeout = timespecOfNs(span);
        const int ready = ppoll(watch, n, &timeout, nullptr);
        if (ready == 0 && span == left) return;  // timed out: the frame is due
        inputCame = ready == 0;                  // Allegro's input tick
        motionCame = first = false;
        if (ready < 0) continue;  // a signal
        for (int i = 0; i < n; ++i) {
            const bool isInput = watch[i].fd == inputFd;
            if ((watch[i].revents & POLLIN) != 0) (isInput ? inputCame : motionCame) = true;
            // A failed connection is not watched again in this wait: it would wake it at once, again and again.
            if ((watch[i].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) continue;
            if (isInput)
                input = false;
            else
                bank = nullptr;
        }
    }
}
