#include "midi/midi_slots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMiddleNote = 60;      // the slot's own pitch
constexpr int kRangeSemitones = 12;  // the slot's range reaches an octave either side of its own pitch
constexpr int kLowestBentFrequency = 250;
constexpr int kHighestBentFrequency = 4000;
constexpr int kKeys = 16;

// Controller numbers.
constexpr int kGlideTime = 5;
constexpr int kDataEntry = 6;
constexpr int kVolume = 7;
constexpr int kExpression = 11;
constexpr int kDataEntryFine = 38;
constexpr int kSustain = 64;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kAllSoundOff = 120;
constexpr int kResetControllers = 121;
constexpr int kAllNotesOff = 123;

}  // namespace

int midiNoteOffset(int note, bool wraps) {
    int offset = note - kMiddleNote;
    const int step = wraps ? 2 * kRangeSemitones : kRangeSemitones;
    while (offset > kRangeSemitones) offset -= step;
    while (offset < -kRangeSemitones) offset += step;
    return offset;
}

double midiFrequency(double semitones, bool wraps) {
    if (!std::isfinite(semitones)) semitones = 0;
    if (wraps) {
        // The endless scale sounds the same two octaves apart: fold into -12..12 like its pitch wraps.
        semitones = std::fmod(semitones + kRangeSemitones, 2.0 * kRangeSemitones);
        if (semitones < 0) semitones += 2.0 * kRangeSemitones;
        semitones -= kRangeSemitones;
    }
    const double f = 1000.0 * std::pow(2.0, std::clamp(semitones, -48.0, 48.0) / 12.0);
    const double lo = wraps ? 500 : kLowestBentFrequency;
    const double hi = wraps ? 2000 : kHighestBentFrequency;
    return std::clamp(f, lo, hi);
}

bool parseMidiMode(const char* text, MidiMode& mode) {
    if (std::strcmp(text, "channels") == 0) {
        mode = MidiMode::Channels;
        return true;
    }
    if (std::strcmp(text, "held") == 0) {
        mode = MidiMode::Held;
        return true;
    }
    return false;
}

MidiSlots::MidiSlots(int sampleRate) : rate(std::max(1, sampleRate)) { refresh(); }

void MidiSlots::setMode(MidiMode mode) {
    currentMode = mode;
    refresh();
}

void MidiSlots::setWrapping(unsigned slotMask) {
    wrapping = slotMask;
    refresh();
}

void MidiSlots::setHeld(unsigned slotMask) { held = slotMask; }

void MidiSlots::apply(const MidiMessage& message) {
    Part* part = nullptr;
    if (currentMode == MidiMode::Held)
        part = &heldPart;
    else if (message.channel() < kMidiSlotCount)
        part = &parts[message.channel()];
    if (part == nullptr) return;
    switch (message.kind()) {
    case 0x90:
        if (message.data2 != 0) {
            noteOn(*part, message.data1, message.data2);
            break;
        }
        [[fallthrough]];  // velocity 0 is a note-off
    case 0x80: noteOff(*part, message.data1); break;
    case 0xB0: controller(*part, message.data1, message.data2); break;
    case 0xE0: part->bend = (message.data2 << 7 | message.data1) - 8192; break;
    default: break;  // pressure, program change: not used
    }
    refresh();
}

void MidiSlots::noteOn(Part& part, int note, int velocity) {
    for (int i = 0; i < part.keyCount; ++i) {
        if (part.keys[i] == note) dropKey(part, i--);
    }
    if (part.keyCount == kKeys) dropKey(part, 0);
    part.keys[part.keyCount] = static_cast<uint8_t>(note);
    part.keyUp[part.keyCount] = false;
    ++part.keyCount;
    part.velocity = velocity;
    part.level = targetLevel(part);
    if (currentMode == MidiMode::Held) part.slots = held;
    ++part.notes;
    sound(part);
}

void MidiSlots::noteOff(Part& part, int note) {
    for (int i = 0; i < part.keyCount; ++i) {
        if (part.keys[i] != note) continue;
        if (part.pedal)
            part.keyUp[i] = true;
        else
            dropKey(part, i);
        break;
    }
    sound(part);
}

void MidiSlots::dropKey(Part& part, int i) {
    for (int j = i; j + 1 < part.keyCount; ++j) {
        part.keys[j] = part.keys[j + 1];
        part.keyUp[j] = part.keyUp[j + 1];
    }
    --part.keyCount;
}

void MidiSlots::releaseKeptKeys(Part& part) {
    for (int i = 0; i < part.keyCount; ++i) {
        if (part.keyUp[i]) dropKey(part, i--);
    }
}

