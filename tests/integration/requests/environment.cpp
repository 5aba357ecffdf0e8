#include "requests/fetcher.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// The fetcher talks to the fixed addresses of the program: Redis on 6379 and the proxy on 9050.
class FetcherEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // As main does: curl turns IDN host names into their xn-- form only under a UTF-8 locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    support::RedisServer::Get();
    support::FakeWeb::Get();
    requests::init();
  }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new FetcherEnvironment);

}  // namespace
