#include "sound/pipewire_driver.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program/clock.h"
#include "sound/alsa_midi.h"
#include "sound/cycle_rule.h"
#include "sound/driver_news.h"
#include "sound/midi_input.h"
#include "sound/mixer_voices.h"
#include "sound/premix_clients.h"
#include "sound/retry_backoff.h"
#include "sound/silence_gate.h"
#include "sound/take_recorder.h"

namespace {

constexpr int kDriverId = AL_ID('T', 'W', 'P', 'W');
// PipeWire's usual graph rate: mixing at it spares the stream a resampler (and the latency of one).
constexpr int kRate = 48000;
// Allegro's mixer makes a fixed number of frames per call; a cycle of the graph is made of such pieces, and what
// the last piece makes beyond the cycle is carried into the next one. 64 divides every power-of-two quantum from
// 64 up, so at the graph's own rate nothing is carried, and a piece is 1.3 ms when something is.
constexpr int kPieceFrames = 64;
// The cycle asked of the graph, in frames at kRate (allegro.cfg's [sound] pipewire_latency may ask for another).
// 256 (5.3 ms): 128 was heard 8 ms sooner but missed cycles four times as often, and wakes the graph twice as
// often (the figures are in the README).
constexpr int kLatencyFrames = 256;
// After a burst of missed cycles the stream asks for a cycle twice as long, up to this (21.3 ms), the cycle at
// which an idle 2-core machine misses none.
constexpr int kMaxCycleFrames = 1024;
// A burst: two missed cycles within 20 s, which the idle machine's rate shows within its first 20 s, where one
// miss alone (a moment of load) moves nothing.
constexpr int kBurstMisses = 2;
constexpr int kBurstWindowMs = 20000;
constexpr int kStride = 4;  // 16-bit stereo
// A silent stream keeps being fed for this many cycles before it is made inactive, so that what the graph holds
// plays out: the end of a fade, the last piece before the volume reached 0.
constexpr int kTailCycles = 3;
// Reconnection after the daemon went away: soon, then doubling up to a second, so the sound is back within about
// a second of the daemon's return.
constexpr int kRetryFirstMs = 100;
constexpr int kRetryMaxMs = 1000;
constexpr int kStartTimeoutMs = 2000;  // connect to streaming, at init

const char kName[] = "tonewanderer PipeWire";

struct PipeWire {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_source* gateEvent = nullptr;
    spa_source* retryTimer = nullptr;
    spa_source* longerCycleEvent = nullptr;
    RetryBackoff backoff{kRetryFirstMs, kRetryMaxMs};
    int latencyFrames = kLatencyFrames;
    bool gateEnabled = true;
    // The loop thread's.
    bool lost = false;     // the daemon or the stream went away; the retry timer is running
    bool closing = false;  // exit: no reconnection
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    char failure[256] = "";
    // The data thread's.
    short* piece = nullptr;  // one mixed piece, kPieceFrames 16-bit stereo frames
    int carried = 0;         // frames of `piece` not yet handed to the graph, at its end
    SilenceGate gate{kTailCycles};
    uint64_t expectedPosition = 0;  // where the graph's clock should be at the next cycle, 0: unknown
    CycleRule cycleRule{kLatencyFrames, kMaxCycleFrames, kBurstMisses, kBurstWindowMs};
    // Shared.
    std::atomic<spa_io_position*> position{nullptr};  // the graph's clock, handed over by the loop thread
    std::atomic<bool> inactive{false};                // the stream was made inactive by the gate
    std::atomic<bool> gateClosed{false};              // the data thread's gate is closed and wants the stream inactive
    std::atomic<bool> restart{true};                  // the next cycle starts a fresh run (no missed cycle before it)
    std::atomic<unsigned> cycles{0};
    std::atomic<int> askedFrames{kLatencyFrames};  // the cycle to ask the graph for, grown by the data thread
    std::atomic<int> lastFrames{0};                // frames of the last cycle
    std::atomic<int> maxFrames{0};
    bool pwInitialised = false;         // pw_init was called and pw_deinit is still due
    bool raised = false;                // the data thread's: it has asked for its priority
    std::atomic<bool> realtime{false};  // the data thread's scheduling, set before its first cycle is counted
};

PipeWire pw;
char description[256] = "";
thread_local bool onDataThread = false;  // set on the data thread, whose own voice calls never need a wake-up

// --- the silence gate's view of the voices ----------------------------------------------------------------------

// Makes an inactive stream active again when a voice can be heard (loop lock held).
void activateIfAudible() {
    if (pw.stream == nullptr || pw.lost || !pw.inactive.load() || !voicesAudible()) return;
    pw.inactive.store(false);
    pw.gateClosed.store(false);
    pw.restart.store(true);
    pw_stream_set_active(pw.stream, true);
}

// After a voice call changed a level: an inactive stream is made active at once, on this (the main) thread, as
// soon as a voice can be heard; handing that to the loop thread would add a wake-up of a thread of ordinary
// priority, which a busy machine delayed by over 100 ms. Either the loop thread sees the new level when it makes
// the stream inactive, or this sees the stream inactive (sound/mixer_voices.h).
void voiceChanged() {
    if (onDataThread || !pw.inactive.load() || pw.loop == nullptr || !voicesAudible()) return;
    pw_thread_loop_lock(pw.loop);
    activateIfAudible();
    pw_thread_loop_unlock(pw.loop);
}

// --- the data thread --------------------------------------------------------------------------------------------

// Fills `frames` frames at `out` from whole pieces of Allegro's mix, carrying what the last piece makes beyond.
// MIDI due before a piece's end is played just before it is mixed; `cycleNsec` is when the cycle starts.
void mixInto(short* out, int frames, uint64_t cycleNsec) {
    const int cycleFrames = frames;
    while (frames > 0) {
        if (pw.carried == 0) {
            const uint64_t pieceOffset = static_cast<uint64_t>(cycleFrames - frames) * SPA_NSEC_PER_SEC / kRate;
            applyMidiBeforePiece(cycleNsec + pieceOffset, kPieceFrames, kRate);
            runPreMixClients(kPieceFrames, kRate);
            tuneVoiceSteps(kPieceFrames, kRate);
            _mix_some_samples(reinterpret_cast<uintptr_t>(pw.piece), 0, TRUE);
            pw.carried = kPieceFrames;
        }
        const int n = std::min(frames, pw.carried);
        std::memcpy(out, pw.piece + (kPieceFrames - pw.carried) * 2, static_cast<size_t>(n) * kStride);
        pw.carried -= n;
        out += n * 2;
        frames -= n;
    }
}

// The cycle rule asked for a longer cycle: the loop thread asks the graph for it.
void askLongerCycle() {
    pw.askedFrames.store(pw.cycleRule.frames());
    pw_loop_signal_event(pw_thread_loop_get_loop(pw.loop), pw.longerCycleEvent);
}

void programMissed() {
    if (pw.cycleRule.programMissed(monotonicMs())) askLongerCycle();
}

// A cycle whose clock position is past where the last one ended means the graph played cycles without asking the
// stream: the graph skipped them.
void countSkippedCycles() {
    const spa_io_position* position = pw.position.load();
    if (position == nullptr) return;
    if (pw.restart.exchange(false)) pw.expectedPosition = 0;
    const uint64_t now = position->clock.position;
    const unsigned skipped = skippedCycles(pw.expectedPosition, now, position->clock.duration);
    if (pw.cycleRule.graphSkipped(skipped, monotonicMs())) askLongerCycle();
    pw.expectedPosition = now + position->clock.duration;
}

// A buffer handed back after the time the graph's next cycle was due reached the graph too late for its cycle.
void countLateCycle() {
    const spa_io_position* position = pw.position.load();
    if (position == nullptr || position->clock.next_nsec <= position->clock.nsec) return;
    if (monotonicNs() > static_cast<long long>(position->clock.next_nsec)) programMissed();
}

// On the data thread, at its first cycle: the thread that runs the mix is real-time where PipeWire's module made
// it so, or where the system lets this process ask itself (the rule of the ALSA driver's thread); ordinary
// priority otherwise.
bool raiseOwnPriority() {
    const pthread_t id = pthread_self();
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(id, &policy, &param) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR)) return true;
    param.sched_priority = soundThreadRealtimePriority();
    return pthread_setschedparam(id, SCHED_FIFO, &param) == 0;
}