// The top key sounds: its pitch is reached at once, or over the glide time from a pitch already sounding. With no
// key left the level falls to silence over the release time.
void MidiSlots::sound(Part& part) {
    if (part.keyCount == 0) {
        part.releaseStep = part.level / (kMidiReleaseMs * 0.001 * rate);
        return;
    }
    part.releaseStep = 0;
    // The offset is folded for a plain slot here; a wrapping slot wraps the whole pitch later, which is the same.
    part.target = part.keys[part.keyCount - 1] - kMiddleNote;
    const double glideFrames = part.glideMs * 0.001 * rate;
    if (!part.hasPitch || glideFrames < 1) {
        part.semitones = part.target;
        part.glideStep = 0;
    } else {
        part.glideStep = std::fabs(part.target - part.semitones) / glideFrames;
    }
    part.hasPitch = true;
}

double MidiSlots::targetLevel(const Part& part) const {
    const double velocity = part.velocity * 255.0 / 127.0;
    return velocity * part.volumeCC / 127.0 * part.expressionCC / 127.0;
}

void MidiSlots::controller(Part& part, int number, int value) {
    switch (number) {
    case kGlideTime: part.glideMs = value * kMidiGlideMsPerStep; break;
    case kVolume: part.volumeCC = value; break;
    case kExpression: part.expressionCC = value; break;
    case kRpnMsb: part.rpnMsb = value; break;
    case kRpnLsb: part.rpnLsb = value; break;
    case kDataEntry:
        if (part.rpnMsb == 0 && part.rpnLsb == 0)
            part.bendRangeCents = std::min(kMidiMaxBendCents, value * 100);  // the cents start again from 0
        break;
    case kDataEntryFine:
        if (part.rpnMsb == 0 && part.rpnLsb == 0)
            part.bendRangeCents = std::min(kMidiMaxBendCents, part.bendRangeCents / 100 * 100 + std::min(value, 99));
        break;
    case kSustain:
        part.pedal = value >= 64;
        if (!part.pedal) {
            releaseKeptKeys(part);
            sound(part);
        }
        break;
    case kAllSoundOff:
        part.keyCount = 0;
        part.level = 0;
        part.releaseStep = 0;
        break;
    case kResetControllers:
        part.bend = 0;
        part.expressionCC = 127;
        part.pedal = false;
        part.rpnMsb = part.rpnLsb = 127;
        releaseKeptKeys(part);
        sound(part);
        break;
    case kAllNotesOff:
        part.keyCount = 0;
        sound(part);
        break;
    default: break;
    }
    if (part.keyCount > 0 && (number == kVolume || number == kExpression)) part.level = targetLevel(part);
}

void MidiSlots::advance(int frames) {
    if (frames <= 0) return;
    auto move = [frames](Part& part) {
        if (part.glideStep > 0) {
            const double distance = part.target - part.semitones;
            const double step = part.glideStep * frames;
            part.semitones = std::fabs(distance) <= step ? part.target : part.semitones + std::copysign(step, distance);
            if (part.semitones == part.target) part.glideStep = 0;
        }
        if (part.keyCount == 0 && part.level > 0) part.level = std::max(0.0, part.level - part.releaseStep * frames);
    };
    for (Part& part : parts) move(part);
    move(heldPart);
    refresh();
}

void MidiSlots::refresh() {
    for (int slot = 0; slot < kMidiSlotCount; ++slot) {
        const bool held = currentMode == MidiMode::Held;
        const Part& part = held ? heldPart : parts[slot];
        const bool wraps = (wrapping >> slot & 1) != 0;
        MidiSlotSound& s = sounds[slot];
        const bool reaches = !held || (part.slots >> slot & 1) != 0;
        s.playing = reaches && (held ? part.keyCount > 0 : part.keyCount > 0 || part.level > 0);
        s.setsVolume = !held;
        s.volume = static_cast<int>(std::lround(std::clamp(part.level, 0.0, 255.0)));
        if (reaches && part.hasPitch) {
            const int offset = static_cast<int>(std::lround(part.semitones));
            // A plain slot folds the note by octaves (a gliding pitch is folded by its nearest note's octave).
            const double folded = wraps ? part.semitones : part.semitones - offset + midiNoteOffset(offset + 60, false);
            s.frequency = midiFrequency(folded + part.bend / 8192.0 * part.bendRangeCents / 100.0, wraps);
        }
        s.note = reaches ? part.notes : 0;
    }
}

unsigned MidiSlots::playingMask() const {
    unsigned mask = 0;
    for (int slot = 0; slot < kMidiSlotCount; ++slot) {
        if (sounds[slot].playing) mask |= 1u << slot;
    }
    return mask;
}
