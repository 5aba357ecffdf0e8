// Answers built to exhaust memory: a gzip body that decodes to far more than the caps (64 MiB
// for a feed, 4 MiB for a page), and pages nested 100,000 elements deep. Each run ends as the
// program says it does, and the process's peak memory stays far below what the answer would
// take if it were held whole.
#include "support/checked_run.hpp"
#include "support/scenes.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::JobTest;

constexpr long mib = 1024;  // in KiB, the unit of maxRssKb
constexpr std::size_t bodyCap = std::size_t{64} << 20;
constexpr std::size_t pageBodyCap = std::size_t{4} << 20;

// What a run of the program may hold at its peak. The sanitizers keep shadow memory beside every
// byte that is touched (ThreadSanitizer four bytes of it per byte) and AddressSanitizer keeps
// freed blocks in quarantine for a while, so their builds get more room.
#if defined(__SANITIZE_THREAD__)
constexpr long memoryBound = 900 * mib;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long memoryBound = 512 * mib;
#else
constexpr long memoryBound = 256 * mib;
#endif

// Raw deflate blocks that decode to one MiB of blanks, end on a byte boundary and refer to nothing
// before them, so that any number of copies in a row is a valid deflate stream.
std::string deflatedMebibyteOfBlanks(std::string& finalBlock) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  const std::string chunk(1 << 20, ' ');
  std::string buffer(1 << 16, '\0');
  const auto run = [&](int flush, std::string& out) {
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
      zs.avail_out = static_cast<uInt>(buffer.size());
      deflate(&zs, flush);
      out.append(buffer.data(), buffer.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  std::string blocks;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
  zs.avail_in = static_cast<uInt>(chunk.size());
  // A full flush ends the blocks on a byte boundary and forgets the history.
  run(Z_FULL_FLUSH, blocks);
  run(Z_FINISH, finalBlock);
  deflateEnd(&zs);
  return blocks;
}

void appendLittleEndian32(std::string& out, uLong value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// A gzip member that decodes to `mebibytes` MiB of blanks: one MiB deflated once and repeated, as
// deflating the whole would take seconds of every test process.
std::string gzipOfBlanks(std::size_t mebibytes) {
  std::string finalBlock;
  const std::string blocks = deflatedMebibyteOfBlanks(finalBlock);
  const std::string chunk(1 << 20, ' ');
  const uLong chunkCrc =
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  uLong crc = crc32(0, nullptr, 0);
  // The header: magic, deflate, no flags, no time, no extra flags, an unknown system.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out.reserve(out.size() + blocks.size() * mebibytes + finalBlock.size() + 8);
  for (std::size_t i = 0; i < mebibytes; ++i) {
    out += blocks;
    crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk.size()));
  }
  out += finalBlock;
  appendLittleEndian32(out, crc);
  appendLittleEndian32(out, static_cast<uLong>((mebibytes << 20) & 0xFFFFFFFFu));
  return out;
}

// One gigabyte of blanks, sixteen times the cap, in about a megabyte on the wire.
const std::string& bomb() {
  static const std::string zipped = gzipOfBlanks(1024);
  return zipped;
}

support::HttpResponse bombPage() {
  support::HttpResponse r;
  r.body = bomb();
  r.precompressedGzip = true;
  return r;
}

std::string nested(const std::string& tag, int depth, const std::string& inner) {
  std::string out;
  out.reserve((tag.size() * 2 + 5) * static_cast<std::size_t>(depth) + inner.size());
  for (int i = 0; i < depth; ++i) {
    out += "<" + tag + ">";
  }
  out += inner;
  for (int i = 0; i < depth; ++i) {
    out += "</" + tag + ">";
  }
  return out;
}

class OversizedAnswers : public JobTest {
 protected:
  // The peak goes to the test's report (--gtest_output=xml) as well, for the record.
  void ExpectBoundedMemory(const support::ProcessResult& result) {
    RecordProperty("maxRssKb", std::to_string(result.maxRssKb));
    EXPECT_LT(result.maxRssKb, memoryBound);
  }
};

TEST_F(OversizedAnswers, AnArticleThatDecodesPastTheCapFailsAloneWithBoundedMemory) {
  ASSERT_LT(bomb().size(), std::size_t{4} << 20);
  Web().Serve(support::dailyHost, "/football/bombe.html", bombPage());
  const std::string link = "http://" + support::dailyHost + "/football/bombe.html";
  AddSource("flux", support::Rss({{"Titre", link, "", {}, ""}}));

  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 3u) << result.err;
  EXPECT_EQ(logged[2], support::ArticleFailureLine(link) +
                           "error while parsing response: response body exceeds " +
                           std::to_string(pageBodyCap) + " bytes");
  ExpectBoundedMemory(result);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news WHERE error = 'article page error'"), 1);
}

