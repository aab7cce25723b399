// The pre-mix clients, which the playing driver's sound thread (the own ALSA driver's, the PipeWire output's)
// refills just before each mix, the mix cycle that brackets those refills and the mix itself, and the real-time
// priority such a thread asks for.
//
// Threads: the main thread adds and removes clients and waits for a mix cycle to end; the playing driver's sound
// thread runs the clients inside a mix cycle. Nothing here makes the sound thread wait for the main thread: the
// clients are a fixed table of atomic entries, and what must not happen during a mix waits on the main thread.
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

// Called by the playing driver's sound thread around one cycle of mixing: the pre-mix clients and Allegro's mix
// of that cycle run between the two.
void beginMixCycle();
void endMixCycle();

// Called by the playing driver's sound thread before each mix of `mixFrames` frames at `mixRate` Hz, inside a
// mix cycle.
void runPreMixClients(int mixFrames, int mixRate);

// On the main thread: returns once no mix cycle that began before the call is still running, so that what the
// call took away (a client, a voice stopped before it) is out of every mix from now on. Returns at once while the
// sound thread is between cycles or asleep; otherwise within the rest of one cycle.
void waitForMixCycle();
