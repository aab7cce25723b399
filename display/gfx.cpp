#include "display/gfx.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>

#include "program/app.h"
#include "program/clock.h"
#include "program/globals.h"
#include "program/settings.h"
#include "voices/sound.h"

namespace {

std::int64_t lastFrameNs = 0;  // monotonic clock when the previous frame ended, in ns; 0 before the first

constexpr int kAnimFrameLimit = 16777215;  // 2^24 - 1
constexpr int kFrameMs = 17;               // about 59 frames per second
constexpr int kPullEveryFrames = 60;       // the group of points pulled toward the mouse moves on this often
constexpr int kPulledPoints = 4;
constexpr int kBounceReach = 100;  // points may wander this far outside the screen before they turn

// The cross is hidden while a slot key is held, as the voice bank's last update saw it.
bool anySlotKeyHeld() { return theApp != nullptr && theApp->sound != nullptr && theApp->sound->anyKeyHeld != 0; }

bool screenSizeIsPossible(int w, int h) { return w >= 0 && w <= kMaxScreenSide && h >= 0 && h <= kMaxScreenSide; }

// Moves one coordinate by its step and turns it around beyond the reach.
void bounce(int& pos, int& step, int limit) {
    if (pos < -kBounceReach || pos > limit + kBounceReach) {
        step = -step;
        pos = pos < -kBounceReach ? -kBounceReach + 1 : limit + kBounceReach - 1;
    }
}

// Walks a line's pixels as Allegro's do_line does (Bresenham's steps along the longer axis), storing each pixel that
// lies inside the bitmap's clipping rectangle straight into its row. Called with the rectangle's test lifted out when
// the whole line lies inside it.
template <bool kClip>
void walkLine32(BITMAP* bmp, int x1, int y1, int x2, int y2, std::uint32_t colour) {
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int sx = dx >= 0 ? 1 : -1;
    const int sy = dy >= 0 ? 1 : -1;
    const int ax = dx * sx;
    const int ay = dy * sy;
    const bool alongX = ax >= ay;
    const int steps = alongX ? ax : ay;  // pixels after the first
    const int minor = alongX ? ay : ax;
    // The error term counts in whole lengths of the longer axis; the minor axis moves when it reaches 0, in
    // either direction (do_line mirrors its comparisons with the direction, so a tie falls the same way).
    const int i1 = 2 * minor;
    int dd = i1 - steps;
    const int i2 = dd - steps;
    int x = x1, y = y1;
    const int cl = bmp->cl, cr = bmp->cr, ct = bmp->ct, cb = bmp->cb;
    for (int n = 0; n <= steps; ++n) {
        if (!kClip || (x >= cl && x < cr && y >= ct && y < cb))
            reinterpret_cast<std::uint32_t*>(bmp->line[y])[x] = colour;
        if (dd >= 0) {
            if (alongX)
                y += sy;
            else
                x += sx;
            dd += i2;
        } else {
            dd += i1;
        }
        if (alongX)
            x += sx;
        else
            y += sy;
    }
}

}  // namespace

