#include "driver/driver.h"

int main(int argc, char** argv) {
    return kelvorpw::runDriver(argc, argv);
}
