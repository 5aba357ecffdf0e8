/*
 * Checks how a list of content codings is read and how a streaming decoder undoes them. Bodies are
 * compressed here with zlib itself, fed to http::BodyDecoder in pieces of several sizes, and the
 * output compared with the original page. The codings stand in the order they were applied, so
 * decoding starts from the last one. Further tests cut a body short, corrupt it, or let the
 * receiving callback refuse more data.
 */
#include "http/content_coding.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using http::Coding;

// zlib's deflate with these window bits: 15 the zlib format, 15 + 16 gzip, -15 no wrapper.
std::string compressed(const std::string& data, int windowBits) {
  // Zeroing leaves the allocator hooks null, which tells zlib to use its own allocation functions.
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound is the upper limit for compressing the data in one call, so the single Z_FINISH
  // below can complete without growing the buffer.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // Tested only after deflateEnd, so zlib's state is released on the failing path too. Anything
  // but Z_STREAM_END would mean that the output is incomplete.
  if (rc != Z_STREAM_END) {
    throw std::runtime_error("deflate did not finish");
  }
  return out;
}

std::string gzip(const std::string& data) {
  return compressed(data, 15 + 16);
}
std::string zlibStream(const std::string& data) {
  return compressed(data, 15);
}
std::string bareDeflate(const std::string& data) {
  return compressed(data, -15);
}

// A page long enough that its decoding takes several output chunks.
std::string page(const std::string& word) {
  // With "premier" this makes 112918 bytes. The running number makes each paragraph different, so
  // a lost, repeated or swapped chunk changes the text.
  std::string out = "<!DOCTYPE html><body>";
  for (int i = 0; i < 6000; ++i) {
    out += "<p>" + word + " " + std::to_string(i) + "</p>";
  }
  return out + "</body>";
}

struct ListCase {
  // The header value as received, which PrintTo shows when a case fails.
  const char* value;
  std::vector<Coding> codings;
};

// GoogleTest finds PrintTo by the type of its argument and uses it in failure reports instead of a
// dump of the bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << '"' << c.value << '"';
}

class CodingsToUndo : public testing::TestWithParam<ListCase> {};

// Names match in any letter case, with blanks and tabs around them ignored. An unknown entry drops
// out alone, so "gzip, br" still gives gzip, while "gzip;q=1" is no known name and gives nothing.
TEST_P(CodingsToUndo, NamesTheKnownCodingsInTheOrderApplied) {
  utils::Result<std::vector<Coding>> got = http::codingsToUndo(GetParam().value);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(*got, GetParam().codings);
}

INSTANTIATE_TEST_SUITE_P(Table, CodingsToUndo,
                         testing::Values(ListCase{"", {}}, ListCase{"gzip", {Coding::gzip}},
                                         ListCase{"x-gzip", {Coding::gzip}}, ListCase{"GZip", {Coding::gzip}},
                                         ListCase{" \tgzip ", {Coding::gzip}},
                                         ListCase{"deflate", {Coding::deflate}}, ListCase{"identity", {}},
                                         ListCase{"gzip, identity", {Coding::gzip}},
                                         ListCase{"deflate,gzip", {Coding::deflate, Coding::gzip}},
                                         ListCase{"gzip,,", {Coding::gzip}},
                                         // Values that misconfigured servers send, and codings never asked
                                         // for: the body is read as it came.
                                         ListCase{"utf-8", {}}, ListCase{"text/html", {}},
                                         ListCase{"none", {}}, ListCase{"UTF8", {}}, ListCase{"br", {}},
                                         ListCase{"gzip, br", {}}, ListCase{"compress", {}},
                                         ListCase{"gzip;q=1", {}}));

TEST(CodingsToUndoLimit, RefusesMoreLayersThanTheMaximum) {
  std::string value = "gzip";
  // Starts at 1 because the value already holds one coding. With the maximum of 5 the loop adds
  // four, which is still accepted; the extra deflate makes the sixth.
  for (std::size_t i = 1; i < http::maxCodings; ++i) {
    value += ", gzip";
  }
  EXPECT_TRUE(http::codingsToUndo(value).ok());
  utils::Result<std::vector<Coding>> tooMany = http::codingsToUndo(value + ", deflate");
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.error().message, "response body has 6 content codings, more than 5");
}

