// The module engine: one song in memory, its XM, S3M, IT and MOD loaders, the player and the mixer.
//
// Plain records and free functions. Every MOD__ function that takes a context returns -1 for success and 0 for
// failure, and 0 at once for a null context. Flags are 32-bit ints, -1 on and 0 off. Values marked "12 fractional
// bits" are stored as the value times 4096. The engine prints nothing, keeps no globals and allocates nothing while
// it renders; a context is used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(int) == 4, "the engine's results and flags are 32-bit ints");

// Sizes of the song records.
constexpr int MOD_MAX_CHANNELS = 64;
constexpr int MOD_MAX_PATTERNS = 256;
constexpr int MOD_MAX_ORDERS = 256;
constexpr int MOD_MAX_INSTRUMENTS = 128;
constexpr int MOD_SAMPLES_PER_INSTRUMENT = 16;
constexpr int MOD_MAX_SAMPLES = MOD_MAX_INSTRUMENTS * MOD_SAMPLES_PER_INSTRUMENT;  // 2048
constexpr int MOD_NUM_NOTES = 96;
constexpr int MOD_ENV_POINTS = 12;
constexpr int MOD_ENV_TICKS = 325;  // envelope tables cover ticks 0..324

// ModContext::kind
constexpr int MOD_KIND_NONE = 0;
constexpr int MOD_KIND_MOD = 1;
constexpr int MOD_KIND_S3M = 2;
constexpr int MOD_KIND_XM = 3;
constexpr int MOD_KIND_IT = 4;

// ModContext::songFlags: linear frequencies (64 period units a semitone), else Amiga periods.
constexpr int MOD_SONG_LINEAR = 1;
// ModContext::songFlags, S3M: volume slides step on every tick, as the tracker's first version slid them (the
// header's flag 64, or a song that version saved).
constexpr int MOD_SONG_FAST_SLIDES = 0x40;

// ModSample::playFlags
constexpr int MOD_PLAY_DATA = 1;   // the sample has frames
constexpr int MOD_PLAY_LOOP = 2;   // it loops, always forward once loaded
constexpr int MOD_PLAY_16BIT = 4;  // its frames are signed 16-bit, else signed 8-bit

// ModSample::type (as in the file)
constexpr int MOD_SAMPLE_LOOP_MASK = 3;  // 0 none, 1 forward, 2 or 3 ping-pong
constexpr int MOD_SAMPLE_PINGPONG = 2;
constexpr int MOD_SAMPLE_16BIT = 16;

// ModInstrument::volType and panType
constexpr int MOD_ENV_ON = 1;
constexpr int MOD_ENV_SUSTAIN = 2;
constexpr int MOD_ENV_LOOP = 4;
// ModItEnvelope::flags beside MOD_ENV_ON and MOD_ENV_LOOP (its sustain is a loop between two points).
constexpr int MOD_ENV_SUSTAIN_LOOP = 8;
constexpr int MOD_ENV_CARRY = 16;   // a new note of the instrument continues the envelope where the last one was
constexpr int MOD_ENV_FILTER = 32;  // the pitch envelope drives the filter's cutoff instead

// IT songs: the new note actions (what a sounding note does when the next one starts on its channel), the
// duplicate checks that find the notes a new one replaces, and the background voices that carry them on.
constexpr int MOD_NNA_CUT = 0;
constexpr int MOD_NNA_CONTINUE = 1;
constexpr int MOD_NNA_NOTE_OFF = 2;
constexpr int MOD_NNA_FADE = 3;
constexpr int MOD_DCT_OFF = 0;
constexpr int MOD_DCT_NOTE = 1;
constexpr int MOD_DCT_SAMPLE = 2;
constexpr int MOD_DCT_INSTRUMENT = 3;
constexpr int MOD_BACKGROUND_VOICES = 64;  // voices behind the song's channels that hold released notes
constexpr int MOD_MAX_VOICES = MOD_MAX_CHANNELS + MOD_BACKGROUND_VOICES;
constexpr int MOD_IT_ENV_POINTS = 25;
constexpr int MOD_IT_NOTES = 120;

