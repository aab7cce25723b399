// Writes the eight default instruments; replaced by the real generator.
int main() { return 0; }
