// The installed data folder: the default instruments and the demo song, found from the program's own location
// so that an installation works wherever it was put and whatever the working directory is.
#pragma once

#include <string>

#include "program/settings.h"

// ../share/tonewanderer beside the folder that holds the program at exePath ("/usr/bin/tonewanderer" gives
// "/usr/share/tonewanderer"); empty for a path without a folder.
std::string dataDirBeside(const std::string& exePath);

// share/tonewanderer inside the folder that holds the program at exePath: where the build writes the data
// beside the programs it builds ("build/tonewanderer" gives "build/share/tonewanderer"); empty without a folder.
std::string buildDataDirBeside(const std::string& exePath);

// The data folder of the running program (found through /proc/self/exe): the installed one, or else the build
// tree's, whichever exists; empty when neither does.
std::string installedDataDir();

// Slots 1..8 whose name lies in the working directory's data folder ("./data/NAME" or "data/NAME") but is
// missing there take NAME from dataDir instead, when it is there and the whole name fits its entry.
// A file in ./data always wins, so a user's own instruments replace the installed ones.
void useInstalledData(GSettings& s, const std::string& dataDir);
