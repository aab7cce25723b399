/* Where each written period of sound meets the sound server, for bench/feel_latency.sh. Preloaded into the
 * program, it wraps snd_pcm_writei: after each write it asks the device for its delay (snd_pcm_delay: frames
 * written but not yet played, the sound server's own latency included) and notes, on CLOCK_MONOTONIC, when the
 * write returned, how many frames it wrote, that delay, and the first frame louder than 1% of full scale (-1 for
 * none). Frame k of a write is heard at the sink at  time + (delay - frames + k) / rate.  Underruns are noted as
 * lines of their own, wherever the program meets them: -EPIPE from snd_pcm_writei, snd_pcm_avail_update,
 * snd_pcm_avail or snd_pcm_wait (a driver that waits for room sees most of them before it writes). The notes are kept
 * in memory and written at exit into the file named by TW_PCM_PROBE, one write a line:  SECONDS FRAMES DELAY FIRST_LOUD
 * RATE,  or  SECONDS xrun. Works for any driver that writes 16-bit interleaved sound with snd_pcm_writei. */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef snd_pcm_sframes_t (*writei_fn)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
typedef snd_pcm_sframes_t (*avail_fn)(snd_pcm_t*);
typedef int (*wait_fn)(snd_pcm_t*, int);

struct note {
    double time;
    long frames, delay, firstLoud;
    int rate; /* 0: an underrun */
};

enum { kMaxNotes = 1 << 21 }; /* about 100 minutes of 128-frame periods */
static struct note notes[kMaxNotes];
static int noteCount;
static snd_pcm_t* known;
static int knownRate, knownChannels, knownSigned;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void learn(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* hw;
    unsigned rate = 44100;
    snd_pcm_format_t format = SND_PCM_FORMAT_S16;
    unsigned channels = 2;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_current(pcm, hw) == 0) {
        snd_pcm_hw_params_get_rate(hw, &rate, NULL);
        snd_pcm_hw_params_get_format(hw, &format);
        snd_pcm_hw_params_get_channels(hw, &channels);
    }
    known = pcm;
    knownRate = (int)rate;
    knownChannels = (int)channels;
    knownSigned = snd_pcm_format_signed(format) == 1;
}

static void noteUnderrun(void) {
    if (noteCount < kMaxNotes) notes[noteCount++] = (struct note){now(), 0, 0, 0, 0};
}

snd_pcm_sframes_t snd_pcm_avail_update(snd_pcm_t* pcm) {
    static avail_fn real;
    if (real == NULL) real = (avail_fn)dlsym(RTLD_NEXT, "snd_pcm_avail_update");
    snd_pcm_sframes_t n = real(pcm);
    if (n == -EPIPE) noteUnderrun();
    return n;
}

snd_pcm_sframes_t snd_pcm_avail(snd_pcm_t* pcm) {
    static avail_fn real;
    if (real == NULL) real = (avail_fn)dlsym(RTLD_NEXT, "snd_pcm_avail");
    snd_pcm_sframes_t n = real(pcm);
    if (n == -EPIPE) noteUnderrun();
    return n;
}

int snd_pcm_wait(snd_pcm_t* pcm, int timeout) {
    static wait_fn real;
    if (real == NULL) real = (wait_fn)dlsym(RTLD_NEXT, "snd_pcm_wait");
    int r = real(pcm, timeout);
    if (r == -EPIPE) noteUnderrun();
    return r;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
    static writei_fn real;
    if (real == NULL) real = (writei_fn)dlsym(RTLD_NEXT, "snd_pcm_writei");
    snd_pcm_sframes_t n = real(pcm, buffer, size);
    if (noteCount >= kMaxNotes) return n;
    if (n == -EPIPE) {
        noteUnderrun();
        return n;
    }
    if (n <= 0) return n;
    if (pcm != known) learn(pcm);
    snd_pcm_sframes_t delay = 0;
    double t = now();
    snd_pcm_delay(pcm, &delay);
    long first = -1;
    const unsigned short* s = buffer;
    for (long i = 0; i < n * knownChannels && first < 0; ++i) {
        int v = knownSigned ? (short)s[i] : (int)s[i] - 32768;
        if (v > 327 || v < -327) first = i / knownChannels;
    }
    notes[noteCount++] = (struct note){t, (long)n, (long)delay, first, knownRate};
    return n;
}

__attribute__((destructor)) static void writeNotes(void) {
    const char* name = getenv("TW_PCM_PROBE");
    FILE* f = name != NULL ? fopen(name, "w") : NULL;
    if (f == NULL) return;
    for (int i = 0; i < noteCount; ++i) {
        if (notes[i].rate == 0)
            fprintf(f, "%.6f xrun\n", notes[i].time);
        else
            fprintf(f, "%.6f %ld %ld %ld %d\n", notes[i].time, notes[i].frames, notes[i].delay, notes[i].firstLoud,
                    notes[i].rate);
    }
    fclose(f);
}
