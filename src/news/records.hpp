#pragma once

#include "utils/datetime.hpp"
#include "utils/text.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace news {

// The news side's sport.
struct Sport {
  std::int64_t Id = 0;
  std::string Name;
  std::string CleanName;
};

// One news feed. Sources and their sports live for the whole job and are only read by workers.
struct Source {
  std::int64_t Id = 0;
  std::shared_ptr<const news::Sport> Sport;
  std::string Name;
  std::string CleanName;
  std::string FeedUrl;
  utils::OptionalString Error;
  utils::OptionalString Trace;
};

// One news item. Made by the producer, then touched by the one worker that took it.
struct News {
  std::int64_t Id = 0;
  const news::Source* Source = nullptr;
  utils::OptionalInt LeagueId;
  utils::OptionalInt TeamId;
  std::string Title;
  std::string CleanTitle;
  std::string Link;
  std::optional<utils::DateTime> PubDate;
  utils::OptionalString Description;
  utils::OptionalString Image;
  utils::OptionalString Teaser;
  utils::OptionalString Author;
  utils::OptionalList Content;
  utils::OptionalString Redirect;
  utils::OptionalString Haystack;
  utils::OptionalList Tags;
  utils::OptionalList CleanTags;
  utils::OptionalString Error;
  utils::OptionalString Trace;
};

}  // namespace news