// The longest sample the engine keeps, in frames including the fade tail: positions are unsigned 32-bit with
// 12 fractional bits, so length * 4096 must fit in 32 bits. A longer sample is cut to this length when loaded.
constexpr int32_t MOD_MAX_SAMPLE_FRAMES = 0xFFFFF;

// ModContext::gain, the automatic gain on the mixed output: 12 fractional bits, this is unity.
constexpr int32_t MOD_UNITY_GAIN = 4096;

// ModContext::separation: stereo separation in percent, 0 mono, 100 the channels' own panning.
constexpr int32_t MOD_FULL_SEPARATION = 100;

// One pattern cell, unpacked: five bytes.
struct ModCell {
    uint8_t note;          // 0 none, 1..96 a note in semitones, 97 key off; above 97 counts as none
    uint8_t instrument;    // 0 none, else an instrument number counted from 1
    uint8_t volumeColumn;  // XM volume-column byte (MOD: 16 + sample volume when the cell names an instrument)
    uint8_t effect;        // effect number, 0..15 the classic effects, up to 35 (Z); S3M: the command letter
                           // as the file stores it, 1..26 for A..Z
    uint8_t param;         // effect parameter
};
static_assert(sizeof(ModCell) == 5, "cells are five bytes");

struct ModPattern {
    int32_t headerLength;  // XM pattern header length as stored (not used); MOD 0
    int32_t packingType;   // XM packing type as stored; MOD 0
    int32_t numRows;       // at least 1 (XM up to 65535, MOD 64)
    int32_t packedSize;    // XM and S3M: the packed data's size as the file stores it; MOD 0
    ModCell* cells;        // numRows * numChannels cells, row by row; owned
};

struct ModEnvPoint {
    uint16_t x;  // tick of the point
    uint16_t y;  // envelope value there
};

struct ModSample {
    void* data;            // int8_t or int16_t frames (playFlags bit 2): a mono sample's, or a stereo sample's left
                           // side; owned; null without data. Frames 0..length inclusive are readable.
    int32_t length;        // frames once loaded (bytes while loading); includes the 255 tail frames of a
                           // sample that does not loop
    int32_t loopStart;     // first loop frame
    int32_t loopLength;    // frames in the loop, 0 without loop
    int32_t volume;        // default volume, 0..64 in a well-formed file, not clamped
    int32_t finetune;      // -128..127 (MOD: -128..112 in steps of 16)
    int32_t type;          // bits 0-1 loop mode as in the file, bit 4 16-bit; other bits kept
    int32_t panning;       // default panning 0..255 (MOD 128)
    int32_t relativeNote;  // signed semitones added to the played note
    int32_t reserved;      // XM: the sample header's reserved byte, stored only
    char name[23];         // terminated
    int32_t playFlags;     // MOD_PLAY_DATA | MOD_PLAY_LOOP | MOD_PLAY_16BIT; 0 without data
    // IT only (0 in the other formats).
    int32_t globalVolume;    // the sample's own volume, 0..64
    int32_t ownPanning;      // flag: the sample sets the channel's panning when a note starts it
    int32_t vibType;         // auto-vibrato: 0 sine, 1 ramp down, 2 square, 3 random
    int32_t vibSpeed;        // phase steps per tick, 256 a cycle
    int32_t vibDepth;        // 0..64
    int32_t vibSweep;        // depth gained per tick, in 1/256 of vibDepth
    ModSample* sustainLoop;  // the same frames looping over the sustain loop, played while the key is held;
                             // borrowed (the context owns it), null without a sustain loop
    int32_t sustainEnd;      // frame where the sustain loop ends in the file (its unrolled part starts here)
    // A stereo sample (IT, S3M): the right side's frames, laid out as data's (the same length, loop and tail);
    // owned; null for a mono sample.
    void* rightData;
};

struct ModItEnvPoint {
    uint16_t tick;
    int16_t value;  // volume 0..64, panning and pitch -32..32
};

