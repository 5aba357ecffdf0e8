// The database connection depends on the five POSTGRES_* variables alone: the PG* variables and
// files that libpq reads by itself (an operator's stray PGCLIENTENCODING, a service file, a
// ~/.pgpass) change neither where the job goes nor what it stores.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::JobTest;

using Env = std::map<std::string, std::string>;

// Texts with accents, typographic quotes and a dash, which a wrong client encoding garbles.
const std::string title = "Défaite à Montpellier : l’OM s’incline « enfin »";
const std::string teaser = "Les Phocéens ont cédé à la 89e minute — déçus, évidemment.";
const std::string author = "Jérôme Bénézet";

// A service that sends the job to an address where no server listens, read-only.
const char serviceFile[] = "[evil]\nhostaddr=127.0.0.2\noptions=-c default_transaction_read_only=on\n";

// A pgpass line that matches every server, for this password.
std::string pgpassLine(const std::string& password) {
  std::string escaped;
  for (char c : password) {
    if (c == ':' || c == '\\') {
      escaped += '\\';
    }
    escaped += c;
  }
  return "*:*:*:*:" + escaped + "\n";
}

struct EnvCase {
  const char* name;
  Env env;  // "@dir@" stands for the test's folder of files, "@password@" for the right password
};

void PrintTo(const EnvCase& c, std::ostream* os) {
  *os << c.name;
}

// Runs the news job with the harness's POSTGRES_* variables and a folder that holds a service
// file (as PGSERVICEFILE would name it and as PGSYSCONFDIR would hold it), a password file with a
// wrong password and a home whose ~/.pgpass holds the right one.
class PostgresEnvironment : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "sportscrape-pgenv-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/home");
    Write("services.conf", serviceFile);
    Write("pg_service.conf", serviceFile);
    Write("wrong.pgpass", pgpassLine("wrong"));
    Write("right.pgpass", pgpassLine(Pg().Password()));
    Write("home/.pgpass", pgpassLine(Pg().Password()));
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) {
      std::filesystem::remove_all(dir_);
    } else if (!dir_.empty()) {
      std::cerr << "files kept in " << dir_ << "\n";
    }
  }

  // A password file that libpq would read: the owner's alone.
  void Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
  }

  // The variables with "@dir@" made this test's folder and "@password@" the harness's password.
  Env Expand(const Env& env) const {
    Env out;
    for (auto [name, value] : env) {
      ReplaceAll(value, "@dir@", dir_);
      ReplaceAll(value, "@password@", Pg().Password());
      out[name] = value;
    }
    return out;
  }

  static void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  void ServeOneItem() {
    const std::string link = "http://" + support::dailyHost + "/football/om.html";
    Web().Serve(support::dailyHost, "/football/om.html",
                support::Html(support::DailyArticle(teaser, {"Premier paragraphe, déjà."}, author, {})));
    AddSource("flux", support::Rss({{title, link, "", {}, ""}}));
  }

  std::string dir_;
};

class HarmlessVariables : public PostgresEnvironment, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(HarmlessVariables, TheJobRunsAndStoresTheAccentedTextsExactly) {
  ServeOneItem();
  auto result = support::RunChecked({"news"}, Expand(GetParam().env));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = Pg().Query("SELECT title, teaser, author FROM mainapp_news");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], title);
  EXPECT_EQ(rows[0][1], teaser);
  EXPECT_EQ(rows[0][2], author);
}

INSTANTIATE_TEST_SUITE_P(
    PgVariables, HarmlessVariables,
    ::testing::Values(
        EnvCase{"ClientEncoding", {{"PGCLIENTENCODING", "LATIN1"}}},
        EnvCase{"HostAddress", {{"PGHOSTADDR", "127.0.0.2"}}},
        EnvCase{"ReadOnlyOptions", {{"PGOPTIONS", "-c default_transaction_read_only=on"}}},
        EnvCase{"UnknownService", {{"PGSERVICE", "nowhere"}}},
        EnvCase{"ServiceFile", {{"PGSERVICE", "evil"}, {"PGSERVICEFILE", "@dir@/services.conf"}}},
        EnvCase{"SystemServiceFile", {{"PGSERVICE", "evil"}, {"PGSYSCONFDIR", "@dir@"}}},
        EnvCase{"SslMode", {{"PGSSLMODE", "require"}, {"PGREQUIRESSL", "1"}}},
        EnvCase{"SslMinimumProtocol", {{"PGSSLMINPROTOCOLVERSION", "SSLv2"}}},
        EnvCase{"GssEncryption", {{"PGGSSENCMODE", "require"}}},
        EnvCase{"ChannelBinding", {{"PGCHANNELBINDING", "require"}}},
        EnvCase{"TargetSession", {{"PGTARGETSESSIONATTRS", "read-only"}}},
        EnvCase{"ConnectTimeout", {{"PGCONNECT_TIMEOUT", "not a number"}}},
        EnvCase{"SessionSettings",
                {{"PGDATESTYLE", "nonsense"}, {"PGTZ", "Nowhere/Atlantis"}, {"PGGEQO", "maybe"}}},
        EnvCase{"PasswordFile", {{"PGPASSFILE", "@dir@/wrong.pgpass"}}},
        EnvCase{"Password", {{"PGPASSWORD", "wrong"}}},
        EnvCase{
            "Target",
            {{"PGHOST", "127.0.0.2"}, {"PGPORT", "1"}, {"PGUSER", "postgres"}, {"PGDATABASE", "postgres"}}},
        EnvCase{"Names",
                {{"PGAPPNAME", "elsewhere"}, {"PGKRBSRVNAME", "nobody"}, {"PGREQUIREPEER", "nobody"}}}),
    [](const ::testing::TestParamInfo<EnvCase>& p) { return std::string(p.param.name); });

// Without a password in POSTGRES_PASSWORD the job logs in without one, even where libpq would find
// the right one in a variable or a password file.
class NoPasswordFromElsewhere : public PostgresEnvironment, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(NoPasswordFromElsewhere, TheLoginFailsWithThePingsFatalLine) {
  Env env = Expand(GetParam().env);
  env["POSTGRES_PASSWORD"] = "";
  auto result = support::RunChecked({"news"}, env);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 1u) << result.err;
  EXPECT_EQ(logged[0].rfind("error while pinging pg server : ", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("no password supplied"), std::string::npos) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(PasswordSources, NoPasswordFromElsewhere,
                         ::testing::Values(EnvCase{"PasswordFile", {{"PGPASSFILE", "@dir@/right.pgpass"}}},
                                           EnvCase{"HomePgpass", {{"HOME", "@dir@/home"}}},
                                           EnvCase{"PasswordVariable", {{"PGPASSWORD", "@password@"}}}),
                         [](const ::testing::TestParamInfo<EnvCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
