// The grid of slot panels: label, frame, semitone ticks, text, and the pitch-and-volume plot of each slot.
// The end-to-end harness reads panels off screenshots by this layout (cell, label box, text lines, pitch to x):
// a change here goes into the panel helpers of harness/screen.sh too.
#include <allegro.h>

#include "display/gfx.h"
#include "program/app.h"
#include "program/settings.h"
#include "voices/sound.h"

namespace {

int xForPitch(double p, int x0, int w) {
    return x0 + static_cast<int>(((p - kLowestPitch) * 1000.0 / kPitchSpan) * w / 1000.0);
}

Voice* voiceOf(int i) { return theApp != nullptr && theApp->sound != nullptr ? theApp->sound->getVoice(i) : nullptr; }

}  // namespace

void GGfx::drawPanels() {
    const int rows = theSettings->rows;
    // More cells side by side than there are slots leaves no full row: lay out one row then.
    int cellRows = rows > 0 ? theSettings->slotCount / rows : 0;
    if (cellRows < 1) cellRows = 1;
    const int pw = rows > 0 ? (width - 8) / rows : 0;
    const int ph = (height - 8) / cellRows;
    if (pw < 1 || ph < 1) return;  // no room for a single cell

    const int boxColour = makecol(0, 200, 0);
    const int labelColour = makecol(0, 0, 0);
    int i = 0;
    for (int y = 8; y + ph - 4 <= height; y += ph) {
        for (int x = 8; x + pw - 4 <= width; x += pw) {
            if (i >= kSlotNames) return;  // a tiny screen has room for more cells than there are key letters
            rectfill(buffer, x + pw / 2 + 2, y + 2, x + pw / 2 + 90, y + 12, boxColour);
            textprintf_ex(buffer, font, x + pw / 2 + 3, y + 3, labelColour, -1, " %d (key %c )", i + 1,
                          theSettings->keyBind[i]);
            drawPanel(i, x + 2, y + 12, pw - 4, ph - 14);
            ++i;
        }
    }
}

void GGfx::drawPanel(int i, int x0, int y0, int w, int h) {
    Voice* v = voiceOf(i);
    const int frameColour = v != nullptr && v->held != 0 ? makecol(0, 170, 0) : makecol(0, 120, 0);
    rect(buffer, x0, y0, x0 + w, y0 + h, frameColour);
    fastline(buffer, x0 + (w >> 1), y0, x0 + (w >> 1), y0 + h, frameColour);
    for (int k = 1; k <= 23; ++k) {
        int tx = x0 + ((w * k) / 2) / 12;
        fastline(buffer, tx, y0, tx, y0 + 4, frameColour);
        fastline(buffer, tx, y0 + h, tx, y0 + h - 4, frameColour);
    }
    if (v == nullptr) return;

    const int textColour = makecol(170, 64, 0);
    textprintf_ex(buffer, font, x0 + 10, y0 + 10, textColour, -1, "freq %5.1f%% / vol %3d%%", v->frequency / 10.0,
                  v->volume * 100 / 255);
    textprintf_ex(buffer, font, x0 + 10, y0 + 20, textColour, -1, "%s", theSettings->displayName[i]);

    // MIDI plays the slot: a mark at the right of the level's line.
    if (midiPlaysSlot(i)) rectfill(buffer, x0 + w - 14, y0 + 10, x0 + w - 6, y0 + 17, makecol(255, 220, 0));

    const int yv = y0 + h - ((v->volume * 1000 / 255) * h) / 1000;
    const int xs = xForPitch(v->snappedPitch, x0, w);
    fastline(buffer, xs, y0, xs, y0 + h, v->snapped != 0 ? makecol(220, 64, 0) : makecol(128, 64, 0));

    const int xb = xForPitch(v->pitch, x0, w);
    if (v->fade != 0)
        circlefill(buffer, xb, yv, 2, makecol(0, 196, 0));
    else
        circlefill(buffer, xb, yv, 3, makecol(0, 255, 0));

    if (v->pitchFrozen != 0) {
        const int mark = makecol(0, 220, 0);
        const int black = makecol(0, 0, 0);
        fastline(buffer, xb - 10, yv, xb - 5, yv, mark);
        fastline(buffer, xb + 10, yv, xb + 5, yv, mark);
        fastline(buffer, xb - 3, yv - 5, xb + 3, yv - 5, black);
        fastline(buffer, xb - 3, yv + 5, xb + 3, yv + 5, black);
    }

    if (v->divider != 0) {
        rectfill(buffer, xb, yv - 2, x0, yv + 2, makecol(196, 196, 0));
    } else if (v->bend != 0) {
        fastline(buffer, xb, yv, xb + v->bend, yv, makecol(128, 128, 0));
        fastline(buffer, xb, yv, xb + v->bend / 2, yv, makecol(155, 155, 0));
    }
}
