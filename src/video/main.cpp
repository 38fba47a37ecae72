#include <csignal>

#include "video/video.h"

int main(int argc, char** argv) {
    // A FIFO or pipe whose reader has gone makes the write fail (and the run
    // say so) instead of ending the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    return kelvorpw::runVideo(argc, argv);
}
