// Decode-ahead behind loadDitheredImage: worker threads decode, downscale and
// dither the pictures just after the last one asked for into a small cache of
// dithered images, so that the caller mostly finds its picture ready. A worker
// downscales and dithers each row pair as libpng (or the picture source put in
// the files' place) delivers it, and lays each dithered line out as a field of
// packed frames too, so that a frame pair served from the cache costs the
// caller one pass over the two fields (packFields) instead of the packing of
// two whole pictures.
//
// One mutex guards everything shared. Workers with nothing to do sleep on
// `workToDo`; the caller, waiting for its picture, sleeps on `pictureDone`.
// Wake-ups are aimed: a request wakes one idle worker when there is a picture
// to claim, a worker that claims one passes the wake on while work and idle
// workers remain, and a finished picture wakes the caller only when it is the
// one being waited for. (Waking every thread on every change costs the
// caller, whose thread also builds the stream, more than the emission itself
// once a dozen workers sleep.)
//
// An entry in state `pending` belongs to the worker filling it; its image is
// touched by nobody else until the worker marks it ready or failed under the
// mutex. An entry holding the picture asked for last is never reused (it lies
// in the window), so the caller copies it out without the mutex. Workers never
// print and never touch the frame source state: a picture that fails ahead of
// time is loaded again by the caller when it is asked for, so its failure
// comes back exactly as without decode-ahead.

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "frames/downscale.h"
#include "frames/frames.h"
#include "platform/platform.h"

namespace kelvorpw {

namespace {

// The processors decode-ahead puts to work: the caller's and one worker on
// each of the others.
constexpr int kMaxProcessors = 16;
constexpr int kMaxWorkers = kMaxProcessors - 1;
constexpr int kEntries = 64;
constexpr int kKeepBehind = 2;  // a dropped pair asks again for the picture before

// Pictures decoded ahead of the request; leaves a free entry for every worker
// even when the whole window is held, so a request can always be served.
constexpr int aheadFor(int workers) { return kEntries - kKeepBehind - workers - 1; }
static_assert(aheadFor(kMaxWorkers) >= 2 * kMaxWorkers, "every worker finds work while the caller catches up");

enum class EntryStatus { empty, pending, ready, failed };

struct Entry {
    EntryStatus status = EntryStatus::empty;
    std::int64_t index = 0;
    std::uint32_t randAfter = 0;
    std::unique_ptr<std::uint8_t[]> image;  // kDitheredBytes
    std::unique_ptr<std::uint8_t[]> field;  // kPackedFrameBytes: the image as a packed frame's low field
};

// A worker's picture being decoded: each row pair becomes one dithered line.
struct LineTarget {
    std::uint8_t* image;
    std::uint8_t* field;
    const std::uint32_t* packedTable;
    DitherMethod method;
    DitherLanes lanes;
    int pixelBytes;  // 3 in 24-bit rows, 1 in grey rows
};

void takeRowPair(void* context, int line, const std::uint8_t* blueTop, const std::uint8_t* blueBottom) {
    auto* target = static_cast<LineTarget*>(context);
    std::uint8_t* dithered = target->image + 256 * line;
    const int step = target->pixelBytes;
    if (target->method == DitherMethod::diffusion) {
        if (step == 1)
            for (int x = 0; x < 256; ++x) dithered[x] = static_cast<std::uint8_t>(boxAverageOf<1>(blueTop, blueBottom, x));
        else
            for (int x = 0; x < 256; ++x) dithered[x] = static_cast<std::uint8_t>(boxAverageOf<3>(blueTop, blueBottom, x));
        return;  // greys: the caller diffuses them in order, and packs them
    }
    if (target->method == DitherMethod::blueNoise)
        downscaleMapDitherLine(blueTop, blueBottom, dithered, target->packedTable, line, step);
    else
        downscaleDitherLine(blueTop, blueBottom, dithered, target->packedTable, target->lanes, step);
    packFieldLine(dithered, target->field + 128 * line);
}

bool sameTable(const DitherEntry* a, const DitherEntry* b) {
    for (int v = 0; v < 256; ++v)
        if (a[v].baseLevel != b[v].baseLevel || a[v].roundUpThreshold != b[v].roundUpThreshold) return false;
    return true;
}

}  // namespace

// One worker per usable processor but the caller's, and at least two (the
// caller's processor is left over whenever it waits). With a single
// processor, one worker: it keeps the window of decoded pictures (a dropped
// pair finds its pictures ready), and more would only add switching.
int decodeAheadWorkerCount(int wanted) {
    if (wanted < 0) {
        const int cpus = std::min(usableProcessors(), kMaxProcessors);
        wanted = cpus == 1 ? 1 : std::max(2, cpus - 1);
    }
    return std::clamp(wanted, 1, kMaxWorkers);
}

struct DecodeAhead {
    // Copies taken at start; the workers read nothing else of the frame source.
    std::string imageDir;
    PictureSource source;
    DitherEntry table[256];
    DitherMethod method = DitherMethod::classic;
    std::uint32_t packedTable[256];
    int ahead = 0;

