#include "sound/alsa_midi.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "program/clock.h"
#include "sound/driver_news.h"
#include "sound/midi_input.h"
#include "sound/premix_clients.h"

namespace {

const char kClientName[] = "tonewanderer";
const char kPortName[] = "midi_in";
constexpr int kMaxDescriptors = 8;
constexpr int kEventBytes = 256;  // one event's MIDI: a channel message is 3; system exclusive is cut here
constexpr int kRecheckMs = 10;    // while messages wait, how often the thread looks whether the output fell asleep

struct Sequencer {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int port = -1;
    int stopFd = -1;
    pthread_t thread{};
    bool running = false;
};

Sequencer sequencer;

// The sequencer's thread: waits for events (or the stop), stamps each with the time it arrived and hands its bytes
// on. It asks for the sound thread's priority, so that a note is not held up behind the desktop.
void* receive(void*) {
    sched_param param{};
    param.sched_priority = std::max(1, soundThreadRealtimePriority() - 1);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // ordinary priority where that is refused
    pollfd fds[kMaxDescriptors + 1];
    fds[0] = {sequencer.stopFd, POLLIN, 0};
    const int count = std::min(kMaxDescriptors, snd_seq_poll_descriptors_count(sequencer.seq, POLLIN));
    snd_seq_poll_descriptors(sequencer.seq, fds + 1, static_cast<unsigned>(count), POLLIN);
    uint8_t bytes[kEventBytes];
    bool waiting = false;  // messages are queued for an output that may have just fallen asleep
    for (;;) {
        const int ready = poll(fds, static_cast<nfds_t>(count + 1), waiting ? kRecheckMs : -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && fds[0].revents != 0) break;
        // Every event waiting is taken, until there is none (-EAGAIN); an input that overran (-ENOSPC) has lost
        // what it could not hold, and the rest is read on.
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int left = snd_seq_event_input(sequencer.seq, &event);
            if (left == -ENOSPC) continue;
            if (left < 0) break;
            const int n = event != nullptr ? sequencerEventBytes(sequencer.decoder, *event, bytes, kEventBytes) : 0;
            if (n > 0) receiveSequencerBytes(bytes, n, static_cast<uint64_t>(monotonicNs()));
        }
        waiting = playMidiWhileAsleep(static_cast<uint64_t>(monotonicNs()));
    }
    return nullptr;
}

void closeSequencer() {
    if (sequencer.decoder != nullptr) snd_midi_event_free(sequencer.decoder);
    if (sequencer.seq != nullptr) snd_seq_close(sequencer.seq);
    if (sequencer.stopFd >= 0) close(sequencer.stopFd);
    sequencer = Sequencer{};
}

// Links the source named by --midi-connect ("client:port", or a client's name) to the port, and says how it went.
void linkSource(const char* name) {
    snd_seq_addr_t source{};
    int err = snd_seq_parse_address(sequencer.seq, &source, name);
    if (err >= 0) err = snd_seq_connect_from(sequencer.seq, sequencer.port, source.client, source.port);
    if (err < 0)
        postDriverNews("midi: linking \"%s\" failed: %s", name, snd_strerror(err));
    else
        postDriverNews("midi: linked \"%s\" to %s:%s", name, kClientName, kPortName);
}

}  // namespace

int sequencerEventBytes(snd_midi_event_t* decoder, const snd_seq_event_t& event, uint8_t* out, int size) {
    if (size <= 0) return 0;
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        const int n = static_cast<int>(std::min<unsigned>(event.data.ext.len, static_cast<unsigned>(size)));
        if (n > 0 && event.data.ext.ptr != nullptr) std::memcpy(out, event.data.ext.ptr, static_cast<size_t>(n));
        return event.data.ext.ptr != nullptr ? n : 0;
    }
    const long n = snd_midi_event_decode(decoder, out, size, &event);
    return n > 0 ? static_cast<int>(n) : 0;
}

void attachSequencerMidi(bool pipewirePlays) {
    const MidiInputChoice choice = midiInputChoice();
    if (sequencer.running || !(choice == MidiInputChoice::Alsa || (choice == MidiInputChoice::Auto && !pipewirePlays)))
        return;
    int err = snd_seq_open(&sequencer.seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    char text[400];
    if (err < 0) {
        // Without a sequencer the line already says so; another failure is named.
        if (access("/dev/snd/seq", F_OK) == 0) {
            std::snprintf(text, sizeof text, "midi: no port: the ALSA sequencer would not open: %s", snd_strerror(err));
            announceMidiPort(text);
        }
        sequencer = Sequencer{};
        return;
    }
    const char* step = "naming the client";
    err = snd_seq_set_client_name(sequencer.seq, kClientName);
    if (err >= 0) {
        step = "making the port";
        err = sequencer.port =
            snd_seq_create_simple_port(sequencer.seq, kPortName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    if (err >= 0) {
        step = "making the MIDI decoder";
        err = snd_midi_event_new(kEventBytes, &sequencer.decoder);
    }
    if (err >= 0) {
        step = "starting its thread";
        snd_midi_event_no_status(sequencer.decoder, 1);
        sequencer.stopFd = eventfd(0, EFD_CLOEXEC);
        err = sequencer.stopFd < 0 ? -errno : -pthread_create(&sequencer.thread, nullptr, receive, nullptr);
    }
    if (err < 0) {
        std::snprintf(text, sizeof text, "midi: no port: %s on the ALSA sequencer failed: %s", step, snd_strerror(err));
        announceMidiPort(text);
        closeSequencer();
        return;
    }
    sequencer.running = true;
    const char* connect = midiConnectName();
    std::snprintf(text, sizeof text, "midi: ALSA sequencer port %s:%s (%d:%d), %s mode%s%s%s", kClientName, kPortName,
                  snd_seq_client_id(sequencer.seq), sequencer.port,
                  midiInputMode() == MidiMode::Held ? "held" : "channels", connect[0] != '\0' ? ", linking \"" : "",
                  connect, connect[0] != '\0' ? "\"" : "");
    announceMidiPort(text);
    if (connect[0] != '\0') linkSource(connect);
}

void detachSequencerMidi() {
    if (!sequencer.running) return;
    const uint64_t one = 1;
    while (write(sequencer.stopFd, &one, sizeof one) < 0 && errno == EINTR) {}
    pthread_join(sequencer.thread, nullptr);
    closeSequencer();
}
