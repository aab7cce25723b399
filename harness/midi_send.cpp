// A MIDI source for the scenarios and the benchmarks: a PipeWire node "tw-midi-send" with one MIDI output port
// "midi_out", fed from standard input one line at a time; each line goes out in the next graph cycle:
//
//   HEX HEX ...                   these bytes as one event (any bytes: malformed streams too)
//   flood SECONDS RATE KIND       RATE events a second for SECONDS: note-on/off pairs on channel 3 (notes) or
//                                 16 (notes16), or random bytes (junk)
//
// For every line it prints "sent NSEC" (the event's time on the graph's clock, CLOCK_MONOTONIC) once it went out,
// and at the end of a flood "flood sent N". It stays until standard input closes and the last event went out.
//
//   twmidisend [--copies N]
//
// With --copies N (1..8) each line's event goes out again in each of the N - 1 cycles after its own: a cycle the
// graph skips (a machine too busy to hold the cycle) drops the MIDI a source sent in it, and a scenario that checks
// what one note does sends notes whose copies change nothing (a note-on of the note already sounding, a second
// note-off, the same controller value). Floods go out once.
// Its process callback runs on PipeWire's data thread, so that no cycle goes out without its events.
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Event {
    std::vector<uint8_t> bytes;
    bool report = true;
    int copies = 1;  // cycles it goes out in, its own first
};

struct Flood {
    uint64_t endNsec = 0;
    uint64_t nextNsec = 0;
    uint64_t stepNsec = 0;
    bool junk = false;
    long sent = 0;
    bool on = false;
    uint32_t seed = 1;
    int channel = 2;
};

pw_main_loop* loop = nullptr;
spa_source* stdinSource = nullptr;
pw_filter* filter = nullptr;
void* port = nullptr;
std::deque<Event> pending;
std::deque<Event> repeats;  // events going out again in this cycle, before what is pending
int copies = 1;
std::string input;
bool inputClosed = false;
Flood flood;
std::deque<std::string> floodRequests;
// The input's lines reach the process callback, on PipeWire's data thread, under this lock.
std::mutex lock;

void startFlood(const std::string& request, uint64_t now) {
    double seconds = 0, rate = 0;
    char kind[16] = "";
    if (std::sscanf(request.c_str(), "flood %lf %lf %15s", &seconds, &rate, kind) != 3 || rate <= 0) return;
    flood = Flood{};
    flood.endNsec = now + static_cast<uint64_t>(seconds * 1e9);
    flood.nextNsec = now;
    flood.stepNsec = static_cast<uint64_t>(1e9 / rate);
    flood.junk = std::strcmp(kind, "junk") == 0;
    flood.channel = std::strcmp(kind, "notes16") == 0 ? 15 : 2;
}

bool floodRunning() { return flood.endNsec != 0; }

void onLine(const std::string& line, uint64_t now) {
    if (line.rfind("flood", 0) == 0) {
        floodRequests.push_back(line);
        (void)now;
        return;
    }
    Event e;
    unsigned value;
    int used = 0;
    const char* p = line.c_str();
    while (std::sscanf(p, "%x%n", &value, &used) == 1) {
        e.bytes.push_back(static_cast<uint8_t>(value));
        p += used;
    }
    e.copies = copies;
    if (!e.bytes.empty()) pending.push_back(e);
}

void onInput(void*, int fd, uint32_t) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        std::lock_guard<std::mutex> guard(lock);
        inputClosed = true;
        pw_loop_update_io(pw_main_loop_get_loop(loop), stdinSource, 0);
        return;
    }
    input.append(buffer, static_cast<size_t>(n));
    std::lock_guard<std::mutex> guard(lock);
    for (size_t end; (end = input.find('\n')) != std::string::npos;) {
        onLine(input.substr(0, end), 0);
        input.erase(0, end + 1);
    }
}

int quit(spa_loop*, bool, uint32_t, const void*, size_t, void*) {
    pw_main_loop_quit(loop);
    return 0;
}

