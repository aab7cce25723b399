/* plain_writer: the simplest ALSA client, to show what a sound path and the machine do to any program. It opens
 * DEVICE with PERIOD x PERIODS frames (16-bit stereo, 44100 Hz), writes a 440 Hz tone with blocking writes for
 * SECONDS, recovers every underrun it meets and prints their count on exit:  underruns N
 *
 *   plain_writer DEVICE PERIOD PERIODS SECONDS */
#include <alsa/asoundlib.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: plain_writer DEVICE PERIOD PERIODS SECONDS\n");
        return 2;
    }
    snd_pcm_uframes_t period = (snd_pcm_uframes_t)atoi(argv[2]);
    snd_pcm_uframes_t buffer = period * (snd_pcm_uframes_t)atoi(argv[3]);
    const long total = (long)(atof(argv[4]) * 44100);
    snd_pcm_t* pcm = NULL;
    int err = snd_pcm_open(&pcm, argv[1], SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        fprintf(stderr, "plain_writer: snd_pcm_open %s: %s\n", argv[1], snd_strerror(err));
        return 1;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = 44100;
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm, hw, 2)) < 0 ||
        (err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, NULL)) < 0 ||
        (err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, NULL)) < 0 ||
        (err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0 ||
        (err = snd_pcm_hw_params(pcm, hw)) < 0) {
        fprintf(stderr, "plain_writer: hw_params: %s\n", snd_strerror(err));
        return 1;
    }
    short* block = malloc(period * 4);
    if (block == NULL) return 1;
    long written = 0, underruns = 0;
    double phase = 0;
    while (written < total) {
        for (snd_pcm_uframes_t i = 0; i < period; ++i) {
            short v = (short)(8000 * sin(phase));
            block[2 * i] = block[2 * i + 1] = v;
            phase += 2 * M_PI * 440 / rate;
        }
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, block, period);
        if (n == -EPIPE) ++underruns;
        if (n < 0 && snd_pcm_recover(pcm, (int)n, 1) < 0) break;
        if (n > 0) written += n;
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    free(block);
    printf("underruns %ld\n", underruns);
    return 0;
}
