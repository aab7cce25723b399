// What a sound driver's own threads have to say while the program plays (a device or server lost, back again, a
// ring grown), said on the main thread: a driver thread posts a line, the frame loop prints it.
//
// Threads: one poster at a time (the playing driver's sound or loop thread); the main thread prints.
#pragma once

// Formats one line (without its line end) for the main thread to print. Never blocks or allocates; a line posted
// while eight wait unprinted is dropped.
void postDriverNews(const char* format, ...) __attribute__((format(printf, 1, 2)));

// On the main thread: prints each line posted since the last call, in order, and flushes standard output.
void printDriverNews();
