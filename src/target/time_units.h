// The units the stream's clock counts in, kept apart by type: whole T-states
// (instruction costs, the time since the stream began), T-states with a
// fraction (the due times of the samples, which fall between whole T-states,
// 227.27 apart) and whole samples. Whole T-states become fractional ones only
// through exactly(), so every place where the two meet is written out; each
// operation is the plain integer or double operation it wraps, inline.
#pragma once

#include <compare>
#include <cstdint>

namespace kelvorpw::target {

// A whole count of one unit, apart from plain numbers and from the other
// units.
template <class Unit, class Rep>
class Count {
public:
    constexpr Count() = default;
    constexpr explicit Count(Rep count) : count_(count) {}
    constexpr Rep count() const { return count_; }

    constexpr Count& operator+=(Count c) {
        count_ += c.count_;
        return *this;
    }
    friend constexpr Count operator+(Count a, Count b) { return Count(a.count_ + b.count_); }
    friend constexpr Count operator-(Count a, Count b) { return Count(a.count_ - b.count_); }
    friend constexpr Count operator*(Rep n, Count c) { return Count(n * c.count_); }
    friend constexpr auto operator<=>(const Count&, const Count&) = default;

private:
    Rep count_ = 0;
};

struct TStateUnit;
struct SampleUnit;
using TStates = Count<TStateUnit, std::int64_t>;
using Samples = Count<SampleUnit, std::int32_t>;

class TStateTime {
public:
    constexpr TStateTime() = default;
    constexpr explicit TStateTime(double t) : t_(t) {}
    // Whole T-states as a double: exact up to 2^53.
    static constexpr TStateTime exactly(TStates t) { return TStateTime(static_cast<double>(t.count())); }
    constexpr double value() const { return t_; }

    constexpr TStateTime& operator+=(TStateTime d) {
        t_ += d.t_;
        return *this;
    }
    friend constexpr TStateTime operator+(TStateTime a, TStateTime b) { return TStateTime(a.t_ + b.t_); }
    friend constexpr TStateTime operator-(TStateTime a, TStateTime b) { return TStateTime(a.t_ - b.t_); }
    // n periods: the time of sample n when the first is due at 0.
    friend constexpr TStateTime operator*(Samples n, TStateTime period) {
        return TStateTime(static_cast<double>(n.count()) * period.t_);
    }
    // How many of `b` make `a`.
    friend constexpr double operator/(TStateTime a, TStateTime b) { return a.t_ / b.t_; }
    friend constexpr auto operator<=>(const TStateTime&, const TStateTime&) = default;

private:
    double t_ = 0.0;
};

}  // namespace kelvorpw::target
