// The output ring against the bytes the image file ends up holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stream/emission.h"
#include "stream/stream.h"
#include "support/test_support.h"

namespace kelvorpw {
namespace {

constexpr std::int32_t MiB = 1048576;

using test::TempFolder;
using test::namesIn;
using test::readFile;

long long sizeOf(const std::string& path) {
    return static_cast<long long>(std::filesystem::file_size(path));
}

// Drives the ring as the stream generator does (at most 4 bytes per call) and
// keeps the stream as it should finally read: moving back drops its tail.
class RingDriver {
public:
    explicit RingDriver(const std::string& path) : path_(path), ring_(kRingBytes, 0xEE) {
        ring.ring = ring_.data();
        EXPECT_TRUE(ringOpen(ring, path));
    }
    ~RingDriver() { ringClose(ring, false); }

    // The byte at stream offset k in rewrite pass `pass`.
    static std::uint8_t pattern(std::int64_t k, int pass) {
        return static_cast<std::uint8_t>(k * 131 + (k >> 20) * 7 + pass * 61);
    }

    // Appends n bytes in calls of up to 4 bytes; the result of the last call.
    int put(std::int64_t n, int pass = 0) {
        int result = 0;
        while (n > 0) {
            int len = n >= 4 ? 4 : static_cast<int>(n);
            result = putCall(len, pass);
            n -= len;
        }
        return result;
    }

    // One ringWrite call of `len` bytes.
    int putCall(int len, int pass = 0) {
        std::uint8_t b[4];
        for (int i = 0; i < len; ++i) {
            b[i] = pattern(static_cast<std::int64_t>(expected.size()), pass);
            expected.push_back(b[i]);
        }
        return ringWrite(ring, len, b);
    }

    void moveBack(std::int32_t distance) {
        std::int32_t pos = ring.ringPos - distance;
        if (pos < 0) pos += kRingBytes;
        ring.ringPos = pos;
        expected.resize(expected.size() - static_cast<std::size_t>(distance));
    }

    // The file being written: the temporary file beside the target until
    // the ring is closed.
    std::string writing() const { return ring.temp.folder < 0 ? path_ : ring.temp.path; }
    long long fileBytes() const { return sizeOf(writing()); }
    std::vector<std::uint8_t> file() const { return readFile(writing()); }