    std::mutex mutex;
    std::condition_variable workToDo;     // idle workers wait here
    std::condition_variable pictureDone;  // the caller waits here
    bool stopping = false;
    std::int64_t base = 0;  // the index asked for last
    std::int64_t last = 0;  // no picture after this one unless asked for
    int idleWorkers = 0;
    bool callerWaiting = false;
    std::int64_t waitingFor = 0;
    Entry entries[kEntries];
    std::vector<std::unique_ptr<std::uint8_t[]>> decodeBuffers;  // one per worker
    std::vector<std::string> paths;                              // one per worker
    std::vector<std::thread> workers;

    Entry* find(std::int64_t index) {
        for (Entry& s : entries)
            if (s.status != EntryStatus::empty && s.index == index) return &s;
        return nullptr;
    }

    bool inWindow(std::int64_t index) const { return index >= base - kKeepBehind && index < base + ahead; }

    // Under the mutex: the next picture to decode and an entry for it, or
    // false.
    bool findWork(std::int64_t& index, Entry*& entry) {
        bool found = false;
        const std::int64_t end = std::min<std::int64_t>(base + ahead - 1, std::max(base, last));
        for (std::int64_t i = base; i <= end && i <= INT32_MAX; ++i) {
            if (find(i) == nullptr) {
                index = i;
                found = true;
                break;
            }
        }
        if (!found) return false;
        // An entry used before and out of the window, else an empty one: the
        // images of entries never used stay untouched, so that memory grows
        // only with the pictures the window actually holds.
        entry = nullptr;
        Entry* empty = nullptr;
        for (Entry& s : entries) {
            if (s.status == EntryStatus::empty) {
                if (empty == nullptr) empty = &s;
            } else if (s.status != EntryStatus::pending && !inWindow(s.index)) {
                entry = &s;
                break;
            }
        }
        if (entry == nullptr) entry = empty;
        return entry != nullptr;
    }

    // Under the mutex: wakes one idle worker when there is work for it.
    void wakeWorkerIfWork() {
        std::int64_t index = 0;
        Entry* entry = nullptr;
        if (idleWorkers > 0 && findWork(index, entry)) workToDo.notify_one();
    }

    // Decodes picture `index` (from the files, or the picture source put in
    // their place) into the entry's image and field; `rgb` is the worker's own
    // buffer for interlaced pictures, `path` its own path string. False when
    // the picture does not load.
    bool decodePicture(std::int64_t index, Entry& entry, std::uint8_t* rgb, std::string& path) const {
        LineTarget target{entry.image.get(), entry.field.get(), packedTable, method, ditherLanesAtSeed(), 3};
        const auto picture = static_cast<std::int32_t>(index);
        if (!source.isFiles()) {
            target.pixelBytes = source.rowPixelBytes;
            return source.rowPairs(source.context, picture, rgb, takeRowPair, &target);
        }
        picturePathInto(path, imageDir, picture);
        return decodePngRowPairs(path, rgb, takeRowPair, &target) == PngStatus::ok;
    }

