#include "tz/zone.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tz {
namespace {

constexpr std::size_t headerSize = 44;
constexpr const char* zoneInfoDir = "/usr/share/zoneinfo";

struct Header {
  char version = 0;
  std::uint32_t isUtCount = 0;
  std::uint32_t isStdCount = 0;
  std::uint32_t leapCount = 0;
  std::uint32_t timeCount = 0;
  std::uint32_t typeCount = 0;
  std::uint32_t charCount = 0;
};

std::uint32_t readBig32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::int64_t readBig64(std::string_view b, std::size_t at) {
  const std::uint64_t high = readBig32(b, at);
  return static_cast<std::int64_t>(high << 32 | readBig32(b, at + 4));
}

utils::Result<Header> readHeader(std::string_view b) {
  if (b.size() < headerSize || b.substr(0, 4) != "TZif") {
    return utils::Error("not a TZif file");
  }
  Header h;
  h.version = b[4];
  h.isUtCount = readBig32(b, 20);
  h.isStdCount = readBig32(b, 24);
  h.leapCount = readBig32(b, 28);
  h.timeCount = readBig32(b, 32);
  h.typeCount = readBig32(b, 36);
  h.charCount = readBig32(b, 40);
  return h;
}

// Bytes of the data block that follows a header, with times of timeSize bytes.
std::uint64_t blockSize(const Header& h, std::uint64_t timeSize) {
  return std::uint64_t{h.timeCount} * timeSize + h.timeCount + std::uint64_t{h.typeCount} * 6 + h.charCount +
         std::uint64_t{h.leapCount} * (timeSize + 4) + h.isStdCount + h.isUtCount;
}

utils::Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return utils::Error(fmt::format("cannot open time zone file {}", path));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    return utils::Error(fmt::format("cannot read time zone file {}", path));
  }
  return bytes.str();
}

}  // namespace

Zone Zone::Utc() {
  Zone z;
  z.name_ = "UTC";
  z.periods_.push_back(Period{0, false, "UTC"});
  return z;
}

utils::Result<Zone> Zone::FromTzif(std::string_view bytes, std::string name) {
  const auto fail = [&](std::string_view why) {
    return utils::Error(fmt::format("invalid time zone data for {}: {}", name, why));
  };
  auto first = readHeader(bytes);
  if (!first) {
    return fail(first.error().message);
  }
  Header h = *first;
  std::string_view data = bytes.substr(headerSize);
  std::uint64_t timeSize = 4;
  if (h.version >= '2') {
    // Skip the 32-bit part: the second header describes the same zone with 64-bit times.
    const std::uint64_t skip = blockSize(h, 4);
    if (data.size() < skip) {
      return fail("data cut short");
    }
    auto second = readHeader(data.substr(skip));
    if (!second) {
      return fail(second.error().message);
    }
    h = *second;
    data = data.substr(skip + headerSize);
    timeSize = 8;
  }
  if (data.size() < blockSize(h, timeSize)) {
    return fail("data cut short");
  }
  if (h.typeCount == 0) {
    return fail("no local time type");
  }

  Zone z;
  z.name_ = std::move(name);
  std::size_t at = 0;
  const std::size_t typesAt = h.timeCount * timeSize + h.timeCount;
  const std::string_view designations = data.substr(typesAt + h.typeCount * 6, h.charCount);
  for (std::uint32_t i = 0; i < h.typeCount; ++i) {
    const std::size_t t = typesAt + i * 6;
    const auto offset = static_cast<std::int32_t>(readBig32(data, t));
    const bool isDst = data[t + 4] != 0;
    const auto index = static_cast<unsigned char>(data[t + 5]);
    if (index >= designations.size()) {
      return fail("abbreviation index out of range");
    }
    const std::size_t end = designations.find('\0', index);
    z.periods_.push_back(
        Period{offset, isDst,
               std::string(designations.substr(
                   index, end == std::string_view::npos ? std::string_view::npos : end - index))});
  }
  for (std::uint32_t i = 0; i < h.timeCount; ++i) {
    const std::int64_t when =
        timeSize == 8 ? readBig64(data, at) : static_cast<std::int32_t>(readBig32(data, at));
    at += timeSize;
    const auto type = static_cast<unsigned char>(data[h.timeCount * timeSize + i]);
    if (type >= h.typeCount) {
      return fail("transition to an unknown local time type");
    }
    if (!z.transitions_.empty() && when <= z.transitions_.back().at) {
      return fail("transitions out of order");
    }
    z.transitions_.push_back(Transition{when, type});
  }

  if (timeSize == 8) {
    // The footer: a POSIX TZ rule between two line feeds, for the instants after the last transition.
    const std::string_view rest = data.substr(blockSize(h, timeSize));
    if (rest.size() >= 2 && rest[0] == '\n') {
      const std::size_t close = rest.find('\n', 1);
      const std::string_view text =
          rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      if (close == std::string_view::npos) {
        return fail("footer without its closing line feed");
      }
      if (!text.empty()) {
        auto rule = PosixRule::Parse(text);
        if (!rule) {
          return fail(rule.error().message);
        }
        z.footer_ = std::move(*rule);
      }
    }
  }
  return z;
}

utils::Result<Zone> Zone::LoadFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) {
    return std::move(bytes).error();
  }
  return FromTzif(*bytes, path);
}

Period Zone::PeriodAt(std::int64_t unixSeconds) const {
  if (transitions_.empty()) {
    return footer_ ? footer_->PeriodAt(unixSeconds) : periods_.front();
  }
  if (unixSeconds < transitions_.front().at) {
    return periods_.front();
  }
  if (unixSeconds >= transitions_.back().at && footer_) {
    return footer_->PeriodAt(unixSeconds);
  }
  // The last transition at or before the instant.
  const auto next = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds,
                                     [](std::int64_t t, const Transition& tr) { return t < tr.at; });
  return periods_[std::prev(next)->period];
}

Zone LoadNamed(std::optional<std::string_view> tzValue) {
  std::string path = "/etc/localtime";
  std::string name = "Local";
  if (tzValue) {
    std::string_view value = *tzValue;
    if (value.starts_with(':')) {
      value.remove_prefix(1);
    }
    if (value.empty()) {
      return Zone::Utc();
    }
    name = std::string(value);
    path = value.starts_with('/') ? name : fmt::format("{}/{}", zoneInfoDir, value);
  }
  auto bytes = readFile(path);
  if (!bytes) {
    return Zone::Utc();
  }
  auto zone = Zone::FromTzif(*bytes, std::move(name));
  return zone ? std::move(*zone) : Zone::Utc();
}

const Zone& Local() {
  static const Zone local = [] {
    // No thread of the program changes the environment, so reading it from a worker is safe.
    const char* value = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe)
    return LoadNamed(value == nullptr ? std::nullopt : std::optional<std::string_view>(value));
  }();
  return local;
}

}  // namespace tz
