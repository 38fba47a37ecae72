// Decode-ahead behind loadDitheredImage: worker threads decode, downscale and
// dither the pictures just after the last one asked for into a small cache of
// dithered images, so that the caller mostly finds its picture ready. A worker
// downscales and dithers each row pair as libpng delivers it.
//
// One mutex guards everything shared; one condition variable wakes workers
// (the request moved, a slot came free, stop) and callers (a slot finished).
// A slot in state `pending` belongs to the worker filling it; its image is
// touched by nobody else until the worker marks it ready or failed under the
// mutex. Workers never print and never touch the frame source state: a picture
// that fails ahead of time is loaded again by the caller when it is asked for,
// so its messages appear exactly as without decode-ahead.
#include <sched.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "frames/frames.h"

namespace kelvorpw {

namespace {

constexpr int kSlots = 32;
constexpr int kMaxWorkers = 8;
constexpr int kKeepBehind = 2;  // a dropped pair asks again for the picture before
// Pictures decoded ahead of the request; leaves a free slot for every worker
// even when the whole window is held, so a request can always be served.
constexpr int kAhead = kSlots - kKeepBehind - kMaxWorkers - 1;

enum class SlotStatus { empty, pending, ready, failed };

struct Slot {
    SlotStatus status = SlotStatus::empty;
    std::int64_t index = 0;
    std::uint32_t randAfter = 0;
    std::unique_ptr<std::uint8_t[]> image;
};

// A worker's picture being decoded: each row pair becomes one dithered line.
struct LineTarget {
    std::uint8_t* image;
    const std::uint32_t* packedTable;
    DitherLanes lanes;
};

void takeRowPair(void* context, int line, const std::uint8_t* blueTop, const std::uint8_t* blueBottom) {
    auto* target = static_cast<LineTarget*>(context);
    downscaleDitherLine(blueTop, blueBottom, target->image + 256 * line, target->packedTable, target->lanes);
}

// The processors this process may run on (its affinity mask, e.g. under
// taskset or a container's CPU set), not those of the machine.
int usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// One worker per usable processor but the caller's, and at least two (the
// caller mostly waits for them). With a single processor, one worker: it
// keeps the window of decoded pictures (a dropped pair finds its pictures
// ready), and more would only add switching.
int workerCount(int wanted) {
    if (wanted < 0) {
        int cpus = usableCpus();
        wanted = cpus == 1 ? 1 : std::max(2, cpus - 1);
    }
    return std::clamp(wanted, 1, kMaxWorkers);
}

bool sameTable(const DitherEntry* a, const DitherEntry* b) {
    for (int v = 0; v < 256; ++v)
        if (a[v].baseLevel != b[v].baseLevel || a[v].roundUpThreshold != b[v].roundUpThreshold) return false;
    return true;
}

}  // namespace

struct DecodeAhead {
    // Copies taken at start; the workers read nothing else of the frame source.
    std::string imageDir;
    DitherEntry table[256];
    std::uint32_t packedTable[256];

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::int64_t base = 0;  // the index asked for last
    std::int64_t last = 0;  // no picture after this one unless asked for
    Slot slots[kSlots];
    std::vector<std::unique_ptr<std::uint8_t[]>> decodeBuffers;  // one per worker
    std::vector<std::thread> workers;

    Slot* find(std::int64_t index) {
        for (Slot& s : slots)
            if (s.status != SlotStatus::empty && s.index == index) return &s;
        return nullptr;
    }

    bool inWindow(std::int64_t index) const { return index >= base - kKeepBehind && index < base + kAhead; }

    // Under the mutex: the next picture to decode and a slot for it, or false.
    bool claim(std::int64_t& index, Slot*& slot) {
        bool found = false;
        const std::int64_t end = std::min<std::int64_t>(base + kAhead - 1, std::max(base, last));
        for (std::int64_t i = base; i <= end && i <= INT32_MAX; ++i) {
            if (find(i) == nullptr) {
                index = i;
                found = true;
                break;
            }
        }
        if (!found) return false;
        slot = nullptr;
        for (Slot& s : slots) {
            if (s.status == SlotStatus::empty) {
                slot = &s;
                break;
            }
            if (s.status != SlotStatus::pending && !inWindow(s.index)) slot = &s;
        }
        if (slot == nullptr) return false;
        slot->status = SlotStatus::pending;
        slot->index = index;
        return true;
    }

