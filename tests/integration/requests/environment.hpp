#pragma once

#include "http/client.hpp"
#include "support/services.hpp"

#include <string>
#include <vector>

// What the fetcher tests share: the requests that the fixture sites saw for one host.
namespace fetchtest {

inline std::vector<support::RecordedRequest> RequestsTo(const std::string& host) {
  std::vector<support::RecordedRequest> out;
  for (support::RecordedRequest& r : support::FakeWeb::Get().Requests()) {
    if (r.host == host) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

inline std::vector<support::ConnectRecord> ConnectsTo(const std::string& host) {
  std::vector<support::ConnectRecord> out;
  for (support::ConnectRecord& c : support::FakeWeb::Get().Connects()) {
    if (c.host == host) {
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The options of a client that goes through the fixture sites' SOCKS5 proxy.
inline http::Options Proxied() {
  http::Options o;
  o.proxy = "socks5h://127.0.0.1:9050";
  return o;
}

inline support::HttpResponse Page(std::string body, int status = 200, std::string reason = "OK") {
  support::HttpResponse r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(body);
  return r;
}

}  // namespace fetchtest