    std::vector<std::uint8_t> expected;
    OutputRing ring;

private:
    std::string path_;
    std::vector<std::uint8_t> ring_;
};

// Streams written straight through, the last call watched closely.
struct StraightCase {
    const char* name;
    std::int64_t total;       // stream bytes
    int lastCall;             // bytes of the last ringWrite call
    long long fileBefore;     // file size before the last call
    long long fileAfter;      // file size after it
    std::int32_t posAfter;    // ringPos after it
    RingFlush stateAfter;     // ringFlushState after it
};

const StraightCase kStraight[] = {
    {"below_2MiB", 2 * MiB - 1, 3, 0, 0, 2 * MiB - 1, RingFlush::writeSegment0},
    {"exactly_2MiB", 2 * MiB, 4, 0, MiB, 2 * MiB, RingFlush::writeSegment1},
    {"wrap_at_3145726", 3145726 + 4, 4, MiB, 2 * MiB, 2, RingFlush::writeSegment2},
    {"3MiB_plus_5", 3 * MiB + 5, 3, 2 * MiB, 2 * MiB, 5, RingFlush::writeSegment2},
    {"entering_segment_1_again", 4 * MiB + 2, 4, 2 * MiB, 3 * MiB, MiB + 2, RingFlush::writeSegment0},
};

void PrintTo(const StraightCase& c, std::ostream* os) { *os << c.name; }

class RingStraight : public ::testing::TestWithParam<StraightCase> {};

TEST_P(RingStraight, FileHoldsTheWholeStream) {
    const StraightCase& c = GetParam();
    TempFolder folder("ring", c.name);
    std::string path = folder.path() + "/out.img";
    RingDriver d(path);
    EXPECT_EQ(d.put(c.total - c.lastCall), 0);
    EXPECT_EQ(d.fileBytes(), c.fileBefore);
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.putCall(c.lastCall), 0);
    EXPECT_EQ(d.fileBytes(), c.fileAfter);
    EXPECT_EQ(d.ring.ringPos, c.posAfter);
    EXPECT_EQ(d.ring.ringFlushState, c.stateAfter);
    EXPECT_EQ(ringStreamBytes(d.ring), c.total) << "the file's bytes and the ring's unwritten ones";
    EXPECT_TRUE(ringFinish(d.ring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(d.ring.writeFailed);
    EXPECT_EQ(d.ring.fault, StreamFault::none);
    EXPECT_TRUE(d.file() == d.expected) << "file differs from the stream";
    EXPECT_EQ(d.fileBytes(), c.total);
}

INSTANTIATE_TEST_SUITE_P(Cases, RingStraight, ::testing::ValuesIn(kStraight),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ring, EmptyRangeStepsBackFromZeroAndLeavesAnEmptyFile) {
    TempFolder folder("ring", "empty");
    std::string path = folder.path() + "/out.img";
    RingDriver d(path);
    d.ring.ringPos = kRingBytes - 2;  // 0 stepped back by 2, wrapped
    const std::uint8_t patch[2] = {0xC3, 0x03};
    EXPECT_EQ(ringWrite(d.ring, 2, patch), 0);
    EXPECT_EQ(d.ring.ringPos, 0);
    EXPECT_EQ(d.ring.ringFlushState, RingFlush::writeSegment0);
    EXPECT_TRUE(ringFinish(d.ring));
    EXPECT_EQ(d.fileBytes(), 0);
}

// The end patch steps back 2 bytes and stores 2: over a segment boundary or
// the ring's end it causes no flush, and the file ends with the patched bytes.
TEST(Ring, EndPatchAcrossASegmentBoundaryOrTheWrap) {
    const struct { std::int64_t total; std::int32_t pos; RingFlush state; long long fileBefore; } cases[] = {
        {2 * MiB, 2 * MiB, RingFlush::writeSegment1, MiB},  // back into segment 1, forward into 2 again
        {3 * MiB, 0, RingFlush::writeSegment2, 2 * MiB},    // ringPos 0: back to 3145726, wraps to 0
        {3 * MiB + 1, 1, RingFlush::writeSegment2, 2 * MiB},  // ringPos 1: 3145727 and 0
        {4 * MiB, MiB, RingFlush::writeSegment0, 3 * MiB},   // back into segment 0, forward into 1 again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        TempFolder folder("ring", "end_patch_" + std::to_string(c.total));
        std::string path = folder.path() + "/out.img";
        RingDriver d(path);
        d.put(c.total);
        ASSERT_EQ(d.ring.ringPos, c.pos);
        ASSERT_EQ(d.ring.ringFlushState, c.state);
        d.moveBack(2);
        EXPECT_EQ(d.putCall(2, 1), 0);
        EXPECT_EQ(d.ring.ringPos, c.pos);
        EXPECT_EQ(d.ring.ringFlushState, c.state);
        EXPECT_EQ(d.fileBytes(), c.fileBefore);
        EXPECT_TRUE(ringFinish(d.ring));
        EXPECT_EQ(d.fileBytes(), c.total);
        EXPECT_TRUE(d.file() == d.expected) << "file differs from the patched stream";
    }
}

TEST(Ring, MoveBackIntoSegment1IsWrittenOnceWithItsFinalBytes) {
    TempFolder folder("ring", "back_seg1");
    std::string path = folder.path() + "/out.img";
    RingDriver d(path);
    d.put(2 * MiB + 100);
    ASSERT_EQ(d.ring.ringFlushState, RingFlush::writeSegment1);
    ASSERT_EQ(d.fileBytes(), MiB);
    d.moveBack(150);  // from segment 2 back into segment 1
    EXPECT_EQ(d.ring.ringPos, 2 * MiB - 50);
    d.put(300, 1);  // re-enters segment 2: no second write of segment 0
    EXPECT_EQ(d.fileBytes(), MiB);
    d.put(3 * MiB + 10 - static_cast<std::int64_t>(d.expected.size()), 1);
    EXPECT_EQ(d.fileBytes(), 2 * MiB);  // segment 1 on the wrap
    EXPECT_TRUE(ringFinish(d.ring));
    EXPECT_TRUE(d.file() == d.expected) << "file differs from the rewritten stream";
}

TEST(Ring, MoveBackAcrossTheRingEndThenFinishWritesOnlySegment2Part) {
    TempFolder folder("ring", "back_end");
    std::string path = folder.path() + "/out.img";
    RingDriver d(path);
    d.put(3 * MiB + 10);
    ASSERT_EQ(d.ring.ringFlushState, RingFlush::writeSegment2);
    d.moveBack(30);
    EXPECT_EQ(d.ring.ringPos, 3 * MiB - 20);
    EXPECT_TRUE(ringFinish(d.ring));
    EXPECT_EQ(d.fileBytes(), 3 * MiB - 20);
    EXPECT_TRUE(d.file() == d.expected);
}

TEST(Ring, ByteBackReadsAcrossTheWrap) {
    TempFolder folder("ring", "byte_back");
    std::string path = folder.path() + "/out.img";
    RingDriver d(path);
    d.put(3145726 + 4);
    ASSERT_EQ(d.ring.ringPos, 2);
    for (int distance = 1; distance <= 3; ++distance) {
        EXPECT_EQ(ringByteBack(d.ring, distance), d.expected[d.expected.size() - distance]) << distance;
    }
}

TEST(Ring, OpenStartsATemporaryFileBesideAnExistingTarget) {
    OutputRing out;
    TempFolder folder("ring", "open");
    const std::string& dir = folder.path();
    std::string path = dir + "/out.img";
    { std::ofstream(path, std::ios::binary) << "old contents"; }
        out.ringFlushState = RingFlush::writeSegment1;
    out.writeFailed = true;
    ASSERT_TRUE(ringOpen(out, path));
    EXPECT_EQ(out.ringFlushState, RingFlush::writeSegment0);
    EXPECT_FALSE(out.writeFailed);
    EXPECT_FALSE(out.inPlace);
    EXPECT_TRUE(out.replacing);
    const std::string temp = out.temp.path;
    EXPECT_EQ(temp.rfind(dir + "/.kelvorpw-", 0), 0u) << temp;
    EXPECT_EQ(sizeOf(temp), 0);
    EXPECT_EQ(sizeOf(path), 12);  // untouched while the run goes on
    EXPECT_TRUE(ringClose(out, false));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.img"});
    EXPECT_EQ(test::readText(path), "old contents");
    EXPECT_FALSE(ringOpen(out, dir + "/missing/out.img"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.img"});
}

// Segments already flushed go to the temporary file only; dropping it leaves
// the target as it was.
TEST(Ring, DroppedFileAfterFlushedSegmentsLeavesTheTarget) {
    TempFolder folder("ring", "drop_flushed");
    const std::string& dir = folder.path();
    std::string path = dir + "/out.img";
    { std::ofstream(path, std::ios::binary) << "old contents"; }
    {
        RingDriver d(path);
        d.put(3 * MiB + 10);
        EXPECT_EQ(d.fileBytes(), 2 * MiB);
        EXPECT_TRUE(ringClose(d.ring, false));
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.img"});
    EXPECT_EQ(test::readText(path), "old contents");
}

// A run ended by a signal while it writes takes its temporary file with it.
TEST(RingDeathTest, SignalWhileWritingRemovesTheTemporaryFile) {
    TempFolder folder("ring", "signal");
    const std::string& dir = folder.path();
    std::string path = dir + "/out.img";
    { std::ofstream(path, std::ios::binary) << "old contents"; }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const auto writeThenSignal = [&path, signal] {
            std::vector<std::uint8_t> ring(kRingBytes);
            OutputRing out;
            out.ring = ring.data();
            if (!ringOpen(out, path)) std::_Exit(3);
            const std::uint8_t bytes[4] = {1, 2, 3, 4};
            ringWrite(out, 4, bytes);
            std::raise(signal);
            std::_Exit(4);
        };
        EXPECT_EXIT(writeThenSignal(), ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.img"});
        EXPECT_EQ(test::readText(path), "old contents");
    }
}

// Closing with `keep`: the written bytes replace the target, whether it
// existed or not, and through a link the file it names is replaced.
TEST(Ring, KeptFileReplacesTheTargetInOneStep) {
    const struct { const char* name; bool existing; bool link; } cases[] = {
        {"new", false, false},
        {"existing", true, false},
        {"through_a_link", true, true},
        {"through_a_link_that_names_nothing_yet", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("ring", std::string("keep_") + c.name);
        const std::string& dir = folder.path();
        std::string real = dir + "/out.img";
        if (c.existing) { std::ofstream(real, std::ios::binary) << "old contents, longer than the new ones"; }
        std::string path = real;
        if (c.link) {
            path = dir + "/link.img";
            std::filesystem::create_symlink("out.img", path);
        }
        RingDriver d(path);
        d.put(100);
        EXPECT_TRUE(ringFinish(d.ring));
        EXPECT_TRUE(ringClose(d.ring, true));
        EXPECT_TRUE(readFile(real) == d.expected);
        EXPECT_EQ(std::filesystem::is_symlink(dir + "/link.img"), c.link);
        std::vector<std::string> names = {"out.img"};
        if (c.link) names.insert(names.begin(), "link.img");
        EXPECT_EQ(namesIn(dir), names);
    }
}

TEST(Ring, KeptFileHasTheTargetsPermissions) {
    TempFolder folder("ring", "mode");
    const std::string& dir = folder.path();
    std::string path = dir + "/out.img";
    { std::ofstream(path, std::ios::binary) << "old"; }
    namespace fsn = std::filesystem;
    fsn::permissions(path, fsn::perms::owner_read | fsn::perms::owner_write | fsn::perms::group_read);
    {
        RingDriver d(path);
        d.put(10);
        EXPECT_TRUE(ringFinish(d.ring));
        EXPECT_TRUE(ringClose(d.ring, true));
    }
    EXPECT_EQ(fsn::status(path).permissions(),
              fsn::perms::owner_read | fsn::perms::owner_write | fsn::perms::group_read);
}

// A device is written where it is: no temporary file, and closing it is all
// that keeping it takes.
TEST(Ring, DeviceIsWrittenInPlace) {
    OutputRing out;
    ASSERT_TRUE(ringOpen(out, "/dev/null"));
    EXPECT_LT(out.temp.folder, 0);
    EXPECT_TRUE(out.inPlace);
    EXPECT_FALSE(out.replacing);
    EXPECT_EQ(out.targetPath, "/dev/null");
    EXPECT_TRUE(ringClose(out, true));
    EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);
}

// What reached the file is counted, for the account of a failed run: every
// byte of a stream of 3 MiB + 5 on a device that takes them, none on a full
// one.
TEST(Ring, BytesWrittenCountWhatReachedTheFile) {
    {
        RingDriver d("/dev/null");
        d.put(3 * MiB + 5);
        EXPECT_EQ(d.ring.bytesWritten, 2 * MiB);
        EXPECT_TRUE(ringFinish(d.ring));
        EXPECT_EQ(d.ring.bytesWritten, 3 * MiB + 5);
    }
    RingDriver d("/dev/full");
    d.put(2 * MiB + 5);
    EXPECT_FALSE(ringFinish(d.ring));
    EXPECT_EQ(d.ring.bytesWritten, 0);
}

// Writes that the device refuses.
TEST(RingFailure, SegmentFlushOnAFullDevice) {
    RingDriver d("/dev/full");
    EXPECT_EQ(d.put(2 * MiB - 4), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.putCall(4), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // kept, not printed
    EXPECT_EQ(d.ring.fault, StreamFault::segmentWrite);
    EXPECT_TRUE(d.ring.writeFailed);
    EXPECT_EQ(d.ring.ringFlushState, RingFlush::writeSegment1);  // advances all the same
}

TEST(RingFailure, SingleFinalWriteOnAFullDevice) {
    RingDriver d("/dev/full");
    d.put(10);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ringFinish(d.ring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // kept, not printed
    EXPECT_EQ(d.ring.fault, StreamFault::finalWriteLast);
    EXPECT_TRUE(d.ring.writeFailed);
}

TEST(RingFailure, FirstOfTwoFinalWritesOnAFullDevice) {
    RingDriver d("/dev/full");
    d.ring.ringFlushState = RingFlush::writeSegment2;  // wrapped: segment 2, then 0..ringPos
    d.ring.ringPos = 5;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ringFinish(d.ring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // kept, not printed
    EXPECT_EQ(d.ring.fault, StreamFault::finalWriteFirst);
    EXPECT_TRUE(d.ring.writeFailed);
}

TEST(RingFailure, NothingLeftToWriteSucceedsEvenOnAFullDevice) {
    RingDriver d("/dev/full");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ringFinish(d.ring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(d.ring.writeFailed);
    EXPECT_EQ(d.ring.fault, StreamFault::none);
}

}  // namespace
}  // namespace kelvorpw
