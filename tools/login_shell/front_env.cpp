/*
 * Splits an environment, in one pass, into the entries handed on and a text naming the rest. scrub
 * looks up the name before each entry's first '='; the index found marks that name as taken, so a
 * repeat joins the dropped names. NameList writes those straight into the caller's buffer, which
 * ends in a zero byte after every call.
 */
#include "front_env.hpp"

#include <cstring>

#include "login/environment_names.hpp"

namespace ms::front {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kCut[] = "...";

// `name` usually runs on into "=value", so its length is compared first and memcmp stays within
// both strings.
bool same_name(const char* known, const char* name, std::size_t length) {
  return std::strlen(known) == length && std::memcmp(known, name, length) == 0;
}

// The place of a kept name in the list of login mode's names (the locale
// names first), or -1.
int kept_index(const char* name, std::size_t length) {
  // The count runs on from the first list into the second, so each place is distinct and can index
  // `taken` in scrub, which needs it below kKeptMost.
  int i = 0;
  for (const char* known : login::kLocaleNames) {
    if (same_name(known, name, length)) return i;
    ++i;
  }
  for (const char* known : login::kOtherLoginNames) {
    if (same_name(known, name, length)) return i;
    ++i;
  }
  return -1;
}

bool plain(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
}

std::size_t shown_length(const char* name, std::size_t length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) n += plain(static_cast<unsigned char>(name[i])) ? 1 : 3;
  return n;
}

// Appends names to the argument, keeping room for a last ",..." and the
// end byte whatever comes.
class NameList {
 public:
  explicit NameList(char* out) : out_(out) {
    std::memcpy(out_, login::kDroppedEnvOption, sizeof login::kDroppedEnvOption - 1);
    at_ = sizeof login::kDroppedEnvOption - 1;
    out_[at_] = '\0';
  }

  void add(const char* name, std::size_t length) {
    if (cut_) return;
    const std::size_t comma = first_ ? 0 : 1;
    const std::size_t need = comma + shown_length(name, length);
    // The 1 is the comma before "..." and sizeof kCut is 4, its end byte included. With at_ at
    // 4000, a need of 91 still fits: at_ becomes 4091, and a later ",..." ends with its zero byte
    // at 4095, the last one.
    if (at_ + need + 1 + sizeof kCut > kArgumentRoom) {
      put_comma();
      for (const char* c = kCut; *c != '\0'; ++c) out_[at_++] = *c;
      out_[at_] = '\0';
      // Later names are ignored even if short enough to fit, so "..." stays last.
      cut_ = true;
      return;
    }
    put_comma();
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char b = static_cast<unsigned char>(name[i]);
      if (plain(b)) {
        out_[at_++] = static_cast<char>(b);
      } else {
        out_[at_++] = '%';
        // High half first: a ',' (0x2C) becomes %2C.
        out_[at_++] = kHex[b >> 4];
        out_[at_++] = kHex[b & 15];
      }
    }
    out_[at_] = '\0';
  }

 private:
  void put_comma() {
    if (!first_) out_[at_++] = ',';
    first_ = false;
  }

  char* out_;
  std::size_t at_ = 0;
  bool first_ = true;
  bool cut_ = false;
};

}  // namespace

bool keeps(const char* name, std::size_t length) {
  return kept_index(name, length) >= 0;
}

void scrub(char* const* env, char** kept, char* argument) {
  bool taken[kKeptMost] = {};
  std::size_t n = 0;
  NameList dropped(argument);
  for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
    const char* entry = *e;
    const char* eq = std::strchr(entry, '=');
    const std::size_t length =
        eq != nullptr ? static_cast<std::size_t>(eq - entry) : std::strlen(entry);
    const int i = eq != nullptr ? kept_index(entry, length) : -1;
    if (i >= 0 && !taken[i]) {
      taken[i] = true;
      kept[n++] = *e;
      continue;
    }
    dropped.add(entry, length);
  }
  // For a null or empty `env` this leaves an empty list, and the argument holds the bare option.
  kept[n] = nullptr;
}

}  // namespace ms::front
