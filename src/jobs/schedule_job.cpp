/*
 * Lists the leagues on the calling thread and queues each for one worker, which reads the league's
 * pages in turn and writes their teams and matches. The queue carries bare pointers into the list
 * that updateSchedule owns, so that list has to outlive the workers. A page that cannot be listed
 * or read ends its league alone, and matches saved from earlier pages stay; a proxy outage or a
 * failed database write ends the whole process.
 */
#include "jobs/handover_queue.hpp"
#include "jobs/jobs.hpp"
#include "jobs/site_figures.hpp"
#include "jobs/worker_pool.hpp"
#include "log/logger.hpp"
#include "match/fetch.hpp"
#include "match/pages.hpp"
#include "match/records.hpp"
#include "metrics/counters.hpp"
#include "postgres/store.hpp"
#include "url/url.hpp"
#include "utils/text.hpp"

#include <memory>
#include <vector>

namespace jobs {
namespace {

// Writes the league's error state; anything but exactly one row written ends the process.
void recordFailure(const match::League& league) {
  auto updated = postgres::UpdateLeague(league);
  if (!updated) {
    logging::Fatalf("error while updating league : {}", updated.error().message);
  }
  if (*updated != 1) {
    logging::Fatalf("error while updating league : {} league(s) updated", *updated);
  }
  metrics::Add(metrics::Counter::leaguesFailed);
}

// The caller passes only matches that HasBothTeams accepted, since both teams are dereferenced
// here without a check.
void saveMatch(match::Match& m, const match::League& league) {
  if (utils::Status saved = postgres::InsertTeamBySourceName(*m.TeamHome, league); !saved) {
    logging::Fatalf("error while saving team home : {}", saved.error().message);
  }
  if (utils::Status saved = postgres::InsertTeamBySourceName(*m.TeamAway, league); !saved) {
    logging::Fatalf("error while saving team away : {}", saved.error().message);
  }
  if (utils::Status saved = postgres::InsertMatch(m); !saved) {
    logging::Fatalf("error while saving match : {}", saved.error().message);
  }
  logging::Print("New match #{} ({} - {})", m.Id, m.TeamHome->Name, m.TeamAway->Name);
  metrics::Add(metrics::Counter::matchesWritten);
}

// One league, all its pages, on one worker: the league's counters and error state need no lock.
void handleLeague(match::League* league) {
  metrics::Add(metrics::Counter::leagues);
  auto sources = match::ListSources(*league);
  // Called before the failure check because countLeaguePage itself skips a failed listing.
  countLeaguePage(*league, sources);
  if (!sources) {
    stopOnProxyOutage();
    league->Error = utils::StringPointer("list sources error");
    league->Trace = utils::StringPointer(sources.error().message);
    recordFailure(*league);
    return;
  }
  for (match::source& page : *sources) {
    const std::string address = url::TextForm(page.URL);
    logging::Print("[+] Parsing source {}", address);
    auto matches = match::GetMatches(page);
    if (!matches) {
      stopOnProxyOutage();
      logging::Print("[-] error while getting matches from league source {} : {}", address,
                     matches.error().message);
      page.League->Error = utils::StringPointer("league source error");
      page.League->Trace = utils::StringPointer(matches.error().message);
      recordFailure(*page.League);
      return;  // the league's remaining pages are not read
    }
    // Counted before the rows are filtered: a page with three rows that all lack a team is not
    // counted as one without fixtures.
    countWeekPage(page, *matches);
    for (match::Match& m : *matches) {
      // A row without both team names is no match to store: it is said and counted instead.
      if (!match::HasBothTeams(m)) {
        logging::Print("[-] fixture row left out of league source {} : {}", address,
                       m.Trace.value_or(m.Error.value_or("")));
        metrics::Add(metrics::Counter::fixtureRowsLeftOut);
        continue;
      }
      saveMatch(m, *page.League);
    }
  }
}

}  // namespace

void updateSchedule() {
  // Declared first so that it is destroyed last, when finishWorkers has already joined the workers
  // that use the pool.
  ClosePoolOnReturn closePool;
  auto leagues = postgres::ListLeagues();
  if (!leagues) {
    logging::Fatal(leagues.error().message);
  }

  HandOverQueue<match::League*> queue;
  WorkerCount running;
  std::vector<std::thread> workers = startWorkers(nbProcesses, queue, running, handleLeague);
  for (const std::unique_ptr<match::League>& league : *leagues) {
    queue.Put(league.get());
  }
  // Has to run before the locals go: the workers hold references to queue and running, and
  // destroying an unjoined std::thread terminates the process.
  finishWorkers(queue, running, workers);
}

}  // namespace jobs
