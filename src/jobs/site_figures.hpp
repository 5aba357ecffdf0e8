#pragma once

#include "match/records.hpp"
#include "news/article.hpp"
#include "news/records.hpp"
#include "utils/result.hpp"

#include <vector>

// The counts of the metrics file that follow a page: the workers count each page as they read
// it, without changing what they fetch, write or log.
namespace jobs {

// An article whose enrichment ended this way, with what the profile read when one did: the
// counts of enrichment, and per site of the link the page read with its fields, or the failure.
void countArticle(const news::News& record, news::Enrichment outcome, const news::PageFields& fields);

// A feed that could not be fetched or read, under the site of its address.
void countFailedSource(const news::Source& source);

// A league whose schedule page, when it has one, was listed with this outcome.
void countLeaguePage(const match::League& league, const utils::Result<std::vector<match::source>>& sources);

// A week or round page read without error, with the matches it gave.
void countWeekPage(const match::source& page, const std::vector<match::Match>& matches);

}  // namespace jobs
