/*
 * Each comparison test here makes one list of requests twice, first before it sets
 * decodeAheadWorkers and then with workers on, and expects the same outcome from both passes.
 * requestAll and requestPairs turn each request into a Result, so the passes can be compared entry
 * by entry on image, status, failure text and generator state. The plain pass has to come first,
 * since its results are the reference. Where several worker counts are tried, stopDecodeAhead ends
 * one round before the next count is set. A separate test narrows the processor affinity to check
 * how the worker count is chosen.
 */
#include <sched.h>

#include "support/frame_source_fixture.h"

namespace kelvorpw::test {
namespace {

using DecodeAheadTest = FrameSourceTest;

// Forward pairs, a dropped pair asking n+1 and n+2, jumps back and far ahead.
const int kRequests[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 0, 39, 38, 12, 13, 31, 32, 33, 34, 35, 36, 1, 2};

struct Result {
    // A copy of the whole target after the request, so for a failed request it shows what the
    // failure left there.
    std::vector<std::uint8_t> image;
    std::uint32_t randState;
    std::string console;  // printed while it loaded: nothing
    std::string failure;  // describe() of the failure
    int status;
};

// Loads the pictures in the given order into one shared target, without clearing it between
// requests. A failure that leaves the target alone therefore repeats the image of the request
// before it, or 0xEE bytes if it comes first.
std::vector<Result> requestAll(FrameSourceState& frames, const std::vector<int>& indices) {
    std::vector<Result> results;
    std::vector<std::uint8_t> target(kDitheredBytes, 0xEE);
    for (int index : indices) {
        Result r;
        PictureFailure f;
        r.console = consoleOf([&] { f = loadDitheredImage(frames, target.data(), index); });
        r.status = f.failed() ? -1 : 0;
        r.failure = describe(f);
        r.image = target;
        // Taken right after the load, so a worker path that leaves the generator in another state
        // than the plain path shows up at that very request.
        r.randState = frames.randState;
        results.push_back(r);
    }
    return results;
}

TEST_F(DecodeAheadTest, GivesTheImagesOfTheSequentialPath) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 40 --seed 5"));  // moving, noise and static pictures
    std::vector<int> indices(std::begin(kRequests), std::end(kRequests));
    std::vector<Result> sequential = requestAll(frames, indices);
    // -1 leaves the count to decodeAheadWorkerCount, which goes by the usable processors; 15 is
    // the most it gives.
    for (int workers : {-1, 2, 5, 15}) {
        frames.settings.decodeAheadWorkers = workers;
        std::vector<Result> ahead = requestAll(frames, indices);
        stopDecodeAhead(frames);
        // The setting must still hold what was asked for: -1 stays -1 and is not replaced by the
        // count worked out from it.
        ASSERT_TRUE(frames.settings.decodeAheadWorkers == workers);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            EXPECT_EQ(ahead[i].status, 0) << indices[i];
            EXPECT_EQ(ahead[i].console, "") << indices[i];
            EXPECT_TRUE(ahead[i].image == sequential[i].image) << "picture " << indices[i] << " workers " << workers;
            EXPECT_EQ(ahead[i].randState, sequential[i].randState) << indices[i];
        }
    }
}