void onProcess(void*) {
    if (!pw.raised) {
        pw.raised = true;
        pw.realtime.store(raiseOwnPriority());
    }
    onDataThread = true;
    pw_buffer* buffer = pw_stream_dequeue_buffer(pw.stream);
    if (buffer == nullptr) {
        programMissed();  // every buffer is still with the graph: this cycle goes unfilled
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr) {
        pw_stream_queue_buffer(pw.stream, buffer);
        return;
    }
    countSkippedCycles();
    const int capacity = static_cast<int>(data.maxsize / kStride);
    // What this cycle plays; a server too old to say gets a quantum's worth of the stream's own latency.
    int frames = buffer->requested != 0 ? static_cast<int>(std::min<uint64_t>(buffer->requested, capacity))
                                        : std::min(capacity, pw.cycleRule.frames());
    auto* out = static_cast<short*>(data.data);
    const bool open = pw.gate.feed(!pw.gateEnabled || voicesAudible());
    if (open) {
        if (pw.gateClosed.load()) pw.gateClosed.store(false);
        const spa_io_position* position = pw.position.load();
        beginMixCycle();
        applyVoiceReleases();
        mixInto(out, frames, position != nullptr ? position->clock.nsec : 0);
        endMixCycle();
    } else {
        std::memset(out, 0, static_cast<size_t>(frames) * kStride);
        pw.carried = 0;  // a piece mixed before the silence is stale by the time sound comes back
        if (!pw.gateClosed.load()) {
            pw.gateClosed.store(true);
            pw_loop_signal_event(pw_thread_loop_get_loop(pw.loop), pw.gateEvent);
        }
    }
    takeMixed(out, frames);
    data.chunk->offset = 0;
    data.chunk->stride = kStride;
    data.chunk->size = static_cast<uint32_t>(frames * kStride);
    pw_stream_queue_buffer(pw.stream, buffer);
    if (open) countLateCycle();
    pw.lastFrames.store(frames);
    if (frames > pw.maxFrames.load()) pw.maxFrames.store(frames);
    pw.cycles.fetch_add(1);
}

