#include "sound/midi_input.h"

#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/param/buffers.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/utils/result.h>
#include <sys/stat.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midi_queue.h"
#include "sound/driver_news.h"

namespace {

// Room for a burst: 1024 messages are over 100 ms of a flood of 10,000 a second, far more than one cycle brings.
constexpr int kQueueSize = 1024;
// A message stamped this far after the piece being mixed comes from a clock the output does not follow: played at
// once rather than held back.
constexpr uint64_t kFarFutureNsec = 50'000'000;
// The output counts as asleep when it mixed nothing for this long: the port's callback then wakes the loop thread.
constexpr uint64_t kAsleepNsec = 30'000'000;
constexpr int kRate = 48000;  // the mapping's clock; releases and glides move on by the pieces' own rate
constexpr int kMaxNodes = 128;
constexpr int kPortBufferBytes = 65536;  // a cycle of 8192 frames of a 10,000-a-second flood, and room to spare
constexpr int kNodeNameSize = 96;

const char kNodeName[] = "tonewanderer-midi";
const char kPortName[] = "midi_in";
// The cycle the port asks of whichever driver runs it: the output's own, so that a note waits for at most one
// cycle of 5.3 ms before it reaches the queue (a driver of its own would otherwise run the graph's default 1024).
const char kLatency[] = "256/48000";
// The node is not marked to process always: unlinked, it would run every cycle of a driver of its own (1.4% of a
// core on a quiet instrument, and the server's driver awake); linked to a source, the graph runs it with it.

struct Settings {
    MidiInputChoice input = MidiInputChoice::Auto;
    MidiMode mode = MidiMode::Channels;
    char connect[256] = "";
};

struct Registry {
    pw_registry* registry = nullptr;
    spa_hook listener{};
    struct Node {
        uint32_t id;
        char name[kNodeNameSize];
    } nodes[kMaxNodes];
    int nodeCount = 0;
    uint32_t ownPort = SPA_ID_INVALID;
    uint32_t sourceNode = SPA_ID_INVALID, sourcePort = SPA_ID_INVALID;
    bool linked = false;       // the link was asked for
    pw_proxy* link = nullptr;  // while its state is awaited
    spa_hook linkListener{};
    pw_link_state linkState = PW_LINK_STATE_INIT;
};

struct Port {
    // The loop thread's.
    pw_core* core = nullptr;
    pw_loop* loop = nullptr;
    pw_filter* filter = nullptr;
    void* portData = nullptr;
    spa_hook listener{};
    spa_source* wake = nullptr;
    Registry links;
    bool announced = false;
    // The data thread's.
    MidiParser parser;
};

Settings settings;
Port port;
MidiParser sequencerParser;  // the ALSA sequencer port's thread's
std::atomic<unsigned> sequencerDropped{0};
MidiQueue<kQueueSize> queue;
MidiSlots slots(kRate);                        // owned by whoever holds `applying`
MidiSlotSound applied[kMidiSlotCount];         // what the hand was last given, likewise
std::atomic_flag applying = ATOMIC_FLAG_INIT;  // held while a thread applies messages
std::atomic<MidiSlotHand*> hand{nullptr};
std::atomic<bool> handInUse{false};
std::atomic<unsigned> wrappingSlots{0}, heldSlots{0}, playingSlots{0};
std::atomic<unsigned> received{0}, parserDropped{0};
std::atomic<uint64_t> lastMixNsec{0};  // when the output last mixed a piece
unsigned appliedWrapping = 0;          // the wrapping mask the mapping has, like `slots`
uint64_t headWaitingSince = 0;         // when the queue's first message was first found not due yet; 0: it was not
char line[400] = "";

// Gives the hand what changed, with `applying` held.
void handOver() {
    playingSlots.store(slots.playingMask(), std::memory_order_relaxed);
    handInUse.store(true);
    MidiSlotHand* h = hand.load();
    for (int slot = 0; slot < kMidiSlotCount && h != nullptr; ++slot) {
        const MidiSlotSound& now = slots.sound(slot);
        MidiSlotSound& was = applied[slot];
        if (now.playing == was.playing && now.volume == was.volume && now.frequency == was.frequency &&
            now.note == was.note)
            continue;
        // A slot MIDI has not played and does not play is the hand's alone.
        if ((now.playing || was.playing) && !h->play(slot, now)) continue;
        was = now;
    }
    handInUse.store(false);
}

// Plays the queued messages stamped before `untilNsec` (all of them for UINT64_MAX), then moves time on by
// `frames`; false, leaving them queued, when another thread is at it.
bool applyDue(uint64_t untilNsec, int frames, int rate) {
    if (applying.test_and_set(std::memory_order_acquire)) return false;
    const unsigned wrapping = wrappingSlots.load(std::memory_order_relaxed);
    if (wrapping != appliedWrapping) slots.setWrapping(appliedWrapping = wrapping);
    slots.setHeld(heldSlots.load(std::memory_order_relaxed));
    for (const TimedMidiMessage* m = queue.peek(); m != nullptr; m = queue.peek()) {
        // A message that is not due yet waits, but for no longer than the output takes to mix kFarFutureNsec,
        // whatever its stamp says: two drivers' clocks can disagree.
        if (!midiMessageDue(m->frame, untilNsec, kFarFutureNsec)) {
            if (headWaitingSince == 0) headWaitingSince = untilNsec;
            if (untilNsec - headWaitingSince < kFarFutureNsec) break;
        }
        headWaitingSince = 0;
        slots.apply(m->message);
        queue.pop();
    }
    handOver();
    if (frames > 0) slots.advance(static_cast<int>(int64_t{frames} * kRate / std::max(1, rate)));
    applying.clear(std::memory_order_release);
    return true;
}

// Queues one byte stream's messages stamped `nsec`; the parser keeps its running status between calls.
void queueBytes(MidiParser& parser, const uint8_t* bytes, uint32_t size, uint64_t nsec) {
    TimedMidiMessage timed;
    timed.frame = nsec;
    for (uint32_t i = 0; i < size; ++i) {
        if (!parser.feed(bytes[i], timed.message)) continue;
        received.fetch_add(1, std::memory_order_relaxed);
        queue.push(timed);
    }
}

// --- the port (PipeWire) ---------------------------------------------------------------------------------------

// On the data thread: the cycle's MIDI events, parsed and queued with their times.
void onProcess(void*, spa_io_position* position) {
    pw_buffer* buffer = pw_filter_dequeue_buffer(port.portData);
    if (buffer == nullptr) return;
    const spa_data& data = buffer->buffer->datas[0];
    const uint64_t cycleNsec = position != nullptr ? position->clock.nsec : 0;
    const uint64_t rate = position != nullptr && position->clock.rate.denom != 0 ? position->clock.rate.denom : kRate;
    auto* pod =
        data.data != nullptr && data.chunk != nullptr
            ? static_cast<spa_pod*>(spa_pod_from_data(data.data, data.maxsize, data.chunk->offset, data.chunk->size))
            : nullptr;
    if (pod != nullptr && spa_pod_is_sequence(pod)) {
        auto* sequence = reinterpret_cast<spa_pod_sequence*>(pod);
        spa_pod_control* control;
        SPA_POD_SEQUENCE_FOREACH(sequence, control) {
            if (control->type != SPA_CONTROL_Midi) continue;
            queueBytes(port.parser, static_cast<const uint8_t*>(SPA_POD_BODY(&control->value)),
                       SPA_POD_BODY_SIZE(&control->value),
                       cycleNsec + uint64_t{control->offset} * 1'000'000'000 / rate);
        }
    }
    parserDropped.store(port.parser.dropped(), std::memory_order_relaxed);
    pw_filter_queue_buffer(port.portData, buffer);
    // Whatever waits in the queue while the output sleeps is played by the loop thread, also what came just
    // before the output fell asleep, which no piece is left to play.
    if (!queue.empty() && cycleNsec > lastMixNsec.load(std::memory_order_relaxed) + kAsleepNsec)
        pw_loop_signal_event(port.loop, port.wake);
}

// On the loop thread, while the output sleeps: the messages are played at once; the first voice they make audible
// wakes the output (sound/mixer_voices.h). Should the data thread be at them meanwhile, it plays them itself.
void onWake(void*, uint64_t) { applyDue(UINT64_MAX, 0, kRate); }

void announce(const char* text) {
    if (!port.announced) {
        std::snprintf(line, sizeof line, "%s", text);
        port.announced = true;
    } else {
        postDriverNews("%s", text);
    }
}

void onFilterState(void*, pw_filter_state, pw_filter_state state, const char* error) {
    if (state == PW_FILTER_STATE_ERROR) postDriverNews("midi: the port failed: %s", error != nullptr ? error : "?");
}

const pw_filter_events filterEvents = [] {
    pw_filter_events events{};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.state_changed = onFilterState;
    events.process = onProcess;
    return events;
}();

// --- linking a named source at the start (the loop thread's) ----------------------------------------------------

const char* nodeName(uint32_t id) {
    for (int i = 0; i < port.links.nodeCount; ++i) {
        if (port.links.nodes[i].id == id) return port.links.nodes[i].name;
    }
    return nullptr;
}

bool isMidiPort(const spa_dict* props) {
    const char* format = spa_dict_lookup(props, PW_KEY_FORMAT_DSP);
    return format != nullptr && std::strstr(format, "midi") != nullptr;
}

// A source port matches the name given by its node's name, its own alias or path, or "node:port".
bool sourceMatches(const spa_dict* props, const char* node) {
    const char* name = settings.connect;
    const char* portName = spa_dict_lookup(props, PW_KEY_PORT_NAME);
    const char* alias = spa_dict_lookup(props, PW_KEY_PORT_ALIAS);
    const char* path = spa_dict_lookup(props, PW_KEY_OBJECT_PATH);
    char full[2 * kNodeNameSize + 2];
    std::snprintf(full, sizeof full, "%s:%s", node != nullptr ? node : "", portName != nullptr ? portName : "");
    return (node != nullptr && std::strcmp(node, name) == 0) || (alias != nullptr && std::strcmp(alias, name) == 0) ||
           (path != nullptr && std::strcmp(path, name) == 0) || std::strcmp(full, name) == 0;
}

// The link is said to be made once it carries events: until then (its ports still agreeing on buffers) what the
// source sends does not arrive.
void onLinkInfo(void*, const pw_link_info* info) {
    Registry& r = port.links;
    if (info == nullptr || info->state == r.linkState) return;
    r.linkState = info->state;
    if (info->state == PW_LINK_STATE_ACTIVE)
        postDriverNews("midi: linked \"%s\" to %s:%s", settings.connect, kNodeName, kPortName);
    else if (info->state == PW_LINK_STATE_ERROR)
        postDriverNews("midi: linking \"%s\" failed: %s", settings.connect, info->error != nullptr ? info->error : "?");
}

const pw_link_events linkEvents = [] {
    pw_link_events events{};
    events.version = PW_VERSION_LINK_EVENTS;
    events.info = onLinkInfo;
    return events;
}();

void linkWhenBothKnown() {
    Registry& r = port.links;
    if (r.linked || r.ownPort == SPA_ID_INVALID || r.sourcePort == SPA_ID_INVALID) return;
    r.linked = true;
    char values[4][16];
    std::snprintf(values[0], sizeof values[0], "%u", r.sourceNode);
    std::snprintf(values[1], sizeof values[1], "%u", r.sourcePort);
    std::snprintf(values[2], sizeof values[2], "%u", pw_filter_get_node_id(port.filter));
    std::snprintf(values[3], sizeof values[3], "%u", r.ownPort);
    pw_properties* props = pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, values[0], PW_KEY_LINK_OUTPUT_PORT, values[1],
                                             PW_KEY_LINK_INPUT_NODE, values[2], PW_KEY_LINK_INPUT_PORT, values[3],
                                             PW_KEY_OBJECT_LINGER, "true", nullptr);
    r.link = static_cast<pw_proxy*>(
        pw_core_create_object(port.core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    pw_properties_free(props);
    if (r.link == nullptr)
        postDriverNews("midi: linking \"%s\" failed: %s", settings.connect, std::strerror(errno));
    else
        pw_proxy_add_object_listener(r.link, &r.linkListener, &linkEvents, nullptr);
}

void onGlobal(void*, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    if (props == nullptr) return;
    Registry& r = port.links;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (name == nullptr || r.nodeCount == kMaxNodes) return;
        r.nodes[r.nodeCount].id = id;
        std::snprintf(r.nodes[r.nodeCount].name, kNodeNameSize, "%s", name);
        ++r.nodeCount;
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) != 0 || !isMidiPort(props)) return;
    const char* nodeId = spa_dict_lookup(props, PW_KEY_NODE_ID);
    const char* direction = spa_dict_lookup(props, PW_KEY_PORT_DIRECTION);
    if (nodeId == nullptr || direction == nullptr) return;
    const uint32_t node = static_cast<uint32_t>(std::strtoul(nodeId, nullptr, 10));
    if (port.filter != nullptr && node == pw_filter_get_node_id(port.filter) && std::strcmp(direction, "in") == 0)
        r.ownPort = id;
    else if (std::strcmp(direction, "out") == 0 && r.sourcePort == SPA_ID_INVALID &&
             sourceMatches(props, nodeName(node))) {
        r.sourceNode = node;
        r.sourcePort = id;
    }
    linkWhenBothKnown();
}

const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    return events;
}();

