#include "tz/zone.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

namespace tz {
namespace {

constexpr std::size_t headerSize = 44;
constexpr const char* localTimeFile = "/etc/localtime";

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
  // Each byte goes through unsigned char first, since a negative char would be sign-extended and
  // spill ones into the higher bytes. The bytes 00 00 0E 10 give 14 * 256 + 16 = 3600.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::int64_t readBig64(std::string_view b, std::size_t at) {
  // high is 64 bits wide because shifting a 32-bit value by 32 would be undefined.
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
  // Widening to 64 bits keeps large counts from wrapping to a small size that passes the length
  // checks. With 2 transitions, 2 types, 8 abbreviation bytes and nothing else, the block takes 2
  // * 4 + 2 + 12 + 8 = 30 bytes at timeSize 4 and 38 at timeSize 8.
  return std::uint64_t{h.timeCount} * timeSize + h.timeCount + std::uint64_t{h.typeCount} * 6 + h.charCount +
         std::uint64_t{h.leapCount} * (timeSize + 4) + h.isStdCount + h.isUtCount;
}

// The data block that the zone is read from, with its header: the 64-bit one of a file of
// version 2 or later, the 32-bit one otherwise.
struct Block {
  Header header;
  std::string_view data;  // from the block's start to the end of the file
  std::uint64_t timeSize = 4;
};

utils::Result<Block> findBlock(std::string_view bytes) {
  utils::Result<Header> first = readHeader(bytes);
  if (!first) {
    return std::move(first).error();
  }
  Block b{*first, bytes.substr(headerSize), 4};
  if (b.header.version >= '2') {
    // Skip the 32-bit part: the second header describes the same zone with 64-bit times.
    const std::uint64_t skip = blockSize(b.header, 4);
    if (b.data.size() < skip) {
      return utils::Error("data cut short");
    }
    utils::Result<Header> second = readHeader(b.data.substr(skip));
    if (!second) {
      return std::move(second).error();
    }
    // readHeader has found at least 44 bytes after skip, so this substr stays in range.
    b = Block{*second, b.data.substr(skip + headerSize), 8};
  }
  // Past this check the arrays that the counts describe lie inside data, and what remains after
  // them is where readFooter looks.
  if (b.data.size() < blockSize(b.header, b.timeSize)) {
    return utils::Error("data cut short");
  }
  // Zone::PeriodAt falls back to the first period, so a zone read from data needs at least one.
  if (b.header.typeCount == 0) {
    return utils::Error("no local time type");
  }
  return b;
}

// The block lays out the transition times, then their type indexes, then the types.
std::size_t typesOffset(const Block& b) {
  return b.header.timeCount * b.timeSize + b.header.timeCount;
}

// The local time types, each with its abbreviation.
utils::Result<std::vector<Period>> readPeriods(const Block& b) {
  const Header& h = b.header;
  const std::size_t typesAt = typesOffset(b);
  const std::string_view designations = b.data.substr(typesAt + h.typeCount * 6, h.charCount);
  std::vector<Period> periods;
  periods.reserve(h.typeCount);
  for (std::uint32_t i = 0; i < h.typeCount; ++i) {
    const std::size_t t = typesAt + i * 6;
    // Offsets west of UTC are negative in two's complement: FF FF F1 F0 reads as 4294963696 and
    // becomes -3600.
    const auto offset = static_cast<std::int32_t>(readBig32(b.data, t));
    const bool isDst = b.data[t + 4] != 0;
    const auto index = static_cast<unsigned char>(b.data[t + 5]);
    if (index >= designations.size()) {
      return utils::Error("abbreviation index out of range");
    }
    // The index is a byte position in the shared abbreviation bytes: in "LMT\0CET\0" index 4 finds
    // the NUL at 7 and gives "CET". Without a NUL the rest of the bytes is taken.
    const std::size_t end = designations.find('\0', index);
    periods.push_back(
        Period{offset, isDst,
               std::string(designations.substr(
                   index, end == std::string_view::npos ? std::string_view::npos : end - index))});
  }
  return periods;
}

// The transitions in time order, each to a known type.
utils::Result<std::vector<Transition>> readTransitions(const Block& b) {
  const Header& h = b.header;
  std::vector<Transition> transitions;
  transitions.reserve(h.timeCount);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < h.timeCount; ++i) {
    // The 32-bit time is made signed before it widens, so that instants before 1970 stay negative.
    const std::int64_t when =
        b.timeSize == 8 ? readBig64(b.data, at) : static_cast<std::int32_t>(readBig32(b.data, at));
    at += b.timeSize;
    const auto type = static_cast<unsigned char>(b.data[h.timeCount * b.timeSize + i]);
    if (type >= h.typeCount) {
      return utils::Error("transition to an unknown local time type");
    }
    // The binary search in Zone::PeriodAt needs ascending times; an equal time is refused too.
    if (!transitions.empty() && when <= transitions.back().at) {
      return utils::Error("transitions out of order");
    }
    transitions.push_back(Transition{when, type});
  }
  return transitions;
}

// The footer of a 64-bit block: a POSIX TZ rule between two line feeds, for the instants after
// the last transition; absent when there is none or it is empty.
utils::Result<std::optional<PosixRule>> readFooter(const Block& b) {
  if (b.timeSize != 8) {
    return std::optional<PosixRule>();
  }
  const std::string_view rest = b.data.substr(blockSize(b.header, b.timeSize));
  if (rest.size() < 2 || rest[0] != '\n') {
    return std::optional<PosixRule>();
  }
  const std::size_t close = rest.find('\n', 1);
  if (close == std::string_view::npos) {
    return utils::Error("footer without its closing line feed");
  }
  // For "\nUTC0\n" close is 5, and the text is the 4 characters from position 1.
  const std::string_view text = rest.substr(1, close - 1);
  if (text.empty()) {
    return std::optional<PosixRule>();
  }
  utils::Result<PosixRule> rule = PosixRule::Parse(text);
  if (!rule) {
    return std::move(rule).error();
  }
  return std::optional<PosixRule>(std::move(rule).value());
}