// --- the loop thread --------------------------------------------------------------------------------------------

// The data thread's gate closed: the stream is made inactive, unless a voice became audible meanwhile.
void onGateEvent(void*, uint64_t) {
    if (pw.stream == nullptr || pw.lost || pw.inactive.load() || !pw.gateClosed.load()) return;
    pw.inactive.store(true);
    if (voicesAudible()) {
        pw.inactive.store(false);
        pw.gateClosed.store(false);
        return;
    }
    pw_stream_set_active(pw.stream, false);
}

// The data thread's cycle rule grew the cycle: the stream asks the graph for it, and says so once.
void onLongerCycle(void*, uint64_t) {
    if (pw.stream == nullptr) return;
    const int frames = pw.askedFrames.load();
    char latency[32];
    std::snprintf(latency, sizeof latency, "%d/%d", frames, kRate);
    const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency)};
    const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
    pw_stream_update_properties(pw.stream, &dict);
    postDriverNews("sound: PipeWire cycle grown to %d frames (%.1f ms) after a burst of missed cycles", frames,
                   1000.0 * frames / kRate);
}

void scheduleRetry(int delayMs) {
    timespec value{delayMs / 1000, (delayMs % 1000) * 1000000L};
    timespec none{0, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(pw.loop), pw.retryTimer, &value, &none, false);
}