void watchForSource() {
    Registry& r = port.links;
    r = Registry{};
    if (settings.connect[0] == '\0') return;
    r.registry = pw_core_get_registry(port.core, PW_VERSION_REGISTRY, 0);
    if (r.registry != nullptr) pw_registry_add_listener(r.registry, &r.listener, &registryEvents, nullptr);
}

void stopWatching() {
    Registry& r = port.links;
    if (r.link != nullptr) {
        spa_hook_remove(&r.linkListener);
        pw_proxy_destroy(r.link);  // the link itself lingers in the daemon
        r.link = nullptr;
    }
    if (r.registry == nullptr) return;
    spa_hook_remove(&r.listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(r.registry));
    r.registry = nullptr;
}

bool sequencerPresent() {
    struct stat st {};
    return stat("/dev/snd/seq", &st) == 0;
}

}  // namespace

void configureMidiInput(MidiInputChoice input, MidiMode mode, const char* connectName) {
    settings.input = input;
    settings.mode = mode;
    std::snprintf(settings.connect, sizeof settings.connect, "%s", connectName != nullptr ? connectName : "");
    slots.setMode(mode);
    // Until a driver makes a port, the line says why there is none.
    const char* sequencer = sequencerPresent() ? "the program's own ALSA driver does not play"
                                               : "this machine has no ALSA sequencer (/dev/snd/seq)";
    if (input == MidiInputChoice::Off)
        std::snprintf(line, sizeof line, "midi: off ([midi] input = off)");
    else if (input == MidiInputChoice::Alsa)
        std::snprintf(line, sizeof line, "midi: no port: %s", sequencer);
    else if (input == MidiInputChoice::PipeWire)
        std::snprintf(line, sizeof line, "midi: no port: PipeWire does not play");
    else
        std::snprintf(line, sizeof line, "midi: no port: PipeWire does not play, and %s", sequencer);
    port.announced = false;
}

