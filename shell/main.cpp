#include <allegro.h>

#include "shell/settings.h"

int main(int argc, char** argv) {
    set_uformat(U_ASCII);
    theSettings = new GSettings;
    setDefaultSettings(*theSettings);
    parseCommandLine(*theSettings, argc, argv);
    delete theSettings;
    return 0;
}
END_OF_MAIN()