// An IT envelope as the file gives it; the player walks it point by point.
struct ModItEnvelope {
    int32_t flags;      // MOD_ENV_ON, MOD_ENV_LOOP, MOD_ENV_SUSTAIN_LOOP, MOD_ENV_CARRY, MOD_ENV_FILTER
    int32_t numPoints;  // 0..25; an envelope with fewer than 2 points counts as off
    int32_t loopStart, loopEnd, sustainStart, sustainEnd;  // point numbers below numPoints
    ModItEnvPoint points[MOD_IT_ENV_POINTS];               // ticks rising
};

struct ModInstrument {
    int32_t headerSize;                // XM instrument header size as stored; MOD 0
    char name[23];                     // terminated; MOD empty
    int32_t type;                      // XM instrument type byte; MOD 0
    int32_t numSamples;                // 0..16; MOD 1
    int32_t sampleHeaderSize;          // XM size of each sample header as stored; MOD 0
    uint8_t sampleMap[MOD_NUM_NOTES];  // sample number 0..15 per note (MOD: the instrument's own index)
    ModEnvPoint volEnv[MOD_ENV_POINTS];
    ModEnvPoint panEnv[MOD_ENV_POINTS];
    int32_t numVolPoints;  // 0..12
    int32_t numPanPoints;  // 0..12
    // Sustain and loop points: the tick (x) of the point once the envelope is on, else the point number 0..11.
    int32_t volSustain;
    int32_t volLoopStart;
    int32_t volLoopEnd;
    int32_t panSustain;
    int32_t panLoopStart;
    int32_t panLoopEnd;
    int32_t volType;  // MOD_ENV_ON | MOD_ENV_SUSTAIN | MOD_ENV_LOOP; other bits kept
    int32_t panType;
    int32_t vibType;  // auto-vibrato, as read
    int32_t vibSweep;
    int32_t vibDepth;
    int32_t vibRate;
    int32_t fadeout;                        // volume fadeout per tick, 0..65535
    int32_t reserved;                       // XM: the word after the fadeout, stored only
    ModSample* noteSamples[MOD_NUM_NOTES];  // sample each note plays, null plays nothing; not owned
    uint8_t volEnvTable[MOD_ENV_TICKS];     // volume envelope per tick, 0..64 in a well-formed file
    uint8_t panEnvTable[MOD_ENV_TICKS];     // panning envelope per tick, 32 is neutral
    // IT only.
    uint8_t noteMap[MOD_IT_NOTES];           // the note each note plays, after the keyboard table
    ModSample* itNoteSamples[MOD_IT_NOTES];  // the sample each note plays, null none; not owned
    ModItEnvelope itEnv[3];                  // volume, panning, pitch (or filter)
    int32_t newNoteAction;                   // MOD_NNA_*
    int32_t duplicateCheck;                  // MOD_DCT_*
    int32_t duplicateAction;                 // what a duplicate does: MOD_NNA_CUT, MOD_NNA_NOTE_OFF or MOD_NNA_FADE
    int32_t itFadeout;                       // fade per tick out of 1024
    int32_t pitchPanSeparation;              // -32..32: panning moves by (note - centre) * separation / 8
    int32_t pitchPanCentre;                  // note 0..119
    int32_t globalVolume;                    // 0..128
    int32_t defaultPanning;                  // 0..64, -1 when the instrument sets none
    int32_t randomVolume;                    // 0..100 percent of swing
    int32_t randomPanning;                   // 0..64
    int32_t filterCutoff;                    // 0..127, -1 when the instrument sets none
    int32_t filterResonance;                 // 0..127, -1 when the instrument sets none
};

