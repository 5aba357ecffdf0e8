#pragma once

#include "feed/feed.hpp"
#include "news/records.hpp"

#include <vector>

namespace news {

// The records of a feed's items in feed order, each referring to source; nothing here can fail.
std::vector<News> newsFromItems(const Source& source, const std::vector<feed::Item>& items);

}  // namespace news
