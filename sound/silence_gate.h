// When the sound driver may stop feeding the device: while no voice can be heard (every slot at volume 0 is how
// the instrument starts and idles), mixing silence only costs the processor and the sound server.
#pragma once

// What the driver knows of one mixer voice: started and not stopped, and its volume (0..255; for a ramp, the
// louder of its two ends).
struct VoiceLevel {
    bool playing;
    int volume;
};

// True while at least one voice can be heard.
bool anyVoiceAudible(const VoiceLevel* voices, int count);

// The driver asks before each period whether to mix and write it. A silent period is still written until
// `tailPeriods` of them in a row have been, so what the device holds plays out (a fade's end, the last period
// before the volume reached 0); then the gate closes and the driver stops the device and sleeps. The first
// audible period opens it again at once.
class SilenceGate {
public:
    explicit SilenceGate(int tailPeriods) : tail(tailPeriods) {}

    // audible: anyVoiceAudible for the voices now. True: mix and write this period; false: stay stopped.
    bool feed(bool audible) {
        if (audible) {
            silentPeriods = 0;
        } else if (silentPeriods <= tail) {
            ++silentPeriods;  // counts no further than closing needs: a long idle cannot overflow it
        }
        return silentPeriods <= tail;
    }

private:
    int tail;
    int silentPeriods = 0;
};
