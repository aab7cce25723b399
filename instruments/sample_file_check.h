// Vetting and loading of sample files.
//
// Allegro's WAV and VOC readers trust the sizes a file states: a data block of zero frames becomes a sample that
// the mixer reads past the end of, a trailing "data" fragment replaces (and leaks) the sample already read, a
// second data chunk leaks the first, negative or huge sizes go straight to malloc, and a huge rate overflows the
// mixer's frequency arithmetic. The check below walks a file exactly the way those readers will and lets through
// only files that they turn into a sound, playable sample.
//
// The file is read once, without blocking and within a cap (a FIFO, a device or an oversized file is simply not
// a sample), checked in memory, and Allegro's reader decodes those same bytes: nothing can change the file
// between the check and the decoding.
#pragma once

#include <cstddef>

struct SAMPLE;

enum class SampleFileKind { none, wav, voc };

// The reader a file name calls for, by its extension as load_sample chooses; none for any other name.
SampleFileKind sampleFileKind(const char* fileName);

// True when `data` holds a WAV or VOC file (as `kind` says) whose headers, sizes and format Allegro's reader can
// be given safely.
bool isLoadableSample(const unsigned char* data, std::size_t size, SampleFileKind kind);

// Allegro's reader of that kind run over the bytes in memory: the sample, or null. Give it only bytes that
// passed isLoadableSample.
SAMPLE* decodeSample(const unsigned char* data, std::size_t size, SampleFileKind kind);

// True when `fileName` names a regular WAV or VOC file, within the instrument file cap, that passes the check.
// Missing, unreadable and any other files give false.
bool isLoadableSampleFile(const char* fileName);

// What load_sample gives for a file that passes the check, read once as described above; null otherwise.
SAMPLE* loadSampleFile(const char* fileName);

// Sample rates accepted in a file's header, in Hz.
constexpr int kMinSampleFileRate = 1000;
constexpr int kMaxSampleFileRate = 192000;

// Longest sample accepted, in frames (over three minutes at 44.1 kHz); keeps every position Allegro's mixer
// computes far from its integer limits.
constexpr long kMaxSampleFileFrames = (1L << 23) - 1;
