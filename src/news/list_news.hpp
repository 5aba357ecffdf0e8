#pragma once

#include "feed/feed.hpp"
#include "news/records.hpp"
#include "utils/result.hpp"

#include <vector>

namespace news {

// Reads the source's feed into records in feed order; the feed reader's error comes back unchanged.
utils::Result<std::vector<News>> ListNews(const Source& source);

// The records of a feed's items in feed order, each referring to source; nothing here can fail.
std::vector<News> NewsFromItems(const Source& source, const std::vector<feed::Item>& items);

}  // namespace news
