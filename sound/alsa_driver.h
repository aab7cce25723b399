// The program's own ALSA driver for Allegro on Linux. A thread of its own waits until the ALSA device has room for
// one short period, refills the pre-mix clients, mixes that period with Allegro's mixer and writes it at once, so a
// change made by the hand is heard a few milliseconds later; while no voice can be heard it stops the device and
// sleeps. A lost device is reopened with a back-off and a burst of underruns grows the ring (the lines go through
// sound/driver_news.h).
//
// Threads: the main thread installs and removes the driver and plays voices through Allegro's voice calls (which
// take the mixer's lock); the sound thread owns the ALSA device, the mix buffer, and, while a client is
// registered, whatever that client renders.
#pragma once

struct DIGI_DRIVER;

// Allegro's id of this driver, and the driver record to register under it.
int alsaDriverId();
DIGI_DRIVER* alsaDigiDriver();

// The ALSA device both ALSA paths open: allegro.cfg's [sound] alsa_device, or "default".
const char* alsaConfiguredDevice();

// True for a device that records into a file (a tee: or file: device): its silences are kept and its ring is
// never reopened, since that would start the file again.
bool alsaDeviceRecordsToFile(const char* device);

// One line for standard output while this driver plays: the device, its path, ring, period and priority.
const char* alsaDescription();
