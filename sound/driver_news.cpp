#include "sound/driver_news.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr unsigned kSlots = 8;
constexpr int kLineBytes = 256;

char lines[kSlots][kLineBytes];
std::atomic<unsigned> posted{0};   // lines written; the poster's, read by the printer
std::atomic<unsigned> printed{0};  // lines printed; the printer's, read by the poster

}  // namespace

void postDriverNews(const char* format, ...) {
    const unsigned next = posted.load(std::memory_order_relaxed);
    if (next - printed.load(std::memory_order_acquire) >= kSlots) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(lines[next % kSlots], kLineBytes, format, args);
    va_end(args);
    posted.store(next + 1, std::memory_order_release);
}

void printDriverNews() {
    unsigned done = printed.load(std::memory_order_relaxed);
    const unsigned end = posted.load(std::memory_order_acquire);
    if (done == end) return;
    for (; done != end; ++done) std::printf("%s\n", lines[done % kSlots]);
    std::fflush(stdout);
    printed.store(done, std::memory_order_release);
}
