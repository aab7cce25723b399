// Allegro without screen, sound card or input drivers: enough to draw on memory bitmaps and to run instruments on
// its null sound driver. Installed at the first call, and again when a test of the same process took Allegro
// down since (allegro_exit); 0 when it is installed.
#pragma once

#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <cerrno>
#include <cstdlib>

inline int installAllegroWithoutDevices() {
    static bool exitAtExit = false;  // Allegro's exit is registered with atexit once per process
    if (system_driver != nullptr) return 0;
    const int result = install_allegro(SYSTEM_NONE, &errno, exitAtExit ? nullptr : atexit);
    exitAtExit = true;
    return result;
}

// Allegro's system driver without devices has no mutexes, which its mixer needs: it gets the Unix ones, so the
// mixer locks as on a desktop.
inline void giveAllegroUnixMutexes() {
    system_driver->create_mutex = _unix_create_mutex;
    system_driver->destroy_mutex = _unix_destroy_mutex;
    system_driver->lock_mutex = _unix_lock_mutex;
    system_driver->unlock_mutex = _unix_unlock_mutex;
}
