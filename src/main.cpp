#include "lib/run.hpp"

#include <csignal>

int main(int argc, char** argv) {
    // Writing to a language server that has exited must fail with EPIPE, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    return talvoro::run(argc, argv);
}
