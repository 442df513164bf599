// Small bit-set standing in for a Pascal "set of" an enumeration whose
// ordinals are below 256.
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

namespace vrel {

// Keeps one bit per ordinal, so including a member twice changes nothing and the operators work on
// whole bitsets. An ordinal of N or above makes Contains, Include and Exclude throw
// std::out_of_range, the check std::bitset makes in test, set and reset.
template <typename E, std::size_t N = 256>
class TSet {
public:
    constexpr TSet() = default;
    TSet(std::initializer_list<E> values) {
        for (E v : values) Include(v);
    }

    bool Contains(E v) const { return bits_.test(Index(v)); }
    TSet& Include(E v) { bits_.set(Index(v)); return *this; }
    TSet& Exclude(E v) { bits_.reset(Index(v)); return *this; }
    bool Empty() const { return bits_.none(); }
    std::size_t Count() const { return bits_.count(); }
    void Clear() { bits_.reset(); }

    TSet operator+(const TSet& o) const { TSet r; r.bits_ = bits_ | o.bits_; return r; }
    TSet operator*(const TSet& o) const { TSet r; r.bits_ = bits_ & o.bits_; return r; }
    // Keeps the members that o lacks: {1, 2, 3} - {2, 5} gives {1, 3}.
    TSet operator-(const TSet& o) const { TSet r; r.bits_ = bits_ & ~o.bits_; return r; }
    TSet& operator+=(const TSet& o) { bits_ |= o.bits_; return *this; }
    TSet& operator-=(const TSet& o) { bits_ &= ~o.bits_; return *this; }
    bool operator==(const TSet& o) const { return bits_ == o.bits_; }

private:
    // A negative ordinal turns into a huge index here, so it fails the same range check.
    static std::size_t Index(E v) { return static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(v)); }
    std::bitset<N> bits_;
};

}  // namespace vrel
