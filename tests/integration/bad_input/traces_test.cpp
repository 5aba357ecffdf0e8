// Texts that the program makes out of outside bytes, such as a parser's message that quotes part
// of a URL or a redirect's Location, reach the database as valid UTF-8: a league's trace never
// makes the server refuse the row, which would end the whole job.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::JobTest;

const std::string fffd = "\xEF\xBF\xBD";
const std::string portalHost = "www.sports-portal.example";

class OutsideBytesInTraces : public JobTest {
 protected:
  void AddLeague(int id, const std::string& scheduleUrl) {
    Pg().Exec(
        "INSERT INTO mainapp_league (id, sport_id, country_id, name, clean_name, schedule_url) VALUES (" +
        std::to_string(id) + ", 1, 33, 'L', 'l', " + scheduleUrl + ")");
  }
  support::Row League(int id) {
    auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = " + std::to_string(id));
    return rows.empty() ? support::Row{} : rows[0];
  }
};

TEST_F(OutsideBytesInTraces, AreStoredRepairedAndTheJobGoesOn) {
  // The rounds page's request address holds a bad escape right before an "é": the parser's
  // message quotes the three bytes from the "%", the last of which begins the "é".
  Web().Serve(
      portalHost, "/foot/l1/",
      support::Html("<html><body><div class=\"ajax-container\" data-ajax-url=\"/ajax/%a\xC3\xA9\"></div>"
                    "</body></html>"));
  AddLeague(61, "'http://" + portalHost + "/foot/l1/'");
  // A schedule URL whose bracketed host holds an "é": the message quotes its first byte alone.
  AddLeague(62, "'http://[\xC3\xA9]/foot/'");
  // A redirect to another scheme whose Location holds bytes that are not UTF-8.
  support::HttpResponse moved;
  moved.status = 302;
  moved.reason = "Found";
  moved.headers = {{"Location", "ftp://files.example/\xFF\xC3 fin"}};
  Web().Serve(support::scoreHost, "/foot/moved/", moved);
  AddLeague(63, "'http://" + support::scoreHost + "/foot/moved/'");
  // And a league that reads fine, handled after or beside the others.
  AddScoreLeague(64, "/foot/ok/", {"/foot/ok/2021-40/"});
  Web().Serve(
      support::scoreHost, "/foot/ok/2021-40/",
      support::Html(support::WeekPage({{"Samedi 09 Octobre 2021", {{"15:00", "Lens", "Lille", "/m"}}}})));

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(League(61), (support::Row{"list sources error",
                                      "parse \"/ajax/%a\xC3\xA9\": invalid URL escape \"%a" + fffd + "\""}));
  EXPECT_EQ(League(62), (support::Row{"list sources error",
                                      "error while building request: parse \"http://[\xC3\xA9]"
                                      "/foot/\": invalid character \"" +
                                          fffd + "\" in host name"}));
  // curl hands the Location over with its bytes as they came.
  EXPECT_EQ(League(63), (support::Row{"list sources error",
                                      "error while sending request: redirect to unsupported scheme "
                                      "ftp://files.example/" +
                                          fffd + fffd + " fin"}));
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
  EXPECT_EQ(Scalar("SELECT error FROM mainapp_league WHERE id = 64"), "<NULL>");
}

}  // namespace
