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

class TStates {
public:
    constexpr TStates() = default;
    constexpr explicit TStates(std::int64_t count) : count_(count) {}
    constexpr std::int64_t count() const { return count_; }

    constexpr TStates& operator+=(TStates t) {
        count_ += t.count_;
        return *this;
    }
    friend constexpr TStates operator+(TStates a, TStates b) { return TStates(a.count_ + b.count_); }
    friend constexpr TStates operator-(TStates a, TStates b) { return TStates(a.count_ - b.count_); }
    friend constexpr TStates operator*(std::int64_t n, TStates t) { return TStates(n * t.count_); }
    friend constexpr auto operator<=>(const TStates&, const TStates&) = default;

private:
    std::int64_t count_ = 0;
};

class Samples {
public:
    constexpr Samples() = default;
    constexpr explicit Samples(std::int32_t count) : count_(count) {}
    constexpr std::int32_t count() const { return count_; }

    constexpr Samples& operator+=(Samples n) {
        count_ += n.count_;
        return *this;
    }
    friend constexpr auto operator<=>(const Samples&, const Samples&) = default;

private:
    std::int32_t count_ = 0;
};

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
