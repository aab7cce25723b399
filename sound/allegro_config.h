// Allegro configuration values the program sets for its own run. They go into Allegro's override layer, which is
// read before any allegro.cfg and never written back: set_config_string would save them into the user's file.
#pragma once

// Sets section/name to value for this run, keeping every value set here before. Call after allegro_init.
void overrideAllegroConfig(const char* section, const char* name, const char* value);