void addEvent(spa_pod_builder& b, uint32_t offset, const std::vector<uint8_t>& bytes) {
    spa_pod_builder_control(&b, offset, SPA_CONTROL_Midi);
    spa_pod_builder_bytes(&b, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void onProcess(void*, spa_io_position* position) {
    pw_buffer* buffer = pw_filter_dequeue_buffer(port);
    if (buffer == nullptr) return;
    spa_data& d = buffer->buffer->datas[0];
    if (d.data == nullptr) {
        pw_filter_queue_buffer(port, buffer);
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    const uint64_t now = position->clock.nsec;
    const uint64_t rate = position->clock.rate.denom != 0 ? position->clock.rate.denom : 48000;
    const uint64_t frames = position->clock.duration;
    const uint64_t end = now + frames * 1000000000ull / rate;
    spa_pod_builder b;
    spa_pod_frame f;
    spa_pod_builder_init(&b, d.data, d.maxsize);
    spa_pod_builder_push_sequence(&b, &f, 0);
    // Keep room for the sequence's end: stop adding when less than this is left.
    const uint32_t reserve = 64;
    std::deque<Event> next;
    for (std::deque<Event>* from : {&repeats, &pending}) {
        while (!from->empty() && b.state.offset + reserve + from->front().bytes.size() < d.maxsize) {
            Event e = from->front();
            from->pop_front();
            addEvent(b, 0, e.bytes);
            if (e.report) std::printf("sent %llu\n", static_cast<unsigned long long>(now));
            e.report = false;
            if (--e.copies > 0) next.push_back(e);
        }
    }
    for (Event& e : repeats) next.push_back(e);  // what did not fit goes out next time
    repeats.swap(next);
    if (!floodRunning() && !floodRequests.empty()) {
        startFlood(floodRequests.front(), now);
        floodRequests.pop_front();
    }
    while (floodRunning() && flood.nextNsec < end && b.state.offset + reserve < d.maxsize) {
        const uint64_t at = flood.nextNsec > now ? flood.nextNsec : now;
        const auto offset = static_cast<uint32_t>((at - now) * rate / 1000000000ull);
        std::vector<uint8_t> bytes;
        if (flood.junk) {
            for (int i = 0; i < 3; ++i) {
                flood.seed = flood.seed * 1664525u + 1013904223u;
                bytes.push_back(static_cast<uint8_t>(flood.seed >> 24));
            }
        } else {
            flood.on = !flood.on;
            bytes = {static_cast<uint8_t>((flood.on ? 0x90 : 0x80) | flood.channel), 60, 100};
        }
        addEvent(b, offset < frames ? offset : static_cast<uint32_t>(frames - 1), bytes);
        ++flood.sent;
        flood.nextNsec += flood.stepNsec;
        if (flood.nextNsec >= flood.endNsec) {
            std::printf("flood sent %ld\n", flood.sent);
            flood.endNsec = 0;
        }
    }
    spa_pod_builder_pop(&b, &f);
    d.chunk->offset = 0;
    d.chunk->size = b.state.offset;
    d.chunk->stride = 1;
    pw_filter_queue_buffer(port, buffer);
    std::fflush(stdout);
    if (inputClosed && pending.empty() && repeats.empty() && !floodRunning() && floodRequests.empty())
        pw_loop_invoke(pw_main_loop_get_loop(loop), quit, 0, nullptr, 0, false, nullptr);
}

const pw_filter_events events = [] {
    pw_filter_events e{};
    e.version = PW_VERSION_FILTER_EVENTS;
    e.process = onProcess;
    return e;
}();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--copies") == 0) {
        copies = std::atoi(argv[2]);
        if (copies < 1 || copies > 8) {
            std::fprintf(stderr, "tw-midi-send: --copies takes 1..8\n");
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: twmidisend [--copies N]\n");
        return 2;
    }
    pw_init(&argc, &argv);
    loop = pw_main_loop_new(nullptr);
    filter = pw_filter_new_simple(
        pw_main_loop_get_loop(loop), "tw-midi-send",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Midi", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_CLASS,
                          "Midi/Source", PW_KEY_NODE_NAME, "tw-midi-send", PW_KEY_NODE_LATENCY, "256/48000", nullptr),
        &events, nullptr);
    port = pw_filter_add_port(
        filter, PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
        pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME, "midi_out", nullptr), nullptr, 0);
    if (filter == nullptr || port == nullptr || pw_filter_connect(filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        std::fprintf(stderr, "tw-midi-send: no PipeWire filter\n");
        return 1;
    }
    stdinSource =
        pw_loop_add_io(pw_main_loop_get_loop(loop), STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP, false, onInput, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    pw_main_loop_run(loop);
    pw_filter_destroy(filter);
    pw_main_loop_destroy(loop);
    pw_deinit();
    return 0;
}