TEST_F(OversizedAnswers, AFeedThatDecodesPastTheCapEndsItsSourceWithBoundedMemory) {
  support::HttpResponse feed = bombPage();
  feed.headers = {{"Content-Type", "application/rss+xml"}};
  const std::string url = AddSource("bombe", feed);

  auto result = support::RunChecked({"news"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto logged = support::LogMessages(result.err);
  ASSERT_EQ(logged.size(), 2u) << result.err;
  EXPECT_EQ(logged[0], "[+] Starting parse of source : " + url);
  EXPECT_EQ(logged[1],
            support::SourceFailureLine(url) + "response body exceeds " + std::to_string(bodyCap) + " bytes");
  ExpectBoundedMemory(result);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_news"), 0);
}

TEST_F(OversizedAnswers, AWeekPageThatDecodesPastTheCapIsRecordedOnItsLeague) {
  AddScoreLeague(41, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(support::scoreHost, "/foot/l/2021-40/", bombPage());

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = Pg().Query("SELECT error, trace FROM mainapp_league WHERE id = 41");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (support::Row{"league source error", "error while parsing response: response body exceeds " +
                                                     std::to_string(pageBodyCap) + " bytes"}));
  ExpectBoundedMemory(result);
}

TEST_F(OversizedAnswers, AnArticleNestedOneHundredThousandDeepIsRead) {
  // The teaser at the bottom of 100,000 unclosed spans, which its end tag closes, a paragraph
  // after them, and a feed description as deep whose picture is found at the bottom too: past the
  // depth cap the elements lie side by side, inside the teaser and the description still.
  std::string spans;
  std::string italics;
  for (int i = 0; i < 100000; ++i) {
    spans += "<span>";
    italics += "<i>";
  }
  const std::string page = "<!DOCTYPE html><html><body><h2 class=\"Article__chapo\">" + spans +
                           "Au fond</h2><p class=\"Paragraph__content\">" + nested("b", 1000, "Paragraphe") +
                           "</p></body></html>";
  Web().Serve(support::dailyHost, "/football/profond.html", support::Html(page));
  const std::string link = "http://" + support::dailyHost + "/football/profond.html";
  AddSource("flux", support::Rss({{"Titre", link, italics + "<img src=\"fond.jpg\">", {}, ""}}));

  auto result = support::RunChecked({"news"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto rows = Pg().Query("SELECT teaser, content, image FROM mainapp_news");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (support::Row{"Au fond", "{Paragraphe}", "fond.jpg"}));
  ExpectBoundedMemory(result);
}

TEST_F(OversizedAnswers, AWeekPageNestedDeepGivesItsFixturesWithinTheDepthCap) {
  // A table after 50,000 nested spans and inside 400 divs, then 20,000 unclosed divs around a
  // second table: the depth cap closes that table's elements one by one as they open, so its
  // rows are not read; the first one is.
  const std::string table =
      "<table id=\"livescore\"><tr><th>Samedi 09 Octobre 2021</th></tr><tr><td class=\"lm1\">15:00</td>"
      "<td class=\"lm3\"><a href=\"/m/1\"><span class=\"lm3_eq1\">Lens</span> - "
      "<span class=\"lm3_eq2\">Lille</span></a></td></tr></table>";
  std::string unclosed;
  for (int i = 0; i < 20000; ++i) {
    unclosed += "<div>";
  }
  const std::string second =
      "<table id=\"livescore\"><tr><th>Dimanche 10 Octobre 2021</th></tr><tr><td class=\"lm1\">18:00</td>"
      "<td class=\"lm3\"><a href=\"/m/2\"><span class=\"lm3_eq1\">Nice</span> - "
      "<span class=\"lm3_eq2\">Brest</span></a></td></tr></table>";
  AddScoreLeague(42, "/foot/l/", {"/foot/l/2021-40/"});
  Web().Serve(support::scoreHost, "/foot/l/2021-40/",
              support::Html("<!DOCTYPE html><html><body>" + nested("span", 50000, "") +
                            nested("div", 400, table) + unclosed + second));

  auto result = support::RunChecked({"schedule"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(
      Count("SELECT count(*) FROM mainapp_match WHERE base_url = 'http://" + support::scoreHost + "/m/1'"),
      1);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_match"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM mainapp_team"), 2);
  EXPECT_EQ(Scalar("SELECT error FROM mainapp_league WHERE id = 42"), "<NULL>");
  ExpectBoundedMemory(result);
}

}  // namespace
