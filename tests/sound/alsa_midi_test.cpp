// What the ALSA sequencer port makes of the sequencer's events: the MIDI bytes of each message, whole and without
// running status, nothing for events that are not MIDI, and system exclusive passed on as far as the room holds.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/alsa_midi.h"

namespace {

snd_seq_event_t event(void (*set)(snd_seq_event_t&)) {
    snd_seq_event_t e{};
    snd_seq_ev_clear(&e);
    set(e);
    return e;
}

// The bytes of `events`, one after another, in hex; each event's bytes end with ";".
std::string bytesOf(snd_midi_event_t* decoder, const std::vector<snd_seq_event_t>& events) {
    constexpr int room = 64;
    std::string out;
    for (const snd_seq_event_t& e : events) {
        uint8_t bytes[room];
        const int n = sequencerEventBytes(decoder, e, bytes, room);
        for (int i = 0; i < n; ++i) {
            char text[4];
            std::snprintf(text, sizeof text, i == 0 ? "%02X" : " %02X", bytes[i]);
            out += text;
        }
        out += ";";
    }
    return out;
}

TEST(SequencerEvents, BecomeTheMidiMessagesTheyCarry) {
    snd_midi_event_t* decoder = nullptr;
    ASSERT_EQ(snd_midi_event_new(256, &decoder), 0);
    snd_midi_event_no_status(decoder, 1);
    static uint8_t sysex[300];
    sysex[0] = 0xF0;
    sysex[299] = 0xF7;
    std::string sysexStart = "F0";
    for (int i = 1; i < 64; ++i) sysexStart += " 00";
    const struct {
        const char* what;
        std::vector<snd_seq_event_t> events;
        std::string messages;
    } cases[] = {
        {"note on, then off, on channel 1",
         {event([](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 0, 67, 127); }),
          event([](snd_seq_event_t& e) { snd_seq_ev_set_noteoff(&e, 0, 67, 0); })},
         "90 43 7F;80 43 00;"},
        {"the same note twice: no running status is left for the parser to guess",
         {event([](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 7, 60, 100); }),
          event([](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 7, 60, 100); })},
         "97 3C 64;97 3C 64;"},
        {"a controller and a full bend up on channel 2",
         {event([](snd_seq_event_t& e) { snd_seq_ev_set_controller(&e, 1, 123, 0); }),
          event([](snd_seq_event_t& e) { snd_seq_ev_set_pitchbend(&e, 1, 8191); })},
         "B1 7B 00;E1 7F 7F;"},
        {"a port announcement carries no MIDI",
         {event([](snd_seq_event_t& e) { e.type = SND_SEQ_EVENT_PORT_SUBSCRIBED; })},
         ";"},
        {"system exclusive longer than the room: its first 64 bytes, then a note whole",
         {event([](snd_seq_event_t& e) { snd_seq_ev_set_sysex(&e, sizeof sysex, sysex); }),
          event([](snd_seq_event_t& e) { snd_seq_ev_set_noteon(&e, 0, 60, 1); })},
         sysexStart + ";90 3C 01;"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytesOf(decoder, c.events), c.messages) << c.what;
    snd_midi_event_free(decoder);
}

}  // namespace
