// The instrument interface of every slot, and the plain instrument that plays one sample file through Allegro's
// sample voices. The endless-scale and module instruments derive from it.
#pragma once

struct SAMPLE;

class WrappedSample {
public:
    WrappedSample();
    WrappedSample(const WrappedSample&) = delete;
    WrappedSample& operator=(const WrappedSample&) = delete;

    // The seven operations of every instrument, in this order. play and adjust take volume and pan (0..255, pan
    // 128 is the centre), frequency (thousandths of the instrument's own rate, 1000 plays it as recorded) and the
    // loop flag, and store all four in the fields below.
    virtual ~WrappedSample();
    virtual int play(int volume, int pan, int frequency, int loop);  // 0 or more: started; negative: failed
    virtual void adjust(int volume, int pan, int frequency, int loop);
    virtual void poll();  // once per frame
    virtual void stop();
    virtual int load(const char* fileName);  // 0: loaded; negative: failed
    virtual int prepare();                   // 0: ready without a file; -1: this class needs load
    // adjust with a pitch finer than thousandths, for pitches a keyboard sets (a cent is 0.58 thousandths): the
    // instrument plays `frequency` as closely as it can and keeps the nearest whole thousandth in `frequency`.
    virtual void adjustFine(int volume, int pan, double frequency, int loop);

    // A loaded sample instrument, or null when the file is missing or not a sample that can be played safely.
    static WrappedSample* createN(const char* fileName);
    // A sample instrument around a sample already loaded (by a SampleLoadThread), which it then owns; null,
    // with the sample freed, when there is no memory for the instrument or no sample.
    static WrappedSample* adoptN(SAMPLE* sample);

    int volume;
    int pan;
    int frequency;
    int loop;
    SAMPLE* sample;  // owned; null until load succeeds
    int voice;       // the voice play last started the sample on; -1: none
};

// A volume or pan as Allegro's voices take them: 0..255.
inline int allegroLevel(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Frequencies handed to Allegro's sample voices are kept within 1..kMaxSampleFrequency: Allegro multiplies the
// sample's own rate (at most 192000 Hz) by the frequency in an int, and a frequency of 0 or below makes its mixer
// read outside the sample.
constexpr int kMaxSampleFrequency = 11184;
