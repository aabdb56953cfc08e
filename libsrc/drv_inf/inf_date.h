#pragma once
// inf_date.h -- the {year, month, day} a fetched DATE is stored as, worked out in the
// agent for the years 1 to 9999 instead of a runtime call per value: the same calendar
// as the runtime's (day 1 is 1900-01-01, the proleptic Gregorian calendar), in unsigned
// arithmetic without a division the compiler cannot turn into a multiplication. Any
// other day number is the runtime's to answer.
// Pure function, any thread.

#include <cstdint>

#include "platform/informix/ixr_api.h"

// The day numbers of 0001-01-01 and 9999-12-31.
inline constexpr IxrDate kInfFirstDay = -693594;
inline constexpr IxrDate kInfLastDay = 2958464;

// ymd gets {year, month, day}, as ixr_date_to_mdy gives them (all 0 when it refuses).
inline void InfDateToYmd(IxrDate days, int16_t ymd[3]) noexcept {
  if (days >= kInfFirstDay && days <= kInfLastDay) {
    // Days counted from a 1 March far enough back that every day here is positive, so
    // that a year ends with February and its leap day is its last; each step divides
    // by a constant the compiler turns into a multiplication (a Euclidean affine
    // reckoning).
    constexpr uint32_t kEras = 82;  // 400-year eras before 0000-03-01
    const uint32_t n = static_cast<uint32_t>(days - 25568) + 719468 + 146097 * kEras;
    const uint32_t n1 = 4 * n + 3;
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = (n1 % 146097) | 3;  // 4 x (day of the century) + 3
    const uint64_t p2 = uint64_t{2939745} * n2;
    const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
    const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;
    const uint32_t n3 = 2141 * dayOfYear + 197913;
    const uint32_t month = n3 >> 16;
    const uint32_t day = (n3 & 0xFFFF) / 2141 + 1;
    const uint32_t january = dayOfYear >= 306 ? 1 : 0;
    ymd[0] = static_cast<int16_t>(100 * century + yearOfCentury - 400 * kEras + january);
    ymd[1] = static_cast<int16_t>(january ? month - 12 : month);
    ymd[2] = static_cast<int16_t>(day);
    return;
  }
  int16_t mdy[3] = {};
  (void)ixr_date_to_mdy(days, mdy);
  ymd[0] = mdy[2];
  ymd[1] = mdy[0];
  ymd[2] = mdy[1];
}