// Per-channel player state. Unless noted, volumes are 0..0x40000, panning 0..0xFF000 and periods carry
// 12 fractional bits.
struct ModChannel {
    int32_t note;                      // note of the cell last read on a trigger tick: 0..95, 96 key off, -1 none
    int32_t realNote;                  // note + the sample's relativeNote, -1 when the cell started no note
    int32_t volumeColumn;              // volume-column byte of that cell
    int32_t effect;                    // effect code of that cell (e * 16, E and X commands add the high nibble)
    int32_t param;                     // effect parameter (0..255; 0..15 for the extended codes)
    int32_t notePeriod;                // period of the note started by that cell, 0 when none
    int32_t instrumentIndex;           // 0-based instrument number of that cell, -1 none
    ModInstrument* pendingInstrument;  // instrument named last; takes effect with the next note; borrowed
    ModInstrument* instrument;         // instrument sounding; borrowed
    ModSample* sample;                 // sample sounding; borrowed
    int32_t baseNote;                  // realNote of the last note that restarted the sample
    int32_t basePeriod;                // period of the last note given
    int32_t period;                    // current period, moved by slides
    int32_t outPeriod;                 // period after arpeggio, glissando, vibrato and auto-vibrato
    int32_t minPeriod;                 // lower period limit
    int32_t maxPeriod;                 // upper period limit
    int32_t finetune;                  // -128..127
    int32_t volume;                    // note volume
    int32_t outVolume;                 // final volume
    int32_t leftVolume;                // left gain handed to the mixer (negative with surround)
    int32_t rightVolume;               // right gain handed to the mixer
    int32_t volumeSlide;               // volume slide memory, signed volume units per row
    int32_t fineVolumeSlide;           // fine volume slide memory
    int32_t channelVolume;             // 4096 = unity
    int32_t panning;                   // 0..0xFF000
    int32_t outPanning;                // after panbrello and envelope, 0..0x100000
    int32_t panningSlide;              // panning slide memory, signed
    int32_t volumeEnvelopeTick;        // index 0..324 into volEnvTable
    int32_t panningEnvelopeTick;       // index 0..324 into panEnvTable
    int32_t vibratoWaveform;           // E4x: bits 0-1 wave, bit 2 keeps the phase on new notes
    int32_t vibratoPosition;           // 64 steps a cycle, 12 fractional bits
    int32_t vibratoSpeed;              // 0..15
    int32_t vibratoDepth;              // 0..15
    int32_t tremoloWaveform;           // E7x, as vibratoWaveform
    int32_t tremoloPosition;           // as vibratoPosition
    int32_t tremoloSpeed;              // 0..15
    int32_t tremoloDepth;              // 0..15
    int32_t portamentoSpeed;           // 1xx/2xx memory
    int32_t tonePortamentoSpeed;       // 3xx memory
    int32_t tonePortamentoTarget;      // period tone portamento moves towards
    int32_t finePortamento;            // E1x/E2x memory
    int32_t extraFinePortamento;       // X1x/X2x memory
    int32_t arpeggioPeriod1;           // period of baseNote plus the low nibble
    int32_t arpeggioPeriod2;           // period of baseNote plus the high nibble
    int32_t arpeggioTick;              // 0, 1, 2 in turn
    int32_t tremorTick;                // Txy tick counter
    int32_t tremorOnTicks;             // x + 1
    int32_t tremorOffTicks;            // y + 1
    int32_t tremorMute;                // -1 while the tremor silences the channel
    int32_t retrigTick;                // Rxy tick counter
    int32_t retrigInterval;            // Rxy y, ticks between restarts
    int32_t retrigVolume;              // Rxy x, index of the volume change
    int32_t panbrelloWaveform;         // X5x value
    int32_t panbrelloPosition;         // 256 steps a cycle
    int32_t panbrelloSpeed;            // 0..15
    int32_t panbrelloDepth;            // 0..15
    int32_t loopCount;                 // E6x repetitions done
    int32_t loopRow;                   // E6x loop start row
    int32_t keyOff;                    // -1 once the key is released
    int32_t fadeoutVolume;             // fadeout multiplier 0..0x10000
    int32_t autoVibratoPosition;       // 256 steps a cycle
    int32_t autoVibratoDepth;          // current depth, 12 fractional bits
    int32_t surround;                  // -1 while the left output is phase-inverted
    uint32_t position;                 // sample position in frames, 12 fractional bits
    uint32_t step;                     // position increase per output frame, 12 fractional bits
    int32_t sampleOffset;              // 9xx memory, units of 256 frames
    int32_t highOffset;                // XAx value, units of 65536 frames
    int32_t glissando;                 // -1 while E3x glissando is on
    int32_t volumeColumnParam;         // volume-column parameter memory (low nibble)
    int32_t sharedParam;               // S3M: the last nonzero parameter of the commands that share one memory
    ModSample* mixSample;              // sample mixed in the previous mixing block; borrowed
    uint32_t mixPosition;              // position at the end of that block
    int32_t mixLastLeft;               // last left value the channel added in that block
    int32_t mixLastRight;              // last right value
    int32_t mixLeftVolume;             // left gain used in that block
    int32_t mixRightVolume;            // right gain used in that block
    // IT only.
    int32_t itEnvTick[3];      // ticks into the volume, panning and pitch envelopes
    int32_t itEnvValue[3];     // their values on this tick (volume 0..64, others -32..32)
    int32_t itFade;            // the note's fade left, 1024 full; falls while noteFade is on
    int32_t noteFade;          // flag: the note is fading
    int32_t newNoteAction;     // MOD_NNA_* of the sounding note
    int32_t background;        // flag: a background voice carrying a released note
    int32_t owner;             // background voice: the channel whose note it carries
    int32_t itNote;            // the note sounding, 0..119, -1 none
    int32_t instrumentVolume;  // the instrument's volume with its random swing, 0..128
    int32_t envelopesOff;      // S77, S79, S7B: bit 0 volume, 1 panning, 2 pitch envelope switched off
    int32_t filterCutoff;      // 0..127
    int32_t filterResonance;   // 0..127
    int32_t filterOn;          // flag: the voice runs through the low-pass filter
    int32_t filterA0;          // filter coefficients, 24 fractional bits
    int32_t filterB0;
    int32_t filterB1;
    int32_t filterY1;  // the filter's last two outputs, 16-bit sample scale
    int32_t filterY2;
    int32_t filterRightY1;  // the same for the right side of a stereo sample
    int32_t filterRightY2;
    int32_t macro;               // SFx: the parametered macro Zxx below 0x80 runs (0 cutoff, 1 resonance)
    uint8_t memory[27];          // IT effect memories by letter, 1..26 (A..Z)
    uint8_t volumeColumnMemory;  // IT volume-column slides a..d
};

