// Demonstration of the orvane library on a simulated camera.
#include <cstdio>

int main() {
    std::printf("orvane demo: the simulated camera flow is being built.\n");
    return 0;
}
