/*
 * Checks how a destination is classified and when a request may go there. Address text maps to a
 * network range, localhost names are recognised apart from addresses, and a URL is reduced to the
 * host and port that curl would use. The last test drives a guard that keeps state between calls:
 * what is allowed before StartRedirects decides what is allowed after it, so its lines depend on
 * their order.
 */
#include "http/destination.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using http::Network;

// Each range at its edges: the first and last addresses inside it and the neighbours outside.
TEST(NetworkOf, PlacesEveryAddressInItsRange) {
  const std::pair<const char*, Network> cases[] = {
      {"0.0.0.0", Network::unspecified},
      {"0.255.255.255", Network::unspecified},
      {"1.0.0.0", Network::publicInternet},
      {"9.255.255.255", Network::publicInternet},
      {"10.0.0.0", Network::privateUse},
      {"10.255.255.255", Network::privateUse},
      {"11.0.0.0", Network::publicInternet},
      {"100.63.255.255", Network::publicInternet},
      {"100.64.0.0", Network::sharedSpace},
      {"100.127.255.255", Network::sharedSpace},
      {"100.128.0.0", Network::publicInternet},
      {"126.255.255.255", Network::publicInternet},
      {"127.0.0.0", Network::loopback},
      {"127.255.255.254", Network::loopback},
      {"128.0.0.0", Network::publicInternet},
      {"169.253.255.255", Network::publicInternet},
      {"169.254.0.0", Network::linkLocal},
      {"169.254.169.254", Network::linkLocal},
      {"169.255.0.0", Network::publicInternet},
      {"172.15.255.255", Network::publicInternet},
      {"172.16.0.0", Network::privateUse},
      {"172.31.255.255", Network::privateUse},
      {"172.32.0.0", Network::publicInternet},
      {"192.167.255.255", Network::publicInternet},
      {"192.168.0.0", Network::privateUse},
      {"192.168.255.255", Network::privateUse},
      {"192.169.0.0", Network::publicInternet},
      {"223.255.255.255", Network::publicInternet},
      {"224.0.0.0", Network::multicast},
      {"239.255.255.255", Network::multicast},
      {"240.0.0.0", Network::publicInternet},
      {"::", Network::unspecified},
      {"::1", Network::loopback},
      {"::2", Network::publicInternet},
      {"::ffff:127.0.0.1", Network::loopback},
      {"::FFFF:7f00:1", Network::loopback},
      {"::ffff:10.1.2.3", Network::privateUse},
      {"::ffff:169.254.169.254", Network::linkLocal},
      {"::ffff:8.8.8.8", Network::publicInternet},
      {"fbff:ffff::1", Network::publicInternet},
      {"fc00::", Network::privateUse},
      {"fdff:ffff::1", Network::privateUse},
      {"fe7f:ffff::1", Network::publicInternet},
      {"fe80::", Network::linkLocal},
      {"febf:ffff::1", Network::linkLocal},
      {"fec0::1", Network::privateUse},
      {"feff:ffff::1", Network::privateUse},
      {"ff00::", Network::multicast},
      {"ff02::1", Network::multicast},
      {"2001:db8::1", Network::publicInternet},
      {"[::1]", Network::loopback},
      {"fe80::1%eth0", Network::linkLocal},
  };
  for (const auto& [address, network] : cases) {
    SCOPED_TRACE(address);
    const std::optional<Network> got = http::networkOf(address);
    // Reading an empty optional below would be undefined, so a failure here ends the whole test
    // and the later rows do not run.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, network);
  }
}

TEST(NetworkOf, IsAbsentForWhatIsNoAddress) {
  for (const char* text :
       {"", "localhost", "example.com", "127.1", "2130706433", "0x7f.0.0.1", "1.2.3.4.5", "::g"}) {
    EXPECT_FALSE(http::networkOf(text).has_value()) << text;
  }
}

TEST(IsLocalhostName, TakesTheNameAndItsSubdomainsInAnyCase) {
  for (const char* name : {"localhost", "LOCALHOST", "localhost.", "db.localhost", "a.b.LocalHost."}) {
    EXPECT_TRUE(http::isLocalhostName(name)) << name;
  }
  // The match respects label boundaries: "notlocalhost" ends with the name but has no dot before
  // it.
  for (const char* name : {"", "localhost.example", "notlocalhost", "localhostx", "127.0.0.1"}) {
    EXPECT_FALSE(http::isLocalhostName(name)) << name;
  }
}

// The host and port as curl reads them, in every spelling of an address.
TEST(HostAndPort, AreCurlsReading) {
  // 2130706433 is 127 * 2^24 + 1, hence 127.0.0.1. In 0x7f.1 the last part fills the remaining
  // three bytes. Without a port the scheme supplies it, brackets and zone are dropped, and a name
  // keeps its case.
  const std::pair<const char*, std::pair<std::string, long>> cases[] = {
      {"http://2130706433:6379/", {"127.0.0.1", 6379}},
      {"http://0x7f.1/x", {"127.0.0.1", 80}},
      {"https://[::ffff:127.0.0.1]/", {"::ffff:127.0.0.1", 443}},
      {"http://[fe80::1%25eth0]:8080/", {"fe80::1", 8080}},
      {"http://Feeds.Example/", {"Feeds.Example", 80}},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    const auto got = http::hostAndPort(url);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected);
  }
  EXPECT_FALSE(http::hostAndPort("not a url").has_value());
}

// The first request may go anywhere, and what it reached of the host's network may be reached
// again; after a redirect nothing else of it may.
TEST(DestinationGuard, AdmitsAfterARedirectOnlyWhatTheFirstRequestReached) {
  http::DestinationGuard guard;
  EXPECT_TRUE(guard.Allows("127.0.0.1", 8080));
  EXPECT_TRUE(guard.AllowsHost("feeds.example", 80));
  guard.StartRedirects();
  EXPECT_TRUE(guard.Allows("127.0.0.1", 8080));
  EXPECT_TRUE(guard.Allows("::ffff:127.0.0.1", 8080));
  EXPECT_TRUE(guard.Allows("93.184.216.34", 80));
  // A name other than localhost passes by itself, even one not requested before.
  EXPECT_TRUE(guard.AllowsHost("redis.internal.example", 6379));
  EXPECT_EQ(guard.Refusal(), "");
  // The port is part of what was reached: 8080 on this address does not open 6379.
  EXPECT_FALSE(guard.Allows("127.0.0.1", 6379));
  EXPECT_EQ(guard.Refusal(), "127.0.0.1 is a loopback address");
  EXPECT_FALSE(guard.Allows("10.0.0.1", 8080));
  EXPECT_EQ(guard.Refusal(), "10.0.0.1 is a private address");
  EXPECT_FALSE(guard.AllowsHost("LocalHost", 8080));
  EXPECT_EQ(guard.Refusal(), "localhost is a loopback address");
  guard.Forget();
  EXPECT_EQ(guard.Refusal(), "");
}

}  // namespace
