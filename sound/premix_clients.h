// The pre-mix clients, which the playing driver's sound thread (the own ALSA driver's, the PipeWire output's)
// refills just before each mix, and the real-time priority such a thread asks for.
//
// Threads: the main thread adds and removes clients; the playing driver's sound thread runs them.
#pragma once

// Called by the sound thread just before each mix, with the frames that mix makes and the mixing rate: a client
// refills the voices it owns up to what that mix reads. It must not block, allocate or log.
class PreMixClient {
public:
    virtual void preMix(int mixFrames, int mixRate) = 0;

protected:
    ~PreMixClient() = default;
};

// Registers a client (false when the table is full). After removePreMixClient returns, the sound thread no
// longer calls the client and is not inside it.
bool addPreMixClient(PreMixClient* client);
void removePreMixClient(PreMixClient* client);

// The real-time priority a sound thread asks for: above the desktop, below the sound server's own threads, and
// no more than RLIMIT_RTPRIO allows where that is set.
int soundThreadRealtimePriority();

// Called by the playing driver's sound thread before each mix of `mixFrames` frames at `mixRate` Hz.
void runPreMixClients(int mixFrames, int mixRate);
