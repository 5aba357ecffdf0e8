/*
 * Checks how RowScanner reads one result row, column after column, into typed variables, and which
 * texts parseInt64 takes as integers. makeRow builds the result in memory through libpq, so no
 * server is needed. The scanner remembers a failure and leaves the targets of later reads alone,
 * so a caller can make all its reads and ask Succeeded once at the end.
 */
#include "postgres/statement.hpp"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <string>
#include <vector>

namespace postgres {
namespace {

// A result built by hand: one row of text columns, nullptr for NULL.
PgResult makeRow(const std::vector<std::string>& names, const std::vector<const char*>& values) {
  // libpq accepts a null connection here; the status is that of a query that returns rows.
  PgResult res(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
  std::vector<PGresAttDesc> attrs(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // PQsetResultAttrs copies the names into the result, so these pointers need to last only until
    // that call, and the cast lets nothing write to them.
    attrs[i].name = const_cast<char*>(names[i].c_str());
    attrs[i].typlen = -1;
  }
  EXPECT_TRUE(PQsetResultAttrs(res.get(), static_cast<int>(attrs.size()), attrs.data()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char* v = values[i];
    // Writing to row 0 of a result without rows adds that row. Length -1 stores NULL, while "" has
    // length 0 and stays an empty, non-null value.
    EXPECT_TRUE(PQsetvalue(res.get(), 0, static_cast<int>(i), const_cast<char*>(v),
                           v == nullptr ? -1 : static_cast<int>(std::string(v).size())));
  }
  return res;
}

TEST(RowScannerTest, ReadsOptionalColumnsAsAbsentAndListsAsEmpty) {
  auto res = makeRow({"id", "gender", "schedule_url", "rounds", "groups"},
                     {"42", nullptr, nullptr, nullptr, "{a,\"b c\"}"});
  std::int64_t id = 0;
  // The targets start with old values to show that a NULL column clears them and is not just
  // skipped.
  utils::OptionalInt gender = 1;
  utils::OptionalString url = "stale";
  std::vector<std::string> rounds = {"stale"};
  std::vector<std::string> groups;
  RowScanner scan(res.get(), 0);
  // No call names a column: each read takes the next one, so the calls must follow the column
  // order of the result.
  scan.Integer(id);
  scan.OptInt(gender);
  scan.OptText(url);
  scan.List(rounds);
  scan.List(groups);
  ASSERT_TRUE(scan.Succeeded()) << scan.Failure().message;
  EXPECT_EQ(id, 42);
  EXPECT_FALSE(gender.has_value());
  EXPECT_FALSE(url.has_value());
  EXPECT_TRUE(rounds.empty());
  EXPECT_EQ(groups, (std::vector<std::string>{"a", "b c"}));
}

struct FailureCase {
  const char* value;  // the second column, read as required text, integer or list
  int kind;           // 0 text, 1 integer, 2 list
  const char* mentions;
};

class RowScannerFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(RowScannerFailureTest, NamesTheColumnAndSkipsLaterReads) {
  const FailureCase& c = GetParam();
  // The bad value sits between two good columns. The first read succeeds, the second fails, and
  // the third must not run even though its column holds "after".
  auto res = makeRow({"id", "country_id", "name"}, {"1", c.value, "after"});
  std::int64_t id = 0;
  std::string text;
  std::int64_t number = 0;
  std::vector<std::string> list;
  std::string after = "untouched";
  RowScanner scan(res.get(), 0);
  scan.Integer(id);
  if (c.kind == 0) {
    scan.Text(text);
  } else if (c.kind == 1) {
    scan.Integer(number);
  } else {
    scan.List(list);
  }
  scan.Text(after);
  ASSERT_FALSE(scan.Succeeded());
  // The message must name the column as well as the cause, since the caller sees only one failure
  // for the whole row.
  EXPECT_NE(scan.Failure().message.find("country_id"), std::string::npos) << scan.Failure().message;
  EXPECT_NE(scan.Failure().message.find(c.mentions), std::string::npos) << scan.Failure().message;
  EXPECT_EQ(after, "untouched");
}

// 99999999999999999999 is all digits but exceeds 64 bits. {a,NULL} is a well-formed array, yet a
// list of plain strings cannot hold its null element, so it fails with another message than the
// unclosed {a.
INSTANTIATE_TEST_SUITE_P(Failures, RowScannerFailureTest,
                         testing::Values(FailureCase{nullptr, 0, "NULL"}, FailureCase{nullptr, 1, "NULL"},
                                         FailureCase{"12x", 1, "12x"}, FailureCase{"", 1, "integer"},
                                         FailureCase{"99999999999999999999", 1, "integer"},
                                         FailureCase{"{a,NULL}", 2, "NULL element"},
                                         FailureCase{"{a", 2, "malformed"}));

TEST(RowScannerTest, MissingRowIsAScanFailure) {
  // This result gets a column but no row, so row 0 is already out of range. The read must fail and
  // leave id at 5.
  PgResult res(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
  PGresAttDesc attr{};
  attr.name = const_cast<char*>("id");
  ASSERT_TRUE(PQsetResultAttrs(res.get(), 1, &attr));
  std::int64_t id = 5;
  RowScanner scan(res.get(), 0);
  scan.Integer(id);
  EXPECT_FALSE(scan.Succeeded());
  EXPECT_EQ(id, 5);
}

TEST(ParseInt64Test, WholeDecimalTextOnly) {
  EXPECT_EQ(parseInt64("0"), 0);
  EXPECT_EQ(parseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
  // The last text is one more than INT64_MAX; the others hold a blank, a plus sign, a fraction or
  // a hex prefix, or nothing at all.
  for (const char* bad : {"", " 1", "1 ", "+1", "1.0", "0x10", "9223372036854775808"}) {
    EXPECT_FALSE(parseInt64(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace postgres
