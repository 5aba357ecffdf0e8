#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Real servers for the integration tests. Each is started on first use by the test binary itself,
// dies with it (the children get SIGKILL when the test process ends) and can be stopped and
// started again by fault tests. The first use of RedisServer or FakeWeb takes a machine-wide
// lock on their fixed ports until the process ends, so test binaries take turns.
namespace support {

using Row = std::vector<std::optional<std::string>>;  // column texts, NULL as absent

// A throwaway PostgreSQL cluster in a temporary folder, run by a non-root user when the tests run
// as root, listening on 127.0.0.1 on a free port, with a password login.
class PostgresServer {
 public:
  static PostgresServer& Get();  // starts the cluster on first call
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;
  ~PostgresServer();  // at exit: stops the server; removes the folder unless a test failed

  std::string Host() const { return "127.0.0.1"; }
  int Port() const { return port_; }
  std::string User() const { return "sportscrape"; }
  // Holds a blank, a quote and a backslash, so that every test exercises connection-string quoting.
  std::string Password() const { return "pa ss'wo\\rd"; }
  std::string Database() const { return "sportscrape_test"; }
  // POSTGRES_HOST, POSTGRES_PORT, POSTGRES_USERNAME, POSTGRES_PASSWORD, POSTGRES_DATABASE.
  std::map<std::string, std::string> Env() const;

  // Drops every table of the database and loads tests/fixtures/schema.sql again.
  void ResetSchema();
  // Runs SQL (several statements allowed) and gives the rows of the last one; fails the test on error.
  std::vector<Row> Query(const std::string& sql);
  void Exec(const std::string& sql) { Query(sql); }
  // The same as the cluster's superuser in the test database, for roles, other databases and
  // ending sessions.
  std::vector<Row> SuperuserQuery(const std::string& sql);

  void Stop();   // fast shutdown; the cluster's files stay
  void Start();  // the same cluster on the same port
  bool Running() const { return pid_ > 0; }

 private:
  PostgresServer();
  std::string dir_;
  int port_ = 0;
  int pid_ = -1;
};

// redis-server on 127.0.0.1:6379 without persistence.
class RedisServer {
 public:
  static RedisServer& Get();  // starts the server on first call
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;
  ~RedisServer();

  // Runs one command (arguments sent binary-safe) and gives the reply as text (integers in
  // decimal, nil as absent, the elements of an array joined by line feeds); an error reply or a
  // lost connection fails the test.
  std::optional<std::string> Command(const std::vector<std::string>& args);
  void FlushAll() { Command({"FLUSHALL"}); }

  void Stop();
  void Start();
  bool Running() const { return pid_ > 0; }

 private:
  RedisServer();
  int pid_ = -1;
};

// A canned answer of a fixture site.
struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type text/html by default
  std::string body;
  bool gzip = false;                   // send the body gzip-compressed when the client asks
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool neverAnswer = false;            // accept the request and keep silent
  bool closeMidBody = false;           // send the headers and half the body, then close
  bool closeMidHead = false;           // send a 100 Continue and half a status line, then close
  bool resetConnection = false;        // read the request, then close with SO_LINGER 0: a reset
  // The body is gzip data already: sent as it is, with Content-Encoding gzip whatever the client
  // asked, so that a body can decode to more than the harness could hold.
  bool precompressedGzip = false;
  // Not empty: a request whose Authorization header is not exactly this gets 401 instead.
  std::string authorization{};
  // Gates, for an order of events that does not hang on timing. A request for a route that
  // `opens` a gate opens it, as FakeWeb::OpenGate does; an answer that `waitsFor` a gate is held
  // until that gate is open, and waits its `delay` from then. Clear closes every gate.
  std::string opens{};
  std::string waitsFor{};
};

struct RecordedRequest {
  std::string host;                                          // the Host header
  std::string method;                                        // "GET"
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  bool viaProxy = false;
  // The value of the first header of that name (case-insensitive), absent when not sent.
  std::optional<std::string> Header(const std::string& name) const;
};

struct ConnectRecord {
  std::vector<std::uint8_t> methods;  // methods offered in the greeting
  int command = 0;                    // 1 for CONNECT
  int addressType = 0;                // 1 IPv4, 3 domain name, 4 IPv6
  std::string host;                   // the name, or the address in text form
  int port = 0;
  std::chrono::steady_clock::time_point at;  // when the request had come
};