// The daemon or the stream went away: said once, then connected to again from the retry timer, after a wait
// that grows while the daemon stays away.
void markLost(const char* why) {
    if (pw.closing) return;
    if (!pw.lost) {
        pw.lost = true;
        pw.backoff.succeeded();  // a new loss starts from the first, short wait
        postDriverNews("sound: PipeWire lost (%s), trying again", why);
    }
    scheduleRetry(pw.backoff.failed());
}

void onCoreError(void*, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    char why[160];
    std::snprintf(why, sizeof why, "%s", message != nullptr && message[0] != '\0' ? message : std::strerror(-res));
    if (res == -EPIPE) std::snprintf(why, sizeof why, "the daemon went away");
    markLost(why);
}

void onStateChanged(void*, pw_stream_state, pw_stream_state state, const char* error) {
    pw.state = state;
    if (state == PW_STREAM_STATE_ERROR) markLost(error != nullptr ? error : "stream error");
    if (state == PW_STREAM_STATE_STREAMING && pw.lost) {
        pw.lost = false;
        pw.backoff.succeeded();
        postDriverNews("sound: PipeWire back");
    }
    pw_thread_loop_signal(pw.loop, false);
}

void onIoChanged(void*, uint32_t id, void* area, uint32_t size) {
    if (id == SPA_IO_Position)
        pw.position.store(area != nullptr && size >= sizeof(spa_io_position) ? static_cast<spa_io_position*>(area)
                                                                             : nullptr);
}

const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.io_changed = onIoChanged;
    events.process = onProcess;
    return events;
}();

void setFailure(const char* step, const char* why) {
    std::snprintf(pw.failure, sizeof pw.failure, "sound: PipeWire: %s failed: %s", step, why);
}

// Drops the stream and the connection (loop lock held).
void disconnect() {
    detachPipeWireMidi();
    if (pw.stream != nullptr) {
        spa_hook_remove(&pw.streamListener);
        pw_stream_destroy(pw.stream);
        pw.stream = nullptr;
    }
    pw.position.store(nullptr);
    if (pw.core != nullptr) {
        spa_hook_remove(&pw.coreListener);
        pw_core_disconnect(pw.core);
        pw.core = nullptr;
    }
    pw.state = PW_STREAM_STATE_UNCONNECTED;
}

// Connects to the daemon and starts the stream (loop lock held); false with pw.failure set.
bool connectStream() {
    pw.core = pw_context_connect(pw.context, nullptr, 0);
    if (pw.core == nullptr) {
        setFailure("connecting to the daemon", std::strerror(errno));
        return false;
    }
    pw_core_add_listener(pw.core, &pw.coreListener, &coreEvents, nullptr);
    char latency[32];
    std::snprintf(latency, sizeof latency, "%d/%d", pw.askedFrames.load(), kRate);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME, "tonewanderer",
                                             PW_KEY_NODE_NAME, "tonewanderer", PW_KEY_NODE_LATENCY, latency, nullptr);
    pw.stream = pw_stream_new(pw.core, "tonewanderer", props);
    if (pw.stream == nullptr) {
        setFailure("creating the stream", std::strerror(errno));
        disconnect();
        return false;
    }
    pw_stream_add_listener(pw.stream, &pw.streamListener, &streamEvents, nullptr);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = kRate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    uint8_t podBuffer[512];
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, podBuffer, sizeof podBuffer);
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    pw.inactive.store(false);
    pw.gateClosed.store(false);
    pw.restart.store(true);
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    const int r = pw_stream_connect(pw.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    if (r < 0) {
        setFailure("connecting the stream", std::strerror(-r));
        disconnect();
        return false;
    }
    attachPipeWireMidi(pw.core);
    return true;
}

