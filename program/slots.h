// How many instrument slots the program plays: the voice bank's slots, the keys that grab them, the panels, the
// mailbox's slot digits and the data folder's default instruments all count these.
#pragma once

constexpr int kSlots = 8;