void setMidiSlotHand(MidiSlotHand* h) {
    hand.store(h);
    while (handInUse.load()) sched_yield();
}

void setMidiWrappingSlots(unsigned mask) { wrappingSlots.store(mask); }
void setMidiHeldSlots(unsigned mask) { heldSlots.store(mask); }
unsigned midiPlayingSlots() { return playingSlots.load(std::memory_order_relaxed); }
unsigned midiDroppedMessages() { return parserDropped.load() + sequencerDropped.load() + queue.dropped(); }
unsigned midiReceivedMessages() { return received.load(); }
const char* midiPortLine() { return line; }

void attachPipeWireMidi(pw_core* core) {
    if (settings.input == MidiInputChoice::Off || settings.input == MidiInputChoice::Alsa || port.filter != nullptr)
        return;
    port.core = core;
    port.loop = pw_context_get_main_loop(pw_core_get_context(core));
    if (port.wake == nullptr) port.wake = pw_loop_add_event(port.loop, onWake, nullptr);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Midi", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_CLASS, "Midi/Sink", PW_KEY_NODE_NAME,
        kNodeName, PW_KEY_NODE_DESCRIPTION, "tonewanderer MIDI input", PW_KEY_NODE_LATENCY, kLatency, nullptr);
    port.filter = pw_filter_new(core, kNodeName, props);
    if (port.filter == nullptr || port.wake == nullptr) {
        announce("midi: no port: PipeWire would not make the filter node");
        if (port.filter != nullptr) pw_filter_destroy(port.filter);
        port.filter = nullptr;
        return;
    }
    pw_filter_add_listener(port.filter, &port.listener, &filterEvents, nullptr);
    // Buffers that hold a cycle's flood: at the desktop's usual cycle of 1024 frames a stream of 10,000 events a
    // second brings over 200 a cycle (about 5 KiB), more than the graph's default buffer takes, and a cycle's
    // MIDI that does not fit is lost whole.
    uint8_t podBuffer[256];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 1, 32), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_CHOICE_RANGE_Int(kPortBufferBytes, kPortBufferBytes, INT32_MAX), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(1)))};
    port.portData = pw_filter_add_port(
        port.filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
        pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME, kPortName, nullptr), params, 1);
    const int r =
        port.portData == nullptr ? -ENOMEM : pw_filter_connect(port.filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0);
    if (r < 0) {
        char why[160];
        std::snprintf(why, sizeof why, "midi: no port: connecting the PipeWire filter failed: %s", spa_strerror(r));
        announce(why);
        spa_hook_remove(&port.listener);
        pw_filter_destroy(port.filter);
        port.filter = nullptr;
        port.portData = nullptr;
        return;
    }
    watchForSource();
    char made[400];
    std::snprintf(made, sizeof made, "midi: PipeWire port %s:%s, %s mode%s%s%s", kNodeName, kPortName,
                  settings.mode == MidiMode::Held ? "held" : "channels",
                  settings.connect[0] != '\0' ? ", linking \"" : "", settings.connect,
                  settings.connect[0] != '\0' ? "\"" : "");
    announce(made);
}

