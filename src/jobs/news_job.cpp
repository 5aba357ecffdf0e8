#include "jobs/handover_queue.hpp"
#include "jobs/jobs.hpp"
#include "jobs/site_figures.hpp"
#include "jobs/worker_pool.hpp"
#include "log/logger.hpp"
#include "metrics/counters.hpp"
#include "news/article.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"
#include "postgres/store.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace jobs {
namespace {

constexpr const char* uniqueViolation = "23505";

using NewsQueue = HandOverQueue<std::unique_ptr<news::News>>;

// A worker owns the record from the hand-over on: enrich it, then write the whole row back. An
// article that cannot be had fails only itself: the failure goes on its row, which is completed
// and written back like any other.
void enrichAndStore(std::unique_ptr<news::News>& record) {
  news::PageFields fields;
  const utils::Result<news::Enrichment, news::Failure> fed = news::Feed(*record, &fields);
  news::Enrichment outcome{};
  if (fed) {
    outcome = *fed;
  } else {
    stopOnProxyOutage();
    logging::Print("[-] error while feeding news {} : {}", record->Link, fed.error().message);
    outcome = news::RecordFailure(*record, fed.error());
  }
  // An update that matched no row (the row was deleted meanwhile) passes unnoticed.
  if (auto updated = postgres::UpdateNews(*record); !updated) {
    logging::Fatalf("error while update news in postgres : {}", updated.error().message);
  }
  countArticle(*record, outcome, fields);
}

// Inserts the source's new items and hands each to a worker. The first item that the unique
// constraint refuses ends the source: the items behind it are not read, even new ones. A feed
// that cannot be fetched or read ends its source alone; nothing of it is stored, so the next run
// reads it from its top again.
void readSource(const news::Source& source, NewsQueue& queue) {
  logging::Print("[+] Starting parse of source : {}", source.FeedUrl);
  auto items = news::ListNews(source);
  if (!items) {
    logging::Print("[-] error while reading source {} : {}", source.FeedUrl, items.error().message);
    countFailedSource(source);
    return;
  }
  metrics::Add(metrics::Counter::sourcesRead);
  int position = 0;
  for (news::News& item : *items) {
    if (position >= maxNewsPerSource) {
      logging::Print("Stopping parse of source with {} news added", position);
      return;
    }
    auto record = std::make_unique<news::News>(std::move(item));
    if (utils::Status inserted = postgres::InsertNews(*record); !inserted) {
      const utils::Error& error = inserted.error();
      if (!error.server) {
        logging::Fatal(
            "error while inserting news in postgres : the database client failed without a server error");
      }
      if (error.server->sqlState == uniqueViolation) {
        logging::Print("Stopping parse of source (unique violation) with {} news added", position);
        return;
      }
      logging::Fatalf("error while inserting news in postgres : {}", error.server->primaryMessage);
    }
    metrics::Add(metrics::Counter::newsAdded);
    logging::Print("Adding news {}", record->Link);
    queue.Put(std::move(record));
    ++position;
  }
}

}  // namespace

void updateNews() {
  ClosePoolOnReturn closePool;
  auto sources = postgres::ListSources();
  if (!sources) {
    logging::Fatalf("error while getting list of sources : {}", sources.error().message);
  }

  NewsQueue queue;
  WorkerCount running;
  std::vector<std::thread> workers = startWorkers(nbProcesses, queue, running, enrichAndStore);
  for (const std::unique_ptr<news::Source>& source : *sources) {
    readSource(*source, queue);
  }
  finishWorkers(queue, running, workers);
}

}  // namespace jobs
