// The frame's background on a memory bitmap: the in-place blur, the chain's pull and bounce, the black fill.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "display/gfx.h"
#include "tests/support/program_globals.h"

namespace {

class Frame : public ::testing::Test, protected ProgramGlobals {
protected:
    static void SetUpTestSuite() {
        installAllegroWithoutDevices();
        set_color_depth(32);
    }
    void SetUp() override {
        animFrame = 0;
        ASSERT_EQ(gfx.makeBuffer(640, 480), 0);
    }

    int green(int x, int y) { return getg(getpixel(gfx.buffer, x, y)); }
};

TEST_F(Frame, BufferHasTheMarginAndStartsBlack) {
    EXPECT_EQ(gfx.buffer->w, 648);
    EXPECT_EQ(gfx.buffer->h, 488);
    EXPECT_EQ(gfx.greenMask, makecol(0, 255, 0));
    EXPECT_EQ(getpixel(gfx.buffer, 2, 0), makecol(0, 0, 0));
    EXPECT_EQ(gfx.chainX[5], (5 * 1234) % 640);
    EXPECT_EQ(gfx.chainY[5], (5 * 3245) % 480);
    EXPECT_EQ(gfx.chainDX[0], -1);
    EXPECT_EQ(gfx.chainDY[1], 0);
    EXPECT_EQ(gfx.chainDX[2], 1);
}

TEST_F(Frame, BlurIsInPlaceTopToBottomAndKeepsOnlyGreen) {
    putpixel(gfx.buffer, 5, 5, makecol(90, 200, 70));
    gfx.blurGreen();
    // Row 4 averages row 3 (black) and row 5; row 5 then uses the new row 4 and never its own old value.
    const int expected[][2] = {{3, 0}, {4, 100}, {5, 50}, {6, 25}, {7, 12}, {8, 6}};
    for (const auto& e : expected) EXPECT_EQ(green(5, e[0]), e[1]) << "row " << e[0];
    EXPECT_EQ(getr(getpixel(gfx.buffer, 5, 4)), 0);
    EXPECT_EQ(getb(getpixel(gfx.buffer, 5, 4)), 0);
    EXPECT_EQ(green(4, 4), 0) << "no sideways spread";
}

TEST_F(Frame, BlurLeavesTheOutermostRowsAndColumns) {
    clear_to_color(gfx.buffer, makecol(0, 200, 0));
    gfx.blurGreen();
    EXPECT_EQ(green(0, 100), 200);
    EXPECT_EQ(green(647, 100), 200);
    EXPECT_EQ(green(100, 0), 200);
    EXPECT_EQ(green(100, 487), 200);
    EXPECT_EQ(green(100, 100), 200);
}

TEST_F(Frame, FirstFramePullsPointsOneToFourTowardTheMouse) {
    mouse_x = 320;
    mouse_y = 240;
    int x[kChainPoints];
    int y[kChainPoints];
    for (int i = 0; i < kChainPoints; ++i) {
        x[i] = gfx.chainX[i];
        y[i] = gfx.chainY[i];
    }
    gfx.drawScene();
    for (int i = 0; i < 7; ++i) {
        bool pulled = i >= 1 && i <= 4;
        int ex = x[i] + (pulled ? (320 - x[i]) >> 4 : 0) + ((i % 3) - 1);
        int ey = y[i] + (pulled ? (240 - y[i]) >> 4 : 0) + ((i % 3) - 1);
        EXPECT_EQ(gfx.chainX[i], ex) << "point " << i;
        EXPECT_EQ(gfx.chainY[i], ey) << "point " << i;
    }
}

TEST_F(Frame, PointBeyondTheReachTurnsInTheSameFrame) {
    gfx.chainX[0] = -100;  // point 0 moves left
    gfx.chainY[0] = 580;   // and up from below the reach: it stays
    gfx.drawScene();
    EXPECT_EQ(gfx.chainX[0], -99);
    EXPECT_EQ(gfx.chainDX[0], 1);
    EXPECT_EQ(gfx.chainY[0], 579);
    EXPECT_EQ(gfx.chainDY[0], -1);
}

TEST_F(Frame, WithoutAnimationEveryFrameStartsBlackAndShowsTheCross) {
    settings.backgroundAnimation = 0;
    clear_to_color(gfx.buffer, makecol(0, 200, 0));
    mouse_x = 100;
    mouse_y = 50;
    gfx.drawScene();
    EXPECT_EQ(green(300, 300), 0);
    EXPECT_EQ(getpixel(gfx.buffer, 98, 48), makecol(255, 255, 255));
    EXPECT_EQ(getpixel(gfx.buffer, 102, 48), makecol(255, 255, 255));
    EXPECT_EQ(getpixel(gfx.buffer, 100, 50), makecol(255, 255, 255));
    EXPECT_EQ(getpixel(gfx.buffer, 100, 48), makecol(0, 0, 0));
}

TEST_F(Frame, AnimationCounterWrapsAfterTwentyFourBits) {
    animFrame = 16777215;
    gfx.drawScene();
    EXPECT_EQ(animFrame, 0);
}

// The chain's segments look exactly as line() draws them: inside the bitmap, across its edges (where line() clips),
// wholly outside, single points, and inside a narrower clipping rectangle.
TEST_F(Frame, ChainSegmentsArePixelForPixelTheLibraryLine) {
    BITMAP* ours = create_bitmap(648, 488);
    BITMAP* library = create_bitmap(648, 488);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(library, nullptr);
    auto same = [&] {
        for (int y = 0; y < ours->h; ++y)
            if (std::memcmp(ours->line[y], library->line[y], static_cast<size_t>(ours->w) * 4) != 0) return false;
        return true;
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(-120, 767), y(-120, 607), colour(1, 0xFFFFFF);
    for (int clipped : {0, 1}) {
        clear_to_color(ours, 0);
        clear_to_color(library, 0);
        if (clipped) {
            set_clip_rect(ours, 30, 40, 600, 400);
            set_clip_rect(library, 30, 40, 600, 400);
        }
        for (int k = 0; k < 4000; ++k) {
            int x1 = x(random), y1 = y(random), c = colour(random);
            int x2 = k % 50 == 0 ? x1 : x(random), y2 = k % 50 == 0 ? y1 : y(random);
            GGfx::chainSegment(ours, x1, y1, x2, y2, c);
            line(library, x1, y1, x2, y2, c);
        }
        EXPECT_TRUE(same()) << (clipped ? "inside a clipping rectangle" : "whole bitmap");
    }
    destroy_bitmap(ours);
    destroy_bitmap(library);
}

}  // namespace