struct DecodeCase {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* name;
  // First applied comes first: {gzip, deflate} goes with a body that was gzipped and then wrapped
  // in a zlib stream.
  std::vector<Coding> codings;
  std::string body;      // as sent
  std::string expected;  // as decoded
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

// Feeds the body whole, then in pieces of `step` bytes, and gives what each run decoded.
std::string decoded(const DecodeCase& c, std::size_t step) {
  http::BodyDecoder decoder(c.codings);
  std::string out;
  // Returning true asks the decoder to go on. The text is copied into out, so nothing depends on
  // how long the view stays valid.
  const auto keep = [&out](std::string_view piece) {
    out.append(piece);
    return true;
  };
  // substr shortens the last piece to what is left, so a step beyond the body's size sends it
  // whole. An empty body causes no Write at all.
  for (std::size_t at = 0; at < c.body.size(); at += step) {
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    utils::Status s = decoder.Write(std::string_view(c.body).substr(at, step), keep);
    EXPECT_TRUE(s.ok()) << s.error().message;
  }
  return out;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesTheSameTextWhateverThePieces) {
  const DecodeCase& c = GetParam();
  // The first step sends the body in one piece. Steps of 7 and 1 split even the 10-byte gzip
  // header, so the decoder must keep its state between calls.
  for (std::size_t step : {c.body.size() + 1, std::size_t{4096}, std::size_t{7}, std::size_t{1}}) {
    EXPECT_EQ(decoded(c, step), c.expected) << "pieces of " << step;
  }
}

// Globals of one source file are initialized from top to bottom, so first must stay above
// firstGzip, which is made from it.
const std::string first = page("premier");
const std::string second = page("second");
const std::string firstGzip = gzip(first);

// What follows the first stream counts only for gzip, and only if it is another member: two
// members give both texts, while "garbage" is dropped. After a deflate stream even a second valid
// stream is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    testing::Values(DecodeCase{"nothing_to_undo", {}, first, first},
                    DecodeCase{"gzip", {Coding::gzip}, firstGzip, first},
                    DecodeCase{"deflate_in_the_zlib_format", {Coding::deflate}, zlibStream(first), first},
                    DecodeCase{"bare_deflate", {Coding::deflate}, bareDeflate(first), first},
                    DecodeCase{
                        "gzip_then_deflate", {Coding::gzip, Coding::deflate}, zlibStream(gzip(first)), first},
                    DecodeCase{"two_gzip_members", {Coding::gzip}, firstGzip + gzip(second), first + second},
                    DecodeCase{"bytes_after_the_gzip_member", {Coding::gzip}, firstGzip + "garbage", first},
                    DecodeCase{"bytes_after_the_deflate_stream",
                               {Coding::deflate},
                               zlibStream(first) + zlibStream(second),
                               first},
                    DecodeCase{"an_empty_body", {Coding::gzip}, "", ""}),
    [](const testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

TEST(DecodingCutShort, GivesWhatCameBeforeTheCut) {
  const DecodeCase cut{"cut", {Coding::gzip}, firstGzip.substr(0, firstGzip.size() / 2), ""};
  // The helper also expects success from each Write, so a body that stops early must not be
  // reported as an error.
  const std::string got = decoded(cut, 1000);
  // A loose floor: it only shows that a good part of the text came out, not exactly how much half
  // of the compressed bytes yields.
  EXPECT_GT(got.size(), first.size() / 4);
  EXPECT_LT(got.size(), first.size());
  // What was decoded must be an unchanged beginning of the page, with no stray bytes at the cut.
  EXPECT_EQ(first.compare(0, got.size(), got), 0);
}

struct CorruptCase {
  const char* name;
  Coding coding;
  std::string body;
  const char* message;
};

void PrintTo(const CorruptCase& c, std::ostream* os) {
  *os << c.name;
}

class CorruptBody : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptBody, FailsWithTheDecodersMessage) {
  http::BodyDecoder decoder({GetParam().coding});
  // The callback accepts everything, so a failure can only come from the decoding.
  utils::Status s = decoder.Write(GetParam().body, [](std::string_view) { return true; });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, GetParam().message);
}

std::string withBadBlock() {
  std::string body = gzip(first);
  // Index 10 follows the fixed gzip header. Of that byte the lowest bit marks the last block and
  // the next two give its type; 0xFF sets them to 3.
  body[10] = '\xFF';  // the first block header: a reserved block type
  return body;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorruptBody,
    testing::Values(CorruptCase{"plain_text_marked_gzip", Coding::gzip, "<html>pas du tout compressé</html>",
                                "cannot decode the gzip body: incorrect header check"},
                    CorruptCase{"a_bad_block", Coding::gzip, withBadBlock(),
                                "cannot decode the gzip body: invalid block type"}),
    [](const testing::TestParamInfo<CorruptCase>& p) { return std::string(p.param.name); });

TEST(DecodingSink, StopsTheDecodingWhenItRefuses) {
  http::BodyDecoder decoder({Coding::gzip});
  std::size_t taken = 0;
  int calls = 0;
  const auto upToTwoChunks = [&](std::string_view piece) {
    ++calls;
    taken += piece.size();
    // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and refuses.
    return calls < 2;
  };
  utils::Status s = decoder.Write(firstGzip, upToTwoChunks);
  ASSERT_FALSE(s.ok());
  // The empty message tells a stop asked for by the callback from a decoding error, which has a
  // text.
  EXPECT_EQ(s.error().message, "");
  // No third call may follow the refusal, although most of the page is still to come.
  EXPECT_EQ(calls, 2);
  EXPECT_LT(taken, first.size());
}

}  // namespace