struct ModContext {
    int32_t kind;  // MOD_KIND_NONE, MOD_KIND_MOD, MOD_KIND_S3M, MOD_KIND_XM or MOD_KIND_IT

    // Player: settings that survive resets and reloads, then the playing position and the mixer's state.
    int32_t loopSong;           // flag: follow the song's own loops and restart position; 0 play straight through
    int32_t autoGain;           // flag: mix with headroom and lower the gain before a block would clip
    int32_t trackerRules;       // flag: play effects as the tracker that wrote the song did (MOD, S3M and XM
                                // songs; IT songs play one way); 0 the engine's own rules
    int32_t separation;         // stereo separation, 0..100 percent (MOD_FULL_SEPARATION: the channels' panning)
    int32_t songEnd;            // -1 once the sequencer has run past the end of the song
    int32_t tick;               // ticks elapsed in the current row
    int32_t speed;              // ticks per row, at least 1
    int32_t tempo;              // beats per minute
    int32_t mixRate;            // output rate in Hz
    int32_t tickSamples;        // output frames per tick: mixRate * 5 / (tempo * 2)
    int32_t tickCountdown;      // output frames still to render before the next tick
    int32_t row;                // current row of the current pattern
    int32_t jumpOrder;          // order position to move to when the row ends, -1 none
    int32_t breakRow;           // row to move to when the row ends, -1 none
    int32_t patternDelay;       // extra row-lengths of ticks in the current row (EEx)
    int32_t extraTicks;         // extra ticks in the current row (X6x)
    int32_t order;              // current position in orders
    int32_t globalVolume;       // 0..0x40000
    int32_t globalVolumeSlide;  // Hxy memory, signed, global-volume units per row
    int32_t masterVolume;       // 4096 = unity (MOD__SetVolume)
    int32_t gain;               // automatic gain on the mixed output, 0..4096 (MOD_UNITY_GAIN)
    int32_t limiterGain;        // the same gain with 16 fractional bits, as the limiter follows it; private
    int32_t limiterHold;        // output frames the limiter still holds its gain before it recovers; private
    int32_t declickLeft;        // click-removal offsets, fading by 1/64 per frame
    int32_t declickRight;
    uint32_t randomState;  // noise source of auto-vibrato type 4; seeded by MOD__Reset
    int32_t clampCount;    // output values clamped to 16 bits since the last reset (stops at INT32_MAX)