    void work(std::uint8_t* rgb, std::string& path) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            std::int64_t index = 0;
            Entry* entry = nullptr;
            if (!findWork(index, entry)) {
                ++idleWorkers;
                workToDo.wait(lock);
                --idleWorkers;
                continue;
            }
            entry->status = EntryStatus::pending;
            entry->index = index;
            wakeWorkerIfWork();
            lock.unlock();
            const bool ok = decodePicture(index, *entry, rgb, path);
            lock.lock();
            entry->status = ok ? EntryStatus::ready : EntryStatus::failed;
            entry->randAfter = ok ? ditherStateAfterPicture() : 0;
            if (callerWaiting && waitingFor == index) {
                lock.unlock();
                pictureDone.notify_one();
                lock.lock();
            }
        }
    }

    // Under the mutex: makes `index` the picture asked for last and waits
    // until it is decoded. Its entry, or null when it failed.
    Entry* await(std::unique_lock<std::mutex>& lock, std::int64_t index, std::int64_t lastWanted) {
        if (base != index || last != lastWanted) {
            base = index;
            last = lastWanted;
            wakeWorkerIfWork();
        }
        Entry* entry = find(index);
        while (entry == nullptr || entry->status == EntryStatus::pending) {
            callerWaiting = true;
            waitingFor = index;
            pictureDone.wait(lock);
            callerWaiting = false;
            entry = find(index);
        }
        return entry->status == EntryStatus::failed ? nullptr : entry;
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
        ahead->source = fs.settings.pictureSource;
        std::copy(fs.ditherTable, fs.ditherTable + 256, ahead->table);
        ahead->method = fs.settings.dither;
        packDitherTable(ahead->table, ahead->packedTable);
        ahead->base = index;
        ahead->last = last;
        for (Entry& entry : ahead->entries) {
            entry.image = std::make_unique_for_overwrite<std::uint8_t[]>(kDitheredBytes);
            entry.field = std::make_unique_for_overwrite<std::uint8_t[]>(kPackedFrameBytes);
        }
        const int n = decodeAheadWorkerCount(fs.settings.decodeAheadWorkers);
        ahead->ahead = aheadFor(n);
        ahead->workers.reserve(static_cast<std::size_t>(n));
        ahead->paths.resize(static_cast<std::size_t>(n));
        for (int w = 0; w < n; ++w) {
            ahead->decodeBuffers.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kRgbFrameBytes));
            ahead->paths[w].reserve(ahead->imageDir.size() + 32);  // "/img_" and any 32-bit index
        }
        for (int w = 0; w < n; ++w) {
            std::uint8_t* rgb = ahead->decodeBuffers[w].get();
            std::string* path = &ahead->paths[w];
            ahead->workers.emplace_back([a = ahead.get(), rgb, path] { a->work(rgb, *path); });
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
    ahead->workToDo.notify_all();
    for (std::thread& t : ahead->workers) t.join();
    delete ahead;
}

namespace {

// The decode-ahead for the frame source's folder, dither table and method, started or
// restarted when needed; null when it is off.
DecodeAhead* runningDecodeAhead(FrameSourceState& fs, std::int32_t index, std::int64_t last) {
    if (fs.settings.decodeAheadWorkers == 0) {
        fs.decodeAhead.reset();
        return nullptr;
    }
    if (!fs.decodeAhead || fs.decodeAhead->imageDir != fs.settings.imageDir ||
        !(fs.decodeAhead->source == fs.settings.pictureSource) ||
        !sameTable(fs.decodeAhead->table, fs.ditherTable) || fs.decodeAhead->method != fs.settings.dither) {
        fs.decodeAhead.reset();
        fs.decodeAhead = startDecodeAhead(fs, index, last);
    }
    return fs.decodeAhead.get();
}

}  // namespace

void stopDecodeAhead(FrameSourceState& fs) { fs.decodeAhead.reset(); }

bool decodeAheadFetch(FrameSourceState& fs, std::uint8_t* target, std::int32_t index, std::int64_t last) {
    DecodeAhead* ahead = runningDecodeAhead(fs, index, last);
    if (ahead == nullptr) return false;
    std::unique_lock<std::mutex> lock(ahead->mutex);
    const Entry* entry = ahead->await(lock, index, last);
    if (entry == nullptr) return false;
    const std::uint32_t randAfter = entry->randAfter;
    lock.unlock();
    // The entry lies in the window until the next request: no worker reuses it.
    std::memcpy(target, entry->image.get(), kDitheredBytes);
    fs.randState = randAfter;
    return true;
}

bool decodeAheadFetchPair(FrameSourceState& fs, std::uint8_t* target, std::int32_t n, PackOrder order,
                          std::int64_t last) {
    if (n == INT32_MAX) return false;  // no picture n + 1
    if (fs.settings.dither == DitherMethod::diffusion) return false;  // the entries hold greys
    DecodeAhead* ahead = runningDecodeAhead(fs, n, last);
    if (ahead == nullptr) return false;
    std::unique_lock<std::mutex> lock(ahead->mutex);
    const Entry* first = ahead->await(lock, n, last);
    if (first == nullptr) return false;
    const Entry* second = ahead->await(lock, n + 1, last);
    if (second == nullptr) return false;
    const std::uint32_t randAfter = second->randAfter;
    lock.unlock();
    // Picture n, one behind the picture asked for last, lies in the window
    // too: neither entry is reused before the next request.
    const std::uint8_t* high = order == PackOrder::firstHigh ? first->field.get() : second->field.get();
    const std::uint8_t* low = order == PackOrder::firstHigh ? second->field.get() : first->field.get();
    packFields(high, low, target);
    fs.randState = randAfter;
    return true;
}

}  // namespace kelvorpw