utils::Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return utils::Error(fmt::format("cannot open time zone file {}", path));
  }
  std::ostringstream bytes;
  // An empty file leaves an empty string here, not an error; readHeader then refuses it as too
  // short.
  bytes << in.rdbuf();
  if (in.bad()) {
    return utils::Error(fmt::format("cannot read time zone file {}", path));
  }
  return bytes.str();
}

// The name of the zone that /etc/localtime links to ("Europe/Paris" for a link into a zone
// folder), or the file's own path when it is no such link.
std::string localZoneName() {
  std::error_code failed;
  const std::string target = std::filesystem::read_symlink(localTimeFile, failed).string();
  constexpr std::string_view folder = "zoneinfo/";
  const std::size_t at = target.rfind(folder);
  if (failed || at == std::string::npos) {
    return localTimeFile;
  }
  return target.substr(at + folder.size());
}

}  // namespace

Zone Zone::Utc() {
  Zone z;
  z.name_ = "UTC";
  z.periods_.push_back(Period{0, false, "UTC"});
  return z;
}

utils::Result<Zone> Zone::FromTzif(std::string_view bytes, std::string name) {
  const auto fail = [&](const utils::Error& why) {
    return utils::Error(fmt::format("invalid time zone data for {}: {}", name, why.message));
  };
  utils::Result<Block> block = findBlock(bytes);
  if (!block) {
    return fail(block.error());
  }
  utils::Result<std::vector<Period>> periods = readPeriods(*block);
  if (!periods) {
    return fail(periods.error());
  }
  utils::Result<std::vector<Transition>> transitions = readTransitions(*block);
  if (!transitions) {
    return fail(transitions.error());
  }
  utils::Result<std::optional<PosixRule>> footer = readFooter(*block);
  if (!footer) {
    return fail(footer.error());
  }
  Zone z;
  // fail holds name by reference, so name may be moved from only after the last check.
  z.name_ = std::move(name);
  z.periods_ = std::move(periods).value();
  z.transitions_ = std::move(transitions).value();
  z.footer_ = std::move(footer).value();
  return z;
}

utils::Result<Zone> Zone::LoadFile(const std::string& path, std::optional<std::string> name) {
  auto bytes = readFile(path);
  if (!bytes) {
    return std::move(bytes).error();
  }
  return FromTzif(*bytes, std::move(name).value_or(path));
}

Zone Zone::FromRule(PosixRule rule, std::string name) {
  Zone z;
  z.name_ = std::move(name);
  z.periods_.push_back(rule.Standard());
  if (rule.Summer()) {
    z.periods_.push_back(*rule.Summer());
  }
  z.footer_ = std::move(rule);
  return z;
}

Period Zone::PeriodAt(std::int64_t unixSeconds) const {
  if (transitions_.empty()) {
    return footer_ ? footer_->PeriodAt(unixSeconds) : periods_.front();
  }
  if (unixSeconds < transitions_.front().at) {
    return periods_.front();
  }
  // The footer takes over at the last transition's own instant; without a footer that transition's
  // period simply lasts on.
  if (unixSeconds >= transitions_.back().at && footer_) {
    return footer_->PeriodAt(unixSeconds);
  }
  // The last transition at or before the instant.
  const auto next = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds,
                                     [](std::int64_t t, const Transition& tr) { return t < tr.at; });
  // Instants before the first transition have returned above, so next is never begin() and prev is
  // valid. With transitions at 100 and 200, instant 150 finds 200 and steps back to 100.
  return periods_[std::prev(next)->period];
}

Reading ReadTz(std::optional<std::string_view> tzValue, std::string_view zoneDirectory) {
  if (!tzValue) {
    if (auto local = Zone::LoadFile(localTimeFile, localZoneName())) {
      return Reading{std::move(*local)};
    }
    // The C library reads a missing file as UTC without a word; a file that is there but cannot
    // be read is worth one.
    std::error_code missing;
    return Reading{Zone::Utc(), std::filesystem::exists(localTimeFile, missing)
                                    ? std::optional<std::string>(localTimeFile)
                                    : std::nullopt};
  }
  std::string_view value = *tzValue;
  if (value.starts_with(':')) {
    value.remove_prefix(1);
  }
  if (value.empty()) {
    return Reading{Zone::Utc()};
  }
  const std::string name(value);
  const std::string path = value.starts_with('/') ? name : fmt::format("{}/{}", zoneDirectory, value);
  if (auto file = Zone::LoadFile(path, name)) {
    return Reading{std::move(*file)};
  }
  if (auto rule = PosixRule::Parse(value)) {
    return Reading{Zone::FromRule(std::move(*rule), name)};
  }
  return Reading{Zone::Utc(), std::string(*tzValue)};
}

const Reading& LocalReading() {
  static const Reading local = [] {
    // No thread of the program changes the environment, so reading it from a worker is safe.
    const char* value = std::getenv("TZ");         // NOLINT(concurrency-mt-unsafe)
    const char* directory = std::getenv("TZDIR");  // NOLINT(concurrency-mt-unsafe)
    return ReadTz(value == nullptr ? std::nullopt : std::optional<std::string_view>(value),
                  directory == nullptr || *directory == '\0' ? defaultZoneDirectory : directory);
  }();
  return local;
}

const Zone& Local() {
  return LocalReading().zone;
}

}  // namespace tz
