// Vetting of sample files before Allegro's load_sample sees them.
//
// Allegro's WAV and VOC readers trust the sizes a file states: a data block of zero frames becomes a sample that
// the mixer reads past the end of, a trailing "data" fragment replaces (and leaks) the sample already read, a
// second data chunk leaks the first, negative or huge sizes go straight to malloc, and a huge rate overflows the
// mixer's frequency arithmetic. The check below walks a file exactly the way those readers will and lets through
// only files that they turn into a sound, playable sample.
#pragma once

// True when `fileName` names a WAV or VOC file (chosen by extension, as load_sample does) whose headers, sizes and
// format load_sample can be given safely. Missing, unreadable and any other files give false.
bool isLoadableSampleFile(const char* fileName);

// Sample rates accepted in a file's header, in Hz.
constexpr int kMinSampleFileRate = 1000;
constexpr int kMaxSampleFileRate = 192000;

// Longest sample accepted, in frames (over three minutes at 44.1 kHz); keeps every position Allegro's mixer
// computes far from its integer limits.
constexpr long kMaxSampleFileFrames = (1L << 23) - 1;
