// Peak memory and time of reading one large feed into the news job's records, for realistic feeds
// and for the shapes that cost the most per byte: items with nothing in them, one item that holds
// everything, deep markup, crowded tags.
//
//   bench_feed_memory [--mb 60] [--case NAME]...
//
// Each case runs in a process of its own, which makes its feed, gives back what it does not use,
// resets its high-water mark of resident memory and reads the feed; it prints one JSON object:
// the feed's size, the items read or the error, the resident memory before the read and its peak
// during it (the feed's own bytes included), and the wall and CPU seconds of the read.
#include "bench/pages.hpp"
#include "feed/feed.hpp"
#include "news/list_news.hpp"
#include "news/records.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Repeats piece until the text has about `bytes`, between head and tail.
std::string repeated(const std::string& head, const std::function<std::string(std::size_t)>& piece,
                     const std::string& separator, const std::string& tail, std::size_t bytes) {
  std::string out = head;
  out.reserve(bytes + 4096);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += (i == 0 ? "" : separator) + piece(i);
  }
  return out + tail;
}

const std::string rssHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>F</title>";
const std::string rssTail = "</channel></rss>";
const std::string jsonHead = R"({"version":"https://jsonfeed.org/version/1.1","title":"F","items":[)";

struct Case {
  const char* name;
  std::function<std::string(std::size_t)> make;  // the feed of about that many bytes
};

const std::vector<Case> cases = {
    {"rss_real_items", [](std::size_t b) { return bench::LargeFeed(bench::FeedFormat::rss, b); }},
    {"atom_real_entries", [](std::size_t b) { return bench::LargeFeed(bench::FeedFormat::atom, b); }},
    {"json_real_items", [](std::size_t b) { return bench::LargeFeed(bench::FeedFormat::json, b); }},
    {"rss_empty_items",
     [](std::size_t b) {
       return repeated(
           rssHead, [](std::size_t) { return "<item/>"; }, "", rssTail, b);
     }},
    {"json_empty_items",
     [](std::size_t b) {
       return repeated(
           jsonHead, [](std::size_t) { return "{}"; }, ",", "]}", b);
     }},
    {"rss_one_item_of_categories",
     [](std::size_t b) {
       return repeated(
           rssHead + "<item><title>T</title>", [](std::size_t) { return "<category>c</category>"; }, "",
           "</item>" + rssTail, b);
     }},
    {"json_one_item_of_tags",
     [](std::size_t b) {
       return repeated(
           jsonHead + R"({"title":"T","tags":[)", [](std::size_t) { return R"("c")"; }, ",", "]}]}", b);
     }},
    {"rss_one_description_of_markup",
     [](std::size_t b) {
       return repeated(
           rssHead + "<item><title>T</title><description>", [](std::size_t) { return "<p>a</p>"; }, "",
           "</description></item>" + rssTail, b);
     }},
    {"rss_items_nested_200_deep",
     [](std::size_t b) {
       const std::string open = repeated(
           "", [](std::size_t) { return "<b>"; }, "", "", 600);
       const std::string close = repeated(
           "", [](std::size_t) { return "</b>"; }, "", "", 800);
       return repeated(
           rssHead,
           [&](std::size_t) { return "<item><description>" + open + "x" + close + "</description></item>"; },
           "", rssTail, b);
     }},
    {"rss_tags_of_200_attributes",
     [](std::size_t b) {
       std::string tag = "<enclosure";
       for (int i = 0; i < 200; ++i) {
         tag += " a" + std::to_string(i) + "=\"\"";
       }
       tag += "/>";
       return repeated(
           rssHead, [&](std::size_t) { return "<item>" + tag + "</item>"; }, "", rssTail, b);
     }},
};

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::stol(line.substr(std::strlen(field)));
    }
  }
  return 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runCase(const Case& c, std::size_t bytes) {
  const std::string body = c.make(bytes);
  malloc_trim(0);
  // Resets the high-water mark of resident memory (VmHWM) to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKb("VmRSS:");
  const double cpu = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  news::Source source;
  source.FeedUrl = "https://www.sports-portal.example/rss/actus.xml";
  utils::Result<std::vector<feed::Item>> items = feed::Parse(body, feed::Origin{"", source.FeedUrl});
  std::size_t records = 0;
  if (items) {
    records = news::NewsFromItems(source, *items).size();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = statusKb("VmHWM:");
  std::printf(
      "%s\n",
      fmt::format(R"({{"case":"{}","feed_mb":{:.1f},"records":{},"error":"{}","rss_before_mb":{:.1f},)"
                  R"("peak_rss_mb":{:.1f},"growth_mb":{:.1f},"wall_s":{:.3f},"cpu_s":{:.3f}}})",
                  c.name, static_cast<double>(body.size()) / (1 << 20), records,
                  items ? "" : items.error().message, static_cast<double>(before) / 1024,
                  static_cast<double>(peak) / 1024, static_cast<double>(peak - before) / 1024, wall,
                  cpuSeconds() - cpu)
          .c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 60;
  std::vector<std::string> chosen;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mb") == 0) {
      megabytes = std::stoul(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--case") == 0) {
      chosen.emplace_back(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: bench_feed_memory [--mb 60] [--case NAME]...\n");
      return 2;
    }
  }
  for (const Case& c : cases) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) {
      continue;
    }
    const pid_t child = fork();
    if (child == 0) {
      runCase(c, megabytes << 20);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("{\"case\":\"%s\",\"error\":\"the reading process ended with status %d\"}\n", c.name,
                  status);
    }
  }
  return 0;
}