TEST_F(DecodeAheadTest, FailuresAreReportedWhenAskedForAndOnlyThen) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 10"));
    ASSERT_TRUE(fixture("png " + picturePath(frames, 4) + " --variant alpha"));
    ASSERT_TRUE(fixture("png " + picturePath(frames, 6) + " --width 100"));
    std::filesystem::remove(picturePath(frames, 7));
    ASSERT_TRUE(fixture("png " + picturePath(frames, 8) + " --kind noise --variant truncated"));
    ASSERT_TRUE(fixture("png " + picturePath(frames, 9) + " --kind noise --variant badcrc-end"));
    // The clip has pictures 0 to 9, so 10 has no file. The second 4 comes after other requests and
    // must report its failure again.
    std::vector<int> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 4};
    std::vector<Result> sequential = requestAll(frames, indices);
    EXPECT_EQ(sequential[4].failure, "wrongFormat " + picturePath(frames, 4));
    EXPECT_EQ(sequential[6].failure, "wrongSize " + picturePath(frames, 6));
    EXPECT_EQ(sequential[7].failure, "unreadable " + picturePath(frames, 7));
    EXPECT_EQ(sequential[9].failure, "unreadable " + picturePath(frames, 9));
    for (const Result& r : sequential) EXPECT_EQ(r.console, "");

    frames.settings.decodeAheadWorkers = 3;
    // A byte that differs from 0xA5 at the end means that something in the worker pass wrote to
    // this buffer.
    std::fill(rgb.begin(), rgb.end(), 0xA5);
    std::vector<Result> ahead = requestAll(frames, indices);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        EXPECT_EQ(ahead[i].status, sequential[i].status) << indices[i];
        EXPECT_EQ(ahead[i].console, "") << indices[i];
        EXPECT_EQ(ahead[i].failure, sequential[i].failure) << indices[i];
        EXPECT_TRUE(ahead[i].image == sequential[i].image) << indices[i];  // a failure keeps the target
    }
    // Pictures that load come from the workers; the failing ones, loaded again, leave rgbFrame as it was.
    EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](std::uint8_t b) { return b == 0xA5; }));
}

// Asks for pictures n and n + 1 packed into one frame; an order other than 1 means
// PackOrder::firstHigh.
struct PairRequest {
    int n;
    int order;  // 1: PackOrder::firstLow
};

// The counterpart of requestAll for packed pairs, with the same shared target, so a failed pair
// likewise shows what was there before it.
std::vector<Result> requestPairs(FrameSourceState& frames, const std::vector<PairRequest>& requests) {
    std::vector<Result> results;
    std::vector<std::uint8_t> target(kPackedFrameBytes, 0xEE);
    for (const PairRequest& q : requests) {
        Result r;
        PictureFailure f;
        const PackOrder order = q.order == 1 ? PackOrder::firstLow : PackOrder::firstHigh;
        r.console = consoleOf([&] { f = loadFramePair(frames, q.n, target.data(), order, kDecodeAheadUnlimited); });
        r.status = f.failed() ? -1 : 0;
        r.failure = describe(f);
        r.image = target;
        r.randState = frames.randState;
        results.push_back(r);
    }
    return results;
}

// Frame pairs as the scheduler asks for them: forward under alternating
// orders, a drop retried from the next picture under the same order, a jump
// back, and pairs across pictures that fail.
TEST_F(DecodeAheadTest, PairsArePackedAsFromTheSequentialPath) {
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 40 --seed 5"));
    ASSERT_TRUE(fixture("png " + picturePath(frames, 21) + " --variant alpha"));
    std::filesystem::remove(picturePath(frames, 30));
    // Pictures 21 and 30 are each met as the second of a pair and then as the first: {20, 0} and
    // {21, 1}, {29, 0} and {30, 1}. The pair after each of these, {22, 0} and {31, 0}, must load
    // again, and {3, 1} follows the failure at the clip's end.
    const std::vector<PairRequest> requests = {{0, 0},  {2, 1},  {4, 0},  {5, 0},  {7, 1},  {9, 0},  {10, 0},
                                               {12, 1}, {1, 0},  {19, 1}, {20, 0}, {21, 1}, {22, 0}, {28, 1},
                                               {29, 0}, {30, 1}, {31, 0}, {37, 1}, {39, 0}, {3, 1}};
    std::vector<Result> sequential = requestPairs(frames, requests);
    EXPECT_EQ(sequential[10].status, -1);  // picture 21
    EXPECT_EQ(sequential[14].status, -1);  // picture 30
    EXPECT_EQ(sequential[18].status, -1);  // picture 39 has no picture 40
    EXPECT_EQ(sequential[10].failure, "wrongFormat " + picturePath(frames, 21));
    EXPECT_EQ(sequential[18].failure, "unreadable " + picturePath(frames, 40));
    for (int workers : {-1, 2, 15}) {
        frames.settings.decodeAheadWorkers = workers;
        // Clears out what the previous pass left, so that stale bytes in this buffer cannot make
        // the images agree.
        std::fill(ditherA.begin(), ditherA.end(), 0xA5);
        std::vector<Result> ahead = requestPairs(frames, requests);
        stopDecodeAhead(frames);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(ahead[i].status, sequential[i].status) << requests[i].n << " workers " << workers;
            EXPECT_EQ(ahead[i].console, "") << requests[i].n;
            EXPECT_EQ(ahead[i].failure, sequential[i].failure) << requests[i].n;
            EXPECT_TRUE(ahead[i].image == sequential[i].image) << "pair " << requests[i].n << " workers " << workers;
            EXPECT_EQ(ahead[i].randState, sequential[i].randState) << requests[i].n;
        }
        frames.settings.decodeAheadWorkers = 0;
    }
}

