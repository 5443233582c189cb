/*
 * Parses and formats RFC 3339 timestamps by hand: a Reader walks the text one field at a time,
 * each step failing with its own message, and the parsed offset is kept as written rather than
 * converted to UTC. Formatting writes the fields back, trims zeros from the fraction and writes a
 * zero offset as Z.
 */
#include "services/updater/release_date.h"

#include <cstdio>
#include <optional>

namespace tavro::services::updater {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  // Reads exactly n ASCII digits as a number; on a short or non-digit run it returns none and the
  // position does not move.
  std::optional<int> digits(size_t n) {
    if (text_.size() - at_ < n) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    at_ += n;
    return v;
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  std::optional<char> next() { return at_ < text_.size() ? std::optional(text_[at_++]) : std::nullopt; }
  bool peek_digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
  bool done() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 is leap, 1900 is not, 2000 is. Callers check the month range first, as
  // kDays is indexed by month - 1.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<ReleaseDate> parse_rfc3339(std::string_view text) {
  Reader r(text);
  ReleaseDate d;
  auto year = r.digits(4);
  if (!year || !r.take('-')) return fail("invalid date: expected YYYY-MM-DD");
  auto month = r.digits(2);
  if (!month || !r.take('-')) return fail("invalid date: expected YYYY-MM-DD");
  auto day = r.digits(2);
  if (!day) return fail("invalid date: expected YYYY-MM-DD");
  if (*month < 1 || *month > 12) return fail("invalid month");
  if (*day < 1 || *day > days_in_month(*year, *month)) return fail("invalid day of the month");
  auto sep = r.next();
  if (!sep || (*sep != 'T' && *sep != 't' && *sep != ' ')) return fail("invalid separator between date and time");
  auto hour = r.digits(2);
  if (!hour || !r.take(':')) return fail("invalid time: expected HH:MM:SS");
  auto minute = r.digits(2);
  if (!minute || !r.take(':')) return fail("invalid time: expected HH:MM:SS");
  auto second = r.digits(2);
  if (!second) return fail("invalid time: expected HH:MM:SS");
  // Ranges are checked only after all three fields are read, so a malformed time reports the
  // format error first; a leap second of 60 is rejected.
  if (*hour > 23) return fail("invalid hour");
  if (*minute > 59) return fail("invalid minute");
  if (*second > 59) return fail("invalid second");
  d.year = *year, d.month = *month, d.day = *day, d.hour = *hour, d.minute = *minute, d.second = *second;
  if (r.take('.')) {
    if (!r.peek_digit()) return fail("invalid fractional seconds");
    int places = 0;
    // Every digit is consumed but only the first nine count: .5 becomes 500000000 after the
    // padding below, and digits past nine are truncated, not rounded.
    while (r.peek_digit()) {
      int digit = *r.digits(1);
      if (places < 9) d.nanosecond = d.nanosecond * 10 + uint32_t(digit);
      ++places;
    }
    for (; places < 9; ++places) d.nanosecond *= 10;
  }
  auto zone = r.next();
  if (!zone) return fail("missing UTC offset");
  if (*zone == 'Z' || *zone == 'z') {
    d.offset_minutes = 0;
  } else if (*zone == '+' || *zone == '-') {
    auto oh = r.digits(2);
    if (!oh || !r.take(':')) return fail("invalid UTC offset");
    auto om = r.digits(2);
    if (!om || *oh > 23 || *om > 59) return fail("invalid UTC offset");
    // -05:30 gives -(5*60+30) = -330; -00:00 becomes 0 and so formats back as Z.
    d.offset_minutes = (*oh * 60 + *om) * (*zone == '-' ? -1 : 1);
  } else {
    return fail("invalid UTC offset");
  }
  if (!r.done()) return fail("trailing input after the date");
  return d;
}

Result<std::string> format_rfc3339(const ReleaseDate& d) {
  // Only the year and the nanoseconds are checked; month, day and time fields are printed as they
  // are.
  if (d.year < 0 || d.year > 9999 || d.nanosecond >= 1000000000u) return fail("Failed to format date");
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                        d.second);
  std::string out(buf, size_t(n));
  if (d.nanosecond) {
    std::snprintf(buf, sizeof buf, ".%09u", d.nanosecond);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (d.offset_minutes == 0) {
    out += 'Z';
  } else {
    int m = d.offset_minutes < 0 ? -d.offset_minutes : d.offset_minutes;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", d.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
    out += buf;
  }
  return out;
}

}  // namespace tavro::services::updater
