#pragma once

#include "match/records.hpp"
#include "news/records.hpp"
#include "utils/result.hpp"

#include <cstdint>
#include <memory>
#include <vector>

// The database store: one connection pool per process and every statement the jobs run.
// Errors that the server reports keep their SQLSTATE in Error::server.
namespace postgres {

// Reads the POSTGRES_* variables, opens the pool and pings the server; on failure writes the
// fatal line and ends the process.
void init();
// The same without the fatal line: gives the error that init would write.
utils::Status Open();
// Closes the pool once; later calls do nothing.
void Close();
// Stops the database work of every thread for the rest of the process, for the end of a run by
// a fatal line or a signal: a statement not yet sent is never sent, its thread waits until the
// process ends, and one being sent is let go out first. Returns at once after that.
void Halt();

// Every feed source with its sport, in the server's order.
utils::Result<std::vector<std::unique_ptr<news::Source>>> ListSources();
// Inserts the item and sets n.Id; the client's error comes back unchanged.
utils::Status InsertNews(news::News& n);
// Writes the enriched item back and lets the server pick its league; gives the rows affected.
utils::Result<std::int64_t> UpdateNews(const news::News& n);

// Every league with its sport and country, in the server's order.
utils::Result<std::vector<std::unique_ptr<match::League>>> ListLeagues();
// Writes the league's error state; gives the rows affected.
utils::Result<std::int64_t> UpdateLeague(const match::League& l);

// Finds the team by its site name or upserts it; sets t.Id and t.Name to the row's.
utils::Status InsertTeamBySourceName(match::Team& t, const match::League& l);
// Upserts the match by its sign; sets m.Id.
utils::Status InsertMatch(match::Match& m);

}  // namespace postgres
