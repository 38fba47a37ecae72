// The processors this process may run on, from its affinity mask.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/platform.h"

namespace kelvorpw {

int usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::max(1, std::popcount(static_cast<unsigned long long>(process)));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace kelvorpw
