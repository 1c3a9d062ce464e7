// The yardstick of the program benchmark: a process that only prints three lines.

#include <cstdio>

int main() {
    std::puts("");
    std::puts("Trivial program.");
    std::puts("done.");
    return 0;
}