// The first `count` processors of `all`, lowest numbers first.
cpu_set_t firstCpus(const cpu_set_t& all, int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Processor numbers may have gaps: from 0, 2 and 3 a count of 2 gives 0 and 2. If fewer than
    // count are present, all of them are taken.
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < count; ++c) {
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &set);
            ++taken;
        }
    }
    return set;
}

TEST(DecodeAheadWorkers, OnePerProcessorButTheCallersUpToSixteen) {
    cpu_set_t all;
    // Keeps the starting mask, which both bounds the cases that can be run and is put back after
    // them.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int usable = CPU_COUNT(&all);
    struct Case {
        int processors;
        int workers;
    };
    // One less than the processors, held between 2 and 15: 3 gives 2, 2 is raised to 2, and 24 is
    // cut to 15. A single processor is the exception and gives 1.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {15, 14}, {16, 15}, {24, 15}};
    for (const Case& c : cases) {
        // The affinity cannot be widened beyond the processors this machine offers, so larger
        // cases are passed over.
        if (c.processors > usable) continue;
        cpu_set_t set = firstCpus(all, c.processors);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(decodeAheadWorkerCount(-1), c.workers) << c.processors << " processors";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(decodeAheadWorkerCount(-1), usable == 1 ? 1 : std::clamp(usable - 1, 2, 15));
    // A count given outright does not depend on the processors, but the limit of 15 still applies.
    EXPECT_EQ(decodeAheadWorkerCount(5), 5);
    EXPECT_EQ(decodeAheadWorkerCount(40), 15);
}

TEST_F(DecodeAheadTest, FollowsAChangeOfFolder) {
    std::string other = dir + "/other";
    ASSERT_TRUE(fixture("clip " + dir + " --pictures 2 --kind noise --seed 1"));
    ASSERT_TRUE(fixture("clip " + other + " --pictures 2 --kind noise --seed 2"));
    std::vector<Result> first = requestAll(frames, {0, 1});
    frames.settings.imageDir = other;
    std::vector<Result> second = requestAll(frames, {0, 1});
    frames.settings.imageDir = dir;
    frames.settings.decodeAheadWorkers = 2;
    std::vector<Result> aheadFirst = requestAll(frames, {0, 1});
    // The folder changes with no stopDecodeAhead in between, and the same indices are asked for
    // again. Pictures prepared from the first folder must not be handed out for the second.
    frames.settings.imageDir = other;
    std::vector<Result> aheadSecond = requestAll(frames, {0, 1});
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(aheadFirst[i].image == first[i].image);
        EXPECT_TRUE(aheadSecond[i].image == second[i].image);
        // The two seeds must give different pictures, or the checks above could not tell the
        // folders apart.
        EXPECT_FALSE(first[i].image == second[i].image);
    }
}

}  // namespace
}  // namespace kelvorpw::test
