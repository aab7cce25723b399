// The voice bank: sound set-up, the eight slots, loading instruments by file name, starting and freeing slots.
// GSound spans two floors: these are its bank methods; its per-frame control methods are in shell/control.cpp.
#include "voices/sound.h"

#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>

#include "fileread/bounded_read.h"
#include "instruments/inf_scaler.h"
#include "instruments/sample_file.h"
#include "instruments/wrapped_sample.h"
#include "instruments/ymod.h"
#include "program/settings.h"
#include "sound/driver_buffers.h"
#include "sound/sound_install.h"
#include "voices/mailbox_command.h"
#include "voices/raw_mouse.h"

namespace {

bool validSlot(int i) { return i >= 0 && i < kSlots; }

bool wrapsAround(const WrappedSample* instrument) { return typeid(*instrument) == typeid(InfScaler); }

// The [midi] settings and the command line's source, handed to the sound floor before the sound starts.
void configureMidi() {
    static const MidiInputChoice inputs[] = {MidiInputChoice::Auto, MidiInputChoice::PipeWire, MidiInputChoice::Alsa,
                                             MidiInputChoice::Off};
    const int input = theSettings->midiInput >= 0 && theSettings->midiInput < 4 ? theSettings->midiInput : 0;
    configureMidiInput(inputs[input], theSettings->midiHeldMode != 0 ? MidiMode::Held : MidiMode::Channels,
                       theSettings->midiConnect);
}

bool isEndlessScaleName(const char* fileName) {
    return std::strstr(fileName, "$inf$") != nullptr || std::strstr(fileName, "$INF$") != nullptr;
}

bool soundDeviceMissing = false;  // the last init found no sound device

// Why slot i's file did not load, on standard error beside the slot's own line: what is wrong with the file,
// or, for a file that could be read, which formats the program reads.
void sayWhyNotLoaded(int i, const char* fileName) {
    std::string why = whyUnreadable(fileName, kInstrumentFileCap);
    if (why.empty() && isModuleFileName(fileName))
        why = "not a MOD, XM, S3M or IT song this program reads";
    else if (why.empty())
        why =
            "not a sample file this program reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, VOC and the other "
            "formats of libsndfile, 1000 to 192000 Hz, at most 8388607 frames; modules are named .mod, .xm, "
            ".s3m or .it)";
    std::fprintf(stderr, "tonewanderer: slot %d: %s: %s\n", i + 1, fileName, why.c_str());
}

}  // namespace

WrappedSample* createInstrumentFor(const char* fileName) {
    if (isEndlessScaleName(fileName)) return InfScaler::createN(theSettings->soundBufferLength);
    if (isModuleFileName(fileName)) {
        ModulePlayOptions options;
        options.trackerRules = theSettings->moduleTrackerRules != 0;
        options.separation = theSettings->moduleSeparation;
        return YMod::createN(fileName, theSettings->soundBufferLength, options);
    }
    return WrappedSample::createN(fileName);
}

struct GSound::PendingLoad {
    PendingLoad(int slot, const char* fileName) : slot(slot), fileName(fileName), load(fileName) {}
    int slot;
    std::string fileName;
    SampleLoadThread load;
};

GSound* GSound::createN() {
    GSound* bank = new (std::nothrow) GSound;
    if (bank != nullptr && bank->init() != 0) {
        bank->releaseAll();
        delete bank;
        bank = nullptr;
    }
    return bank;
}

bool GSound::noSoundDevice() { return soundDeviceMissing; }

GSound::GSound() = default;

GSound::~GSound() {
    setMidiSlotHand(nullptr);
    if (midiReceivedMessages() != 0 || midiDroppedMessages() != 0)
        std::printf("midi: %u messages, %u dropped\n", midiReceivedMessages(), midiDroppedMessages());
    releaseAll();
    delete rawMouse;  // lets the pointer go if it was confined
    rawMouse = nullptr;
}

