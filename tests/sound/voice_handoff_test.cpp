// The voices' releases handed to the sound thread, and the pre-mix clients' table beside them: each release is
// applied once, a new start of the voice drops one still pending, the sound thread's side never waits, and the
// main thread's removal returns only once the sound thread is out of the client and out of the mix cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sound/premix_clients.h"
#include "sound/voice_handoff.h"

namespace {

std::vector<int> released;
void recordRelease(int voice) { released.push_back(voice); }

TEST(VoiceHandoff, AppliesEachPendingReleaseOnceUnlessTheVoiceStartsAnew) {
    // Steps: p<voice> posts, c<voice> cancels, a applies (what it releases after the colon).
    const struct {
        const char* steps;
        const char* releases;
    } cases[] = {
        {"p3 a", "3"},
        {"p3 a a", "3"},            // applied once
        {"p3 p3 a", "3"},           // posted twice while pending: one release
        {"p3 c3 a", ""},            // started anew before the sound thread came: nothing released
        {"p3 a c3 p3 a", "3 3"},    // released, started again, released again
        {"p5 p1 p63 a", "1 5 63"},  // different voices: each once
        {"p64 p-1 a", ""},          // outside the mixer's voices: ignored
        {"c7 a", ""},               // nothing pending: a cancel does nothing
    };
    for (const auto& c : cases) {
        VoiceHandoff handoff;
        released.clear();
        for (const char* s = c.steps; *s != '\0'; ++s) {
            if (*s == 'a') handoff.applyPending(recordRelease);
            if (*s == 'p' || *s == 'c') {
                const int voice = std::stoi(s + 1);
                if (*s == 'p') handoff.post(voice);
                if (*s == 'c') handoff.cancel(voice);
            }
        }
        std::string got;
        for (int voice : released) got += (got.empty() ? "" : " ") + std::to_string(voice);
        EXPECT_EQ(got, c.releases) << c.steps;
    }
}

// A start of the voice while the sound thread is inside its release waits for that release to finish, so the
// release cannot undo the new start; the cancel reports that nothing was dropped.
std::atomic<bool> insideRelease{false};
std::atomic<bool> releaseDone{false};
void slowRelease(int) {
    insideRelease.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    releaseDone.store(true);
}

TEST(VoiceHandoff, ANewStartWaitsForTheReleaseInProgress) {
    VoiceHandoff handoff;
    handoff.post(2);
    std::thread sound([&] { handoff.applyPending(slowRelease); });
    while (!insideRelease.load()) std::this_thread::yield();
    EXPECT_FALSE(handoff.cancel(2));
    EXPECT_TRUE(releaseDone.load());
    sound.join();
    EXPECT_FALSE(handoff.pending(2));
}

struct CountingClient : PreMixClient {
    std::atomic<int> calls{0};
    std::atomic<bool> hold{false};  // while set, the call stays inside
    std::atomic<bool> inside{false};
    void preMix(int, int) override {
        inside.store(true);
        while (hold.load()) std::this_thread::yield();
        calls.fetch_add(1);
        inside.store(false);
    }
};

TEST(PreMixClients, RemovalReturnsOnlyOnceTheSoundThreadLeftTheClient) {
    CountingClient client;
    client.hold.store(true);
    ASSERT_TRUE(addPreMixClient(&client));
    std::thread sound([] {
        beginMixCycle();
        runPreMixClients(64, 48000);
        endMixCycle();
    });
    while (!client.inside.load()) std::this_thread::yield();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        removePreMixClient(&client);
        removed.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed.load()) << "returned while the sound thread was inside the client";
    client.hold.store(false);
    remover.join();
    sound.join();
    EXPECT_FALSE(client.inside.load());
    beginMixCycle();
    runPreMixClients(64, 48000);  // removed: no longer called
    endMixCycle();
    EXPECT_EQ(client.calls.load(), 1);
}

TEST(PreMixClients, AFullTableRefusesAndAFreedEntryIsUsedAgain) {
    std::vector<CountingClient> many(17);
    int added = 0;
    while (added < 17 && addPreMixClient(&many[added])) ++added;
    EXPECT_EQ(added, 16);
    removePreMixClient(&many[3]);  // between mix cycles: returns at once
    EXPECT_TRUE(addPreMixClient(&many[16]));
    beginMixCycle();
    runPreMixClients(64, 48000);
    endMixCycle();
    EXPECT_EQ(many[3].calls.load(), 0);
    EXPECT_EQ(many[16].calls.load(), 1);
    for (auto& client : many) removePreMixClient(&client);
}

}  // namespace
