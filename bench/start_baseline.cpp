// The start-up baseline of bench_start: a statically linked C++ program that
// writes one line and ends.
#include <cstdio>

int main() { return std::puts("hello") < 0 ? 1 : 0; }