int GSound::init() {
    reserve_voices(8, 0);
    set_volume_per_voice(1);
    chooseDriverBuffers();
    configureMidi();
    int r = installSound();
    soundDeviceMissing = r < 0;
    if (r < 0) {
        std::printf("ERROR: %d returned @ %s\n", r, "install_sound(DIGI_AUTODETECT, MIDI_NONE, NULL)");
        return r;
    }
    for (int i = 0; i < kSlots; ++i) {
        char* name = theSettings->fileName[i];
        if (loadSlot(i, name) != 0) {
            std::printf("failed to open %s \n", name);
            sayWhyNotLoaded(i, name);
            std::strcpy(name, "failed to load");
            theSettings->displayName[i] = name;
        } else {
            std::printf("%s \n", name);
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        if (startSlot(i) < 0) std::printf("failed to play #%d \n", i);
    }
    for (int i = 0; i < kSlots; ++i) slotKeys[i] = keyForLetter(theSettings->keyBind[i]);
    std::printf("%s\n", soundDriverDescription());
    setMidiSlotHand(&midiHand);
    std::printf("%s\n", midiPortLine());
    return 0;
}

signed char GSound::keyForLetter(char letter) {
    if (letter >= '0' && letter <= '9') return static_cast<signed char>(KEY_0 + (letter - '0'));
    if (letter >= 'A' && letter <= 'Z') return static_cast<signed char>(KEY_A + (letter - 'A'));
    if (letter >= 'a' && letter <= 'z') return static_cast<signed char>(KEY_A + (letter - 'a'));
    return 0;
}

int GSound::loadSlot(int i, const char* fileName) {
    if (!validSlot(i)) return -1;
    if (voices[i] != nullptr) freeSlot(i);
    WrappedSample* instrument = createInstrumentFor(fileName);
    if (instrument == nullptr) return -1;
    Voice* v = new (std::nothrow) Voice;
    if (v == nullptr) {
        delete instrument;
        return -1;
    }
    v->instrument = instrument;
    voices[i] = v;
    return 0;
}

int GSound::reloadSlot(int i, const char* fileName) {
    if (i >= kSlots) return -2;
    if (i < 0) return -2;
    Voice* v = voices[i];
    if (v == nullptr) {
        int r = loadSlot(i, fileName);
        if (r != 0) return r;
        r = startSlot(i);
        if (r < 0) {
            freeSlot(i);
            return r;
        }
        return 0;
    }
    WrappedSample* instrument = createInstrumentFor(fileName);
    if (instrument == nullptr) return -1;
    return installInstrument(i, instrument);
}

// Puts a new instrument into slot i (0..7): an empty slot gets a fresh Voice and is started, and is left empty
// again when it cannot start; an occupied slot keeps its Voice, pitch and frequency, its old instrument is
// stopped and freed and the new one starts at volume 0.
int GSound::installInstrument(int i, WrappedSample* instrument) {
    Voice* v = voices[i];
    if (v == nullptr) {
        v = new (std::nothrow) Voice;
        if (v == nullptr) {
            delete instrument;
            return -1;
        }
        v->instrument = instrument;
        voices[i] = v;
        int r = startSlot(i);
        if (r < 0) {
            freeSlot(i);
            return r;
        }
        return 0;
    }
    midiHand.detach(i);
    v->instrument->stop();
    delete v->instrument;
    v->instrument = instrument;
    v->volume = 0;
    startSlot(i);
    return 0;
}

void GSound::takeName(int i, const char* fileName) {
    std::strcpy(theSettings->fileName[i], fileName);
    refreshDisplayName(*theSettings, i);
}

void GSound::loadFromCommand(const char* text) {
    MailboxCommand command;
    if (!parseMailboxCommand(text, command)) return;
    if (pending != nullptr) {  // one load at a time: the one before is finished first
        pending->load.wait();
        pollLoad();
    }
    if (!isEndlessScaleName(command.name) && !isModuleFileName(command.name)) {
        try {
            pending = std::make_unique<PendingLoad>(command.slot, command.name);
            return;
        } catch (const std::bad_alloc&) {
            // no memory for the load's record: the file is loaded here and now instead
        }
    }
    if (reloadSlot(command.slot, command.name) != 0) return;
    takeName(command.slot, command.name);
}

bool GSound::loadPending() const { return pending != nullptr; }

void GSound::pollLoad() {
    if (pending == nullptr || !pending->load.finished()) return;
    std::unique_ptr<PendingLoad> done = std::move(pending);
    WrappedSample* instrument = WrappedSample::adoptN(done->load.take());
    if (instrument == nullptr) return;  // not a sample: the old instrument keeps playing
    if (installInstrument(done->slot, instrument) != 0) return;
    takeName(done->slot, done->fileName.c_str());
}

Voice* GSound::getVoice(int i) { return validSlot(i) ? voices[i] : nullptr; }

int GSound::startSlot(int i) {
    Voice* v = getVoice(i);
    if (v == nullptr) return -3;
    midiHand.detach(i);
    const int r = v->instrument->play(fadedVolume(*v), v->pan, v->frequency, 1);
    if (r >= 0) midiHand.attach(i, v->instrument, wrapsAround(v->instrument));
    return r;
}

void GSound::stopSlot(int i) {
    Voice* v = getVoice(i);
    if (v == nullptr) return;
    midiHand.detach(i);
    v->instrument->stop();
}

void GSound::freeSlot(int i) {
    Voice* v = getVoice(i);
    if (v == nullptr) return;
    midiHand.detach(i);
    delete v->instrument;
    delete v;
    voices[i] = nullptr;
}

void GSound::releaseAll() {
    pending.reset();  // waits for a load still running and frees what it read
    for (int i = 0; i < kSlots; ++i) {
        stopSlot(i);
        freeSlot(i);
    }
}