// While lost: a new connection and stream. Streaming again is announced by onStateChanged; a connection that
// fails is tried again after the next wait, and one that neither streams nor fails within the start time is
// dropped and tried again too.
void onRetry(void*, uint64_t) {
    if (!pw.lost || pw.closing) return;
    disconnect();
    scheduleRetry(connectStream() ? kStartTimeoutMs : pw.backoff.failed());
}

// --- Allegro's driver entry points ------------------------------------------------------------------------------

int detect(int input) {
    if (input) return FALSE;
    char where[256];
    return pipewireSocketPresent(where, sizeof where) ? TRUE : FALSE;
}

void shutDown() {
    if (pw.loop != nullptr) {
        pw_thread_loop_lock(pw.loop);
        pw.closing = true;
        disconnect();
        pw_thread_loop_unlock(pw.loop);
        pw_thread_loop_stop(pw.loop);
        if (pw.gateEvent != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(pw.loop), pw.gateEvent);
        if (pw.retryTimer != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(pw.loop), pw.retryTimer);
        if (pw.longerCycleEvent != nullptr)
            pw_loop_destroy_source(pw_thread_loop_get_loop(pw.loop), pw.longerCycleEvent);
        pw.gateEvent = nullptr;
        pw.retryTimer = nullptr;
        pw.longerCycleEvent = nullptr;
        if (pw.context != nullptr) pw_context_destroy(pw.context);
        pw.context = nullptr;
        pw_thread_loop_destroy(pw.loop);
        pw.loop = nullptr;
    }
    std::free(pw.piece);
    pw.piece = nullptr;
    if (pw.pwInitialised) pw_deinit();
    pw.pwInitialised = false;
}

DIGI_DRIVER digiDriver = {};

// Waits (loop lock held) until the stream streams, fails or the time runs out.
bool waitUntilStreaming() {
    timespec deadline{};
    pw_thread_loop_get_time(pw.loop, &deadline, int64_t{kStartTimeoutMs} * SPA_NSEC_PER_MSEC);
    while (pw.state != PW_STREAM_STATE_STREAMING) {
        if (pw.state == PW_STREAM_STATE_ERROR) {
            setFailure("starting the stream", pw_stream_state_as_string(pw.state));
            return false;
        }
        if (pw_thread_loop_timed_wait_full(pw.loop, &deadline) != 0) {
            char why[96];
            std::snprintf(why, sizeof why, "still %s after %d ms", pw_stream_state_as_string(pw.state),
                          kStartTimeoutMs);
            setFailure("starting the stream", why);
            return false;
        }
    }
    return true;
}