void detachPipeWireMidi() {
    if (port.filter == nullptr) return;
    stopWatching();
    spa_hook_remove(&port.listener);
    pw_filter_destroy(port.filter);  // waits for the data thread to leave the callback
    port.filter = nullptr;
    pw_loop_destroy_source(port.loop, port.wake);
    port.wake = nullptr;
    port.portData = nullptr;
    port.parser = MidiParser{};
}

void applyMidiBeforePiece(uint64_t startNsec, int frames, int rate) {
    lastMixNsec.store(startNsec, std::memory_order_relaxed);
    const uint64_t pieceNsec = uint64_t(std::max(0, frames)) * 1'000'000'000 / uint64_t(std::max(1, rate));
    applyDue(startNsec + pieceNsec, frames, rate);
}

MidiInputChoice midiInputChoice() { return settings.input; }
MidiMode midiInputMode() { return settings.mode; }
const char* midiConnectName() { return settings.connect; }
void announceMidiPort(const char* text) { announce(text); }

void receiveSequencerBytes(const uint8_t* bytes, int count, uint64_t nsec) {
    queueBytes(sequencerParser, bytes, static_cast<uint32_t>(std::max(0, count)), nsec);
    sequencerDropped.store(sequencerParser.dropped(), std::memory_order_relaxed);
}

// The first voice the messages make audible wakes the output.
bool playMidiWhileAsleep(uint64_t nowNsec) {
    if (!queue.empty() && nowNsec > lastMixNsec.load(std::memory_order_relaxed) + kAsleepNsec)
        applyDue(UINT64_MAX, 0, kRate);
    return !queue.empty();
}