    // Song header.
    char idText[17];       // XM identification text, not terminated; MOD: first character 0
    char songName[21];     // terminated
    int32_t idByte;        // XM marker byte (26); MOD 0
    char trackerName[21];  // XM only, terminated; MOD empty
    int32_t version;      // the header's version: XM the format's, S3M the saving tracker's, IT the one it needs; MOD 0
    int32_t headerSize;   // XM header size as stored; MOD 0
    int32_t songLength;   // order entries in the song (XM 1..256; MOD the stored byte, unchecked)
    int32_t restartPos;   // order index the song continues at after its end (XM unchecked; MOD 0)
    int32_t numChannels;  // 1..64
    int32_t numPatterns;  // 1..256
    int32_t numInstruments;  // 1..128
    int32_t songFlags;       // MOD_SONG_LINEAR, MOD_SONG_FAST_SLIDES; 0: Amiga periods
    int32_t defaultSpeed;    // ticks per row at the start; MOD 6
    int32_t defaultTempo;    // beats per minute at the start; MOD 125
    // The song's global volume at the start: S3M 0..64, IT 0..128; MOD and XM start at full volume whatever it
    // holds.
    int32_t songVolume;
    // The song's mixing volume: S3M the header's master volume byte (bit 7 stereo), IT 0..128; MOD and XM 0.
    int32_t mixVolume;
    // Each channel's panning at the start: S3M 0..255; IT 0..64, 100 surround, plus 128 for a channel switched
    // off. MOD and XM start as their rules say.
    uint8_t channelPanning[MOD_MAX_CHANNELS];

    // Song content, owned by the context.
    uint8_t orders[MOD_MAX_ORDERS];                   // pattern numbers in playing order
    ModPattern* patterns[MOD_MAX_PATTERNS];           // null from numPatterns on
    ModSample* samples[MOD_MAX_SAMPLES];              // sample s of instrument i at i * 16 + s, null without one
    ModInstrument* instruments[MOD_MAX_INSTRUMENTS];  // entry i is instrument i + 1 of the cells

    // The song's channels, then (IT) the background voices.
    ModChannel channels[MOD_MAX_VOICES];

    // IT only.
    // Header flags: bit 2 instruments, 4 old effects, 5 compatible Gxx (bit 3, linear slides, is read into
    // songFlags).
    int32_t itFlags;
    int32_t itChannelVolume[MOD_MAX_CHANNELS];  // 0..64
    int32_t numSamples;                         // samples the file declares
};

// A row of the MOD signature table: the four characters at offset 1080 and what they mean.
struct ModSignature {
    char text[4];
    int32_t channels;
    int32_t instruments;  // sample headers in the file, 15 or 31
};
constexpr int MOD_NUM_SIGNATURES = 52;
extern const ModSignature ModSignatureTable[MOD_NUM_SIGNATURES];

// Amiga periods of seven octaves, lowest note first; MOD note numbers start at 25 for entry 0.
constexpr int MOD_NUM_PERIODS = 84;
extern const int16_t ModPeriodTable[MOD_NUM_PERIODS];