void sleepUntil(std::int64_t dueNs) {
    const timespec until = timespecOfNs(dueNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

GGfx* GGfx::createN() {
    GGfx* gfx = new (std::nothrow) GGfx;
    if (gfx != nullptr && gfx->setUp() != 0) {
        delete gfx;
        gfx = nullptr;
    }
    return gfx;
}

GGfx::~GGfx() {
    if (buffer != nullptr) destroy_bitmap(buffer);
    buffer = nullptr;
}

int GGfx::setUp() {
    int depth = desktop_color_depth();
    if (depth == 0) {
        std::printf("ERROR: cant get desktop_color_depth (%d) \n", depth);
        return -1;
    }
    set_color_depth(depth);
    colorDepth = depth;
    std::printf("color_depth = %d \n", depth);
    if (depth != 32) {
        std::printf("not 32bit-color: No Background animation \n");
        theSettings->backgroundAnimation = 0;
    }

    // X takes no side beyond 32767 pixels and Allegro sizes the screen's image in 32-bit arithmetic: a larger
    // size, or a negative one (which X reads as a huge one), would end the program inside Allegro. Such a mode
    // is refused here, as the system refuses a mode it cannot give.
    if (!screenSizeIsPossible(theSettings->screenWidth, theSettings->screenHeight)) return -1;

    int r = -1;
    if (theSettings->windowed == 0)
        r = set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, theSettings->screenWidth, theSettings->screenHeight, 0, 0);
    if (theSettings->windowed != 0 || r < 0) {
        theSettings->releaseMouse = -1;
        r = set_gfx_mode(GFX_AUTODETECT_WINDOWED, theSettings->screenWidth, theSettings->screenHeight, 0, 0);
        if (r >= 0) r = set_display_switch_mode(SWITCH_BACKGROUND);
    }
    if (r < 0) return -1;

    width = SCREEN_W;
    height = SCREEN_H;
    std::printf("fgx_mode width = %d, height = %d \n", width, height);
    return makeBuffer(width, height);
}

int GGfx::makeBuffer(int w, int h) {
    width = w;
    height = h;
    buffer = create_bitmap(width + 2 * kBufferMargin, height + 2 * kBufferMargin);
    if (buffer == nullptr) return -1;
    putpixel(buffer, 2, 0, makecol(0, 255, 0));
    greenMask = getpixel(buffer, 2, 0);
    clear_to_color(buffer, makecol(0, 0, 0));
    for (int i = 0; i < kChainPoints; ++i) {
        // A screen of width or height 0 has no room to spread the chain over: it starts at 0.
        chainX[i] = width > 0 ? (i * 1234) % width : 0;
        chainY[i] = height > 0 ? (i * 3245) % height : 0;
        chainDX[i] = chainDY[i] = (i % 3) - 1;
    }
    return 0;
}

void GGfx::frame() {
    if (theSettings->backgroundAnimation != 0 || sceneChanged()) {
        drawScene();
        present();
    }
    pace();
}

bool GGfx::PanelState::operator==(const PanelState& o) const {
    return loaded == o.loaded && held == o.held && fading == o.fading && diving == o.diving && midi == o.midi &&
           frequency == o.frequency && volume == o.volume && snapped == o.snapped && pitchFrozen == o.pitchFrozen &&
           bend == o.bend && pitch == o.pitch && snappedPitch == o.snappedPitch;
}

bool GGfx::sceneChanged() {
    bool changed = !sceneNoted;
    sceneNoted = true;
    const bool cross = !anySlotKeyHeld();
    const int mx = cross ? mouse_x : 0;
    const int my = cross ? mouse_y : 0;
    if (cross != crossShown || mx != crossX || my != crossY) changed = true;
    crossShown = cross;
    crossX = mx;
    crossY = my;
    GSound* bank = theApp != nullptr ? theApp->sound : nullptr;
    for (int i = 0; i < kSlots; ++i) {
        const Voice* v = bank != nullptr ? bank->getVoice(i) : nullptr;
        PanelState& was = panels[i];
        PanelState now;
        if (v != nullptr) {
            now.loaded = true;
            now.held = v->held != 0;
            now.fading = v->fade != 0;
            now.diving = v->divider != 0;
            now.midi = midiPlaysSlot(i);
            now.frequency = v->frequency;
            now.volume = v->volume;
            now.snapped = v->snapped;
            now.pitchFrozen = v->pitchFrozen;
            now.bend = v->bend;
            now.pitch = v->pitch;
            now.snappedPitch = v->snappedPitch;
            // The name is copied only when it changed: a frame allocates nothing.
            if (was.name != theSettings->displayName[i]) {
                was.name = theSettings->displayName[i];
                changed = true;
            }
        }
        if (!(now == was)) changed = true;
        now.name.swap(was.name);
        was = std::move(now);
    }
    return changed;
}

void GGfx::drawScene() {
    if (++animFrame > kAnimFrameLimit) animFrame = 0;
    if (theSettings->backgroundAnimation != 0) {
        animateChain();
        blurGreen();
    } else {
        clear_to_color(buffer, makecol(0, 0, 0));
    }
    drawPanels();
    if (!anySlotKeyHeld()) {
        int white = makecol(255, 255, 255);
        int mx = mouse_x;
        int my = mouse_y;
        fastline(buffer, mx - 2, my - 2, mx + 2, my + 2, white);
        fastline(buffer, mx + 2, my - 2, mx - 2, my + 2, white);
    }
}

void GGfx::animateChain() {
    int n = (animFrame / kPullEveryFrames) % kChainPoints;
    int mx = mouse_x;
    int my = mouse_y;
    for (int i = 0; i < kChainPoints; ++i) {
        if (n < i && i < n + kPulledPoints + 1) {
            chainX[i] += (mx - chainX[i]) >> 4;  // arithmetic shift: floor division by 16
            chainY[i] += (my - chainY[i]) >> 4;
        }
        chainX[i] += chainDX[i];
        chainY[i] += chainDY[i];
        bounce(chainX[i], chainDX[i], width);
        bounce(chainY[i], chainDY[i], height);
        if (i > 0) chainSegment(buffer, chainX[i - 1], chainY[i - 1], chainX[i], chainY[i], makecol(0, i, 0));
    }
}

void GGfx::chainSegment(BITMAP* bmp, int x1, int y1, int x2, int y2, int colour) {
    // line() walks the same pixels through do_line, but puts each through the bitmap's general pixel call (drawing
    // mode, clipping, bank switch), which made up most of an idle animated frame; do_line with a pixel function
    // still paid a call per pixel. Its clipping keeps the pixels the whole line would have, so walking the whole
    // line and dropping what lies outside draws the same.
    if (!is_memory_bitmap(bmp) || bitmap_color_depth(bmp) != 32 || !bmp->clip) {
        line(bmp, x1, y1, x2, y2, colour);
        return;
    }
    const bool inside = x1 >= bmp->cl && x2 >= bmp->cl && x1 < bmp->cr && x2 < bmp->cr && y1 >= bmp->ct &&
                        y2 >= bmp->ct && y1 < bmp->cb && y2 < bmp->cb;
    const auto c = static_cast<std::uint32_t>(colour);
    if (inside)
        walkLine32<false>(bmp, x1, y1, x2, y2, c);
    else
        walkLine32<true>(bmp, x1, y1, x2, y2, c);
}

void GGfx::blurGreen() {
    // Each pixel becomes the mean green of its neighbours above and below, in place and top to bottom, so the
    // row above has already been blurred: drawings smear downward and fade. Only 32-bit pixels are handled.
    if (bitmap_color_depth(buffer) != 32) return;
    const std::uint32_t mask = static_cast<std::uint32_t>(greenMask);
    const int w = buffer->w;
    for (int r = 1; r < buffer->h - 1; ++r) {
        // Three different rows: telling the compiler so lets it process many pixels per instruction.
        const std::uint32_t* __restrict above = reinterpret_cast<const std::uint32_t*>(buffer->line[r - 1]);
        std::uint32_t* __restrict row = reinterpret_cast<std::uint32_t*>(buffer->line[r]);
        const std::uint32_t* __restrict below = reinterpret_cast<const std::uint32_t*>(buffer->line[r + 1]);
        for (int c = 1; c < w - 1; ++c) row[c] = (((above[c] & mask) + (below[c] & mask)) >> 1) & mask;
    }
}

void GGfx::present() {
    acquire_screen();
    blit(buffer, screen, kBufferMargin, kBufferMargin, 0, 0, width, height);
    release_screen();
}

void GGfx::pace() {
    // Sleeps until the frame is due, so an idle instrument leaves the processor alone. The monotonic clock's
    // deadline is exact to well under a millisecond; a frame that ran late ends at once and the next one is
    // counted from its end.
    const std::int64_t nowNs = monotonicNs();
    const std::int64_t due = lastFrameNs + kFrameMs * kNsPerMs;
    if (lastFrameNs != 0 && nowNs < due) {
        wait(due);
        lastFrameNs = due;
    } else {
        wait(nowNs);  // a late frame does not wait, but what the wait serves (keys, mouse) is still served
        lastFrameNs = nowNs;
    }
}