    // One worker; `rgb` is its own buffer for interlaced pictures.
    void work(std::uint8_t* rgb) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            std::int64_t index = 0;
            Slot* slot = nullptr;
            if (!claim(index, slot)) {
                changed.wait(lock);
                continue;
            }
            std::uint8_t* image = slot->image.get();
            lock.unlock();
            std::uint32_t randAfter = 0;
            LineTarget target{image, packedTable, ditherLanesAtSeed()};
            bool ok = decodePngRowPairs(picturePathIn(imageDir, static_cast<std::int32_t>(index)), rgb, takeRowPair,
                                        &target) == PngStatus::ok;
            if (ok) randAfter = ditherStateAfterPicture();
            lock.lock();
            slot->status = ok ? SlotStatus::ready : SlotStatus::failed;
            slot->randAfter = randAfter;
            changed.notify_all();
        }
    }
};

namespace {

// All memory is taken here, before any worker runs. When memory or threads
// cannot be had, decode-ahead stays off and pictures load on the caller's thread.
std::unique_ptr<DecodeAhead, DecodeAheadStop> startDecodeAhead(FrameSourceState& fs, std::int32_t index,
                                                               std::int64_t last) {
    std::unique_ptr<DecodeAhead, DecodeAheadStop> ahead;
    try {
        ahead.reset(new DecodeAhead);
        ahead->imageDir = fs.settings.imageDir;
        std::copy(fs.ditherTable, fs.ditherTable + 256, ahead->table);
        packDitherTable(ahead->table, ahead->packedTable);
        ahead->base = index;
        ahead->last = last;
        for (Slot& slot : ahead->slots) slot.image = std::make_unique<std::uint8_t[]>(kDitheredBytes);
        int n = workerCount(fs.settings.decodeAheadWorkers);
        ahead->workers.reserve(static_cast<std::size_t>(n));
        for (int w = 0; w < n; ++w) ahead->decodeBuffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kRgbFrameBytes));
        for (int w = 0; w < n; ++w) {
            std::uint8_t* rgb = ahead->decodeBuffers[w].get();
            ahead->workers.emplace_back([a = ahead.get(), rgb] { a->work(rgb); });
        }
    } catch (const std::exception&) {
        ahead.reset();  // stops the workers already started
        fs.settings.decodeAheadWorkers = 0;
    }
    return ahead;
}

}  // namespace

void DecodeAheadStop::operator()(DecodeAhead* ahead) const {
    {
        std::lock_guard<std::mutex> lock(ahead->mutex);
        ahead->stopping = true;
    }
    ahead->changed.notify_all();
    for (std::thread& t : ahead->workers) t.join();
    delete ahead;
}

bool decodeAheadFetch(std::uint8_t* target, std::int32_t index, std::int64_t last) {
    FrameSourceState& fs = frames();
    if (fs.settings.decodeAheadWorkers == 0) {
        fs.decodeAhead.reset();
        return false;
    }
    if (!fs.decodeAhead || fs.decodeAhead->imageDir != fs.settings.imageDir ||
        !sameTable(fs.decodeAhead->table, fs.ditherTable)) {
        fs.decodeAhead.reset();
        fs.decodeAhead = startDecodeAhead(fs, index, last);
        if (!fs.decodeAhead) return false;
    }
    DecodeAhead& ahead = *fs.decodeAhead;
    std::unique_lock<std::mutex> lock(ahead.mutex);
    if (ahead.base != index || ahead.last != last) {
        ahead.base = index;
        ahead.last = last;
        ahead.changed.notify_all();
    }
    for (;;) {
        Slot* slot = ahead.find(index);
        if (slot != nullptr && slot->status == SlotStatus::ready) {
            std::memcpy(target, slot->image.get(), kDitheredBytes);
            fs.randState = slot->randAfter;
            return true;
        }
        if (slot != nullptr && slot->status == SlotStatus::failed) return false;
        ahead.changed.wait(lock);
    }
}

}  // namespace kelvorpw