// Context and song.
ModContext* MOD__Create();          // a new empty context, null when memory runs out
int MOD__Destroy(ModContext* ctx);  // unloads and frees the context
// Frees the song held, then loads the file's bytes (XM tried first, then S3M, then IT, then MOD), sets kind and
// rewinds the player. The buffer is only read and may be freed as soon as the call returns.
int MOD__Load(ModContext* ctx, const void* data, size_t size);
int MOD__LoadXM(ModContext* ctx, const void* data, size_t size);   // sets neither kind nor the player
int MOD__LoadMOD(ModContext* ctx, const void* data, size_t size);  // sets neither kind nor the player
int MOD__LoadS3M(ModContext* ctx, const void* data, size_t size);  // sets neither kind nor the player
int MOD__LoadIT(ModContext* ctx, const void* data, size_t size);   // sets neither kind nor the player
int MOD__Unload(ModContext* ctx);                                  // frees patterns, instruments and samples; kind 0

// Records. The New functions return zero-filled records, null when memory runs out; the Free functions free
// the record and what it owns (0 for a null pointer).
ModPattern* MOD__NewPattern();
ModInstrument* MOD__NewInstrument();
ModSample* MOD__NewSample();
int MOD__FreePattern(ModPattern* pattern);
int MOD__FreeInstrument(ModInstrument* instrument);
int MOD__FreeSample(ModSample* sample);
// Last step of loading a sample with data (frames in place, counts in frames, playFlags set): a looping sample
// is cut at its loop end and gets a guard frame (a copy of the loop start), any other gets a 256-frame fade tail;
// a stereo sample's right side gets the same.
void MOD__FinishSample(ModSample* sample);

// Player controls.
int MOD__Reset(ModContext* ctx);                       // rewinds the song and resets all player state
int MOD__ResetPatternLoops(ModContext* ctx);           // clears loopCount and loopRow of all 64 channels
int MOD__SetVolume(ModContext* ctx, int volume);       // master volume, 256 = unity, no upper limit
int MOD__SetRate(ModContext* ctx, int rate);           // output rate in Hz; 44100 when not positive
int MOD__SetLoop(ModContext* ctx, int flag);           // loopSong
int MOD__SetAutoGain(ModContext* ctx, int flag);       // autoGain
int MOD__SetTrackerRules(ModContext* ctx, int flag);   // trackerRules
int MOD__SetSeparation(ModContext* ctx, int percent);  // separation, clamped to 0..100

// Where the song goes next: the place (order, row, tick) the next processed tick plays, a row beyond its pattern
// counting as row 0, and how many output frames the current tempo gives a tick at `rate` (rate * 5 / (tempo * 2),
// at least 1). A song that has run past its end is rewound first, as the renderer does: to its restart position
// when it follows its loops (0 otherwise, with one silent tick owed). The sequencer and the tools measuring songs
// share it.
struct ModNextTick {
    int32_t order;
    int32_t row;
    int32_t tick;
    int32_t rewinds;     // flag: the song has ended and starts again at order/row
    int32_t silentTick;  // flag: a silent tick comes first (a song played straight through starts over)
    int32_t tickFrames;  // frames per tick at the rate asked for
};
int MOD__NextTick(const ModContext* ctx, int rate, ModNextTick* next);

// Rendering: frames interleaved 16-bit stereo words, left in the low half, each sample unsigned
// (signed value + 32768). MOD__Render processes ticks as they fall due; MOD__Mix mixes without ticking.
int MOD__Render(ModContext* ctx, uint32_t* buffer, int frames);
int MOD__Mix(ModContext* ctx, uint32_t* buffer, int frames);

// Pitch, in the song's frequency mode (songFlags bit 0 linear, else Amiga). Periods carry 12 fractional bits.
int MOD__NoteToPeriod(ModContext* ctx, int note, int finetune);    // 0 for a null context
int MOD__PeriodToNote(ModContext* ctx, int period, int finetune);  // nearest note; 0 for a null context
