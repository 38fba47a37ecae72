// The clock's units: kept apart (no implicit way from one to another or from a
// plain number), and each no more than the number it wraps, so that the stream
// state keeps its size and layout and copies as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "target/machine_clock.h"
#include "target/time_units.h"

namespace {

using kelvorpw::target::Samples;
using kelvorpw::target::TStates;
using kelvorpw::target::TStateTime;

static_assert(!std::is_convertible_v<TStates, TStateTime> && !std::is_convertible_v<TStateTime, TStates>);
static_assert(!std::is_convertible_v<double, TStateTime> && !std::is_convertible_v<TStateTime, double>);
static_assert(!std::is_convertible_v<std::int64_t, TStates> && !std::is_convertible_v<TStates, std::int64_t>);
static_assert(!std::is_convertible_v<std::int32_t, Samples> && !std::is_convertible_v<Samples, TStates>);
static_assert(sizeof(TStates) == sizeof(std::int64_t) && std::is_trivially_copyable_v<TStates>);
static_assert(sizeof(TStateTime) == sizeof(double) && std::is_trivially_copyable_v<TStateTime>);
static_assert(sizeof(Samples) == sizeof(std::int32_t) && std::is_trivially_copyable_v<Samples>);

// Sample n's due time is n periods as one double multiplication, not a sum of
// n periods: the packer re-bases the clock on it after a trailer sample.
TEST(TimeUnits, SampleTimesAreOneMultiplicationOfTheDoublePeriod) {
    const TStateTime period = kelvorpw::target::kSamplePeriod;
    EXPECT_EQ((Samples(3149) * period).value(), 715681.7273015874);
    EXPECT_EQ((Samples(3150) * period).value(), 715909.0);
    TStateTime sum;
    for (int i = 0; i < 3150; ++i) sum += period;
    EXPECT_NE(sum.value(), 715909.0) << "a running sum drifts from the product";
    EXPECT_EQ(TStateTime::exactly(TStates(9007199254740992)).value(), 9007199254740992.0);
}

}  // namespace
