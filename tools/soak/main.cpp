// torvex-soak: a development tool, not installed; scripts/soak builds and runs it.
#include "soak/SoakCommand.h"

#include <cstdio>
#include <cstring>

using namespace torvex;

int main(int argc, char** argv)
{
    // Help is recognised only as the first argument; in a later place it goes on to RunSoak like
    // the rest. The argc test must come first, as argv[1] is null without arguments.
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: torvex-soak [--seconds N] [--speed F] [--udp-mbps F] [--dir D] [--keep]\n"
                    "A long run of the headless main window on the simulated tuner (recording, UDP, filter\n"
                    "and schedule), then its checks.\n"
                    "  --seconds N          wall-clock length of the run\n"
                    "  --speed F            run the simulated clock F times as fast\n"
                    "  --udp-mbps F         send the UDP copy through a network of F Mbit/s\n"
                    "  --dir D              work in D and keep its files\n"
                    "  --keep               keep the files checked\n");
        return 0;
    }
    // Leaves out argv[0], so a bare run passes an empty vector; RunSoak's result becomes the exit
    // status.
    return RunSoak(std::vector<std::string>(argv + 1, argv + argc));
}
