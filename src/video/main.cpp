#include "video/video.h"

int main(int argc, char** argv) { return kelvorpw::runVideo(argc, argv); }
