// The --help and --version texts.
#pragma once

#include <cstdio>

void printUsage(FILE* out);
void printVersion(FILE* out);
