// A listener at the sink for the latency benchmarks: a PipeWire capture stream on a sink's monitor that prints,
// for every onset (the first frame above a level after at least 50 ms below it), the graph's time of that frame:
//
//   twsinkonsets SINK THRESHOLD_DBFS      e.g. twsinkonsets cap -40
//
// prints "ready" once its stream is linked, then "onset NSEC" for each onset, where NSEC is the time on the
// graph's clock (CLOCK_MONOTONIC) at which the sink took that frame: the start of its cycle plus the frame's place
// in the cycle. The harness's MIDI sender (twmidisend) stamps what it sends on the same clock, so the two give the
// latency from an event's cycle to its first sound at the sink, with no recorder's lag in it. It runs until it is
// ended with SIGTERM or SIGINT.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kQuietFrames = kRate / 20;  // 50 ms below the level make the next frame above it an onset

pw_main_loop* loop = nullptr;
pw_stream* stream = nullptr;
float threshold = 0.01f;
int quietFrames = 0;
bool announced = false;

void onProcess(void*) {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (buffer == nullptr) return;
    const spa_data& d = buffer->buffer->datas[0];
    pw_time time{};
    pw_stream_get_time_n(stream, &time, sizeof time);
    if (d.data != nullptr && d.chunk != nullptr) {
        const auto* samples = static_cast<const float*>(SPA_PTROFF(d.data, d.chunk->offset, void));
        const uint32_t frames = d.chunk->size / (sizeof(float) * kChannels);
        for (uint32_t i = 0; i < frames; ++i) {
            const bool loud =
                std::fabs(samples[i * kChannels]) > threshold || std::fabs(samples[i * kChannels + 1]) > threshold;
            if (loud && quietFrames >= kQuietFrames)
                std::printf("onset %lld\n", static_cast<long long>(time.now + int64_t{i} * SPA_NSEC_PER_SEC / kRate));
            quietFrames = loud ? 0 : quietFrames + 1;
        }
        std::fflush(stdout);
    }
    pw_stream_queue_buffer(stream, buffer);
}

void onState(void*, pw_stream_state, pw_stream_state state, const char* error) {
    if (state == PW_STREAM_STATE_STREAMING && !announced) {
        announced = true;
        std::printf("ready\n");
        std::fflush(stdout);
    } else if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "twsinkonsets: %s\n", error != nullptr ? error : "stream error");
        pw_main_loop_quit(loop);
    }
}

const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onState;
    e.process = onProcess;
    return e;
}();

void quit(void*, int) { pw_main_loop_quit(loop); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: twsinkonsets SINK THRESHOLD_DBFS\n");
        return 2;
    }
    threshold = static_cast<float>(std::pow(10.0, std::atof(argv[2]) / 20.0));
    quietFrames = kQuietFrames;
    pw_init(&argc, &argv);
    loop = pw_main_loop_new(nullptr);
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGINT, quit, nullptr);
    pw_loop_add_signal(pw_main_loop_get_loop(loop), SIGTERM, quit, nullptr);
    stream = pw_stream_new_simple(
        pw_main_loop_get_loop(loop), "tw-sink-onsets",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Music",
                          PW_KEY_TARGET_OBJECT, argv[1], PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY,
                          "256/48000", nullptr),
        &events, nullptr);
    uint8_t podBuffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kRate;
    info.channels = kChannels;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    if (stream == nullptr ||
        pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                       PW_STREAM_FLAG_RT_PROCESS),
                          params, 1) < 0) {
        std::fprintf(stderr, "twsinkonsets: no PipeWire stream\n");
        return 1;
    }
    pw_main_loop_run(loop);
    pw_stream_destroy(stream);
    pw_main_loop_destroy(loop);
    pw_deinit();
    return 0;
}