// Up to half a second for the first cycle, whose length the description gives.
void waitForFirstCycle() {
    for (int i = 0; i < 100 && pw.cycles.load() == 0; ++i) {
        timespec t{0, 5 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
}

void describe() {
    const int frames = pw.lastFrames.load() > 0 ? pw.lastFrames.load() : pw.latencyFrames;
    std::snprintf(description, sizeof description,
                  "sound: PipeWire native, node.latency %d/%d, cycle %d frames (%.1f ms) at %d Hz, %s priority%s",
                  pw.latencyFrames, kRate, frames, 1000.0 * frames / kRate, kRate,
                  pw.realtime.load() ? "real-time" : "normal", pw.gateEnabled ? "" : ", no silence gate");
}

int init(int input, int voices) {
    if (input) return -1;
    pw.failure[0] = '\0';
    pw.closing = false;
    pw.lost = false;
    pw.carried = 0;
    pw.gate = SilenceGate(kTailCycles);
    pw.cycles.store(0);
    pw.maxFrames.store(0);
    pw.latencyFrames = std::clamp(get_config_int("sound", "pipewire_latency", kLatencyFrames), 32, 8192);
    pw.cycleRule = CycleRule(pw.latencyFrames, kMaxCycleFrames, kBurstMisses, kBurstWindowMs);
    pw.askedFrames.store(pw.latencyFrames);
    pw.gateEnabled = get_config_int("sound", "silence_gate", 1) != 0;
    digiDriver.voices = voices;
    if (_mixer_init(kPieceFrames * 2, kRate, TRUE, TRUE, &digiDriver.voices) != 0) {
        setFailure("starting Allegro's mixer", "no memory");
        return -1;
    }
    resetVoiceLevels(digiDriver.voices, voiceChanged);
    pw.piece = static_cast<short*>(std::calloc(kPieceFrames * 2, sizeof(short)));
    pw.raised = false;
    pw.realtime.store(false);
    pw_init(nullptr, nullptr);  // once for the driver's life; shutDown makes the matching pw_deinit
    pw.pwInitialised = true;
    pw.loop = pw_thread_loop_new("tonewanderer-pw", nullptr);
    if (pw.piece == nullptr || pw.loop == nullptr) {
        setFailure("making the loop thread", std::strerror(errno));
        shutDown();
        _mixer_exit();
        return -1;
    }
    pw_loop* loop = pw_thread_loop_get_loop(pw.loop);
    // The configuration for audio clients, which loads PipeWire's real-time module: the data thread, where the
    // mix runs, gets real-time priority where the system allows it (RLIMIT_RTPRIO, or the desktop's RealtimeKit).
    pw.context = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw.gateEvent = pw_loop_add_event(loop, onGateEvent, nullptr);
    pw.retryTimer = pw_loop_add_timer(loop, onRetry, nullptr);
    pw.longerCycleEvent = pw_loop_add_event(loop, onLongerCycle, nullptr);
    if (pw.context == nullptr || pw.gateEvent == nullptr || pw.retryTimer == nullptr ||
        pw.longerCycleEvent == nullptr || pw_thread_loop_start(pw.loop) < 0) {
        setFailure("making the PipeWire context", std::strerror(errno));
        shutDown();
        _mixer_exit();
        return -1;
    }
    pw_thread_loop_lock(pw.loop);
    const bool ok = connectStream() && waitUntilStreaming();
    pw_thread_loop_unlock(pw.loop);
    if (!ok) {
        shutDown();
        _mixer_exit();
        return -1;
    }
    waitForFirstCycle();
    describe();
    attachSequencerMidi(true);  // with [midi] input = alsa; the output plays what that port queues
    return 0;
}

void exitDriver(int input) {
    if (input) return;
    detachSequencerMidi();
    shutDown();
    _mixer_exit();
    printDriverNews();
    // Read after shutDown: the data thread has stopped.
    std::printf("sound: %u cycles the program did not fill, %u cycles the graph skipped\n",
                pw.cycleRule.programMisses(), pw.cycleRule.graphSkips());
}

int bufferSize() { return kPieceFrames; }

}  // namespace

int pipewireDriverId() { return kDriverId; }

DIGI_DRIVER* pipewireDigiDriver() {
    return mixerDriver(digiDriver, kDriverId, kName, {detect, init, exitDriver, bufferSize});
}

bool pipewireSocketPresent(char* where, int size) {
    const char* name = std::getenv("PIPEWIRE_REMOTE");
    if (name == nullptr || name[0] == '\0') name = "pipewire-0";
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (dir == nullptr || dir[0] == '\0') dir = std::getenv("XDG_RUNTIME_DIR");
    if (name[0] == '/')
        std::snprintf(where, size, "%s", name);
    else if (dir != nullptr && dir[0] != '\0')
        std::snprintf(where, size, "%s/%s", dir, name);
    else
        return false;
    struct stat st {};
    return stat(where, &st) == 0 && S_ISSOCK(st.st_mode);
}

const char* pipewireOpenFailure() { return pw.failure; }

const char* pipewireDescription() { return description; }