// How the proxy fails a CONNECT that FakeWeb::FailConnects names.
enum class ConnectFault {
  refuse,             // a SOCKS failure reply, "connection refused"
  resetBeforeReply,   // no reply: the connection is reset
  resetAfterRequest,  // the tunnel opens; once the HTTP request has come the connection is reset
  cutBody,            // the tunnel opens; the answer stops halfway through its body and the tunnel closes
};

// The fixture sites: a SOCKS5 proxy on 127.0.0.1:9050 that serves HTTP for any target itself,
// answering by Host header and path, and the same sites on a direct HTTP port for feeds.
// One event-driven thread serves every connection unless SetThreads asks for more.
class FakeWeb {
 public:
  static FakeWeb& Get();  // starts on first call
  FakeWeb(const FakeWeb&) = delete;
  FakeWeb& operator=(const FakeWeb&) = delete;
  ~FakeWeb();  // stops the thread

  // Answers GET requests whose Host header is host and whose target is path (query included).
  void Serve(const std::string& host, const std::string& path, HttpResponse response);
  void Redirect(const std::string& host, const std::string& path, int status, const std::string& location);
  // Unknown routes answer 404 with an empty HTML page.
  void Clear();  // routes, records, gates and the refusal of CONNECTs
  // Opens the gate of that name: the answers held for it go out.
  void OpenGate(const std::string& gate);

  std::vector<ConnectRecord> Connects() const;
  std::vector<RecordedRequest> Requests() const;
  // Waits until a request for host and target (path and query) has come, at most `limit`; false
  // when none came by then. For a test that acts once a run has reached a page.
  bool WaitForRequest(const std::string& host, const std::string& target,
                      std::chrono::milliseconds limit) const;

  int DirectPort() const { return directPort_; }
  // "127.0.0.1:<directPort>", the Host of feeds served directly.
  std::string DirectHost() const;

  // Refuse every CONNECT with a SOCKS failure reply while set.
  void SetRefuseConnects(bool refuse);
  // Of the next CONNECTs to host (the name or address as the client sent it), the first `after`
  // are served, the `count` after them fail that way, and the rest are served. Until Clear.
  void FailConnects(const std::string& host, int count, ConnectFault fault, int after = 0);

  // A CONNECT to host:port (the name or address as the client sent it) is relayed byte for byte
  // to 127.0.0.1:localPort instead of being served here, until Clear; a local port that refuses
  // gives a SOCKS failure reply. For real servers behind the proxy, such as a TLS one.
  void RelayTo(const std::string& host, int port, int localPort);

  // TCP connections accepted since the sites first started, on the proxy port and on the direct
  // port; Clear leaves them alone, so callers compare two readings.
  std::uint64_t ProxyConnectionsAccepted() const;
  std::uint64_t DirectConnectionsAccepted() const;

  void Stop();
  void Start();
  // Event-loop threads from the next Start on (1 at first): the listening thread hands each
  // accepted connection to the threads in turn. For the farm, whose servers move 7.5 MB at once.
  void SetThreads(int threads);

 private:
  FakeWeb();
  struct Impl;
  Impl* impl_ = nullptr;
  int directPort_ = 0;
};

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
  // The child's peak resident memory in KiB (0 when it was killed). It counts from the fork, so
  // it is never below what the test process itself held at that moment.
  long maxRssKb = 0;
};

// Runs the built sportscrape binary with these arguments and the environment of the database
// server (plus extra variables), waits for it at most `limit`, and gives what it wrote.
ProcessResult RunSportscrape(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& extraEnv = {},
                             std::chrono::seconds limit = std::chrono::seconds(120));

// Runs any program the same way (argv[0] is the program's path); env replaces the environment.
// A variable named by streamVariable is set to the device and inode of the child's standard
// error, "DEV:INODE", as systemd sets JOURNAL_STREAM for a service whose output is the journal.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         std::chrono::seconds limit, const std::string& streamVariable = "");

std::string FixturePath(const std::string& relative);  // below tests/fixtures
std::string ReadFile(const std::string& path);

}  // namespace support
