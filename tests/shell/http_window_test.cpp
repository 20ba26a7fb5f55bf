// The desktop program's Qt Network client and the local price server, each against a real
// peer on loopback: the client against servers that misbehave, the server against clients
// that do.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/http_curl.h"
#include "price-server/price_server.h"
#include "shell/qt_http_gui.h"
#include "support/fixtures.h"
#include "support/http_cases.h"
#include "support/loopback_server.h"

namespace lp::gui {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;

using Case = test::HttpCase;

TEST(QtHttpClient, HonoursEveryCapOfTheRequest) {
  const std::string big(3000, 'x');
  const std::vector<Case> cases = {
      {"plain 200",
       [](auto& c) { c.send(LoopbackServer::response(200, "hello", "X-Thing: Va lue\r\n")); },
       nullptr, 200, "hello", ""},
      {"404 is an answer", [](auto& c) { c.send(LoopbackServer::response(404, "gone")); },
       nullptr, 404, "gone", ""},
      {"announced body over the cap", [&](auto& c) { c.send(LoopbackServer::response(200, big)); },
       [](HttpRequest& r) { r.max_body_bytes = 1000; }, 0, "", "larger than 1000 bytes"},
      {"unannounced body over the cap",
       [&](auto& c) { c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big); },
       [](HttpRequest& r) { r.max_body_bytes = 1000; }, 0, "", "larger than 1000 bytes"},
      {"trickle beyond the total cap",
       [](auto& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         c.trickle(std::string(100000, 'z'), 2000, 100);
       },
       [](HttpRequest& r) {
         r.total_timeout_s = 1;
         r.low_speed_bytes_per_s = 0;
       },
       0, "", "timed out after 1 s"},
      {"under the minimum rate",
       [](auto& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         c.trickle(std::string(100000, 'z'), 1, 200);
       },
       [](HttpRequest& r) {
         r.low_speed_bytes_per_s = 1000;
         r.low_speed_window_s = 1;
       },
       0, "", "slower than 1000 bytes/s for 1 s"},
      {"cancelled",
       [](auto& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         c.trickle(std::string(100000, 'z'), 100, 50);
       },
       [](HttpRequest& r) {
         auto polls = std::make_shared<int>(0);
         r.cancelled = [polls] { return ++*polls > 3; };
       },
       0, "", "cancelled"},
      {"garbage instead of HTTP", [](auto& c) { c.send("SSH-2.0-OpenSSH\r\n\r\n"); }, nullptr, 0,
       "", " "},
      {"body shorter than its length",
       [](auto& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nhello");
       },
       nullptr, 0, "", " "},
      {"negative length",
       [](auto& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: -1\r\nConnection: close\r\n\r\nhello");
       },
       nullptr, 0, "", " "},
      {"twenty-digit length",
       [](auto& c) {
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\nConnection: "
                "close\r\n\r\nhello");
       },
       nullptr, 0, "", "malformed"},
  };
  test::expect_http_cases(qt_http_get(), cases, [](const Case& c, const HttpResponse& r) {
    if (c.status == 200 && c.error_part.empty()) {
      EXPECT_EQ(r.header("x-thing"), "Va lue");
    }
  });
}

TEST(QtHttpClient, StreamsIntoTheBodyFile) {
  test::TempDir dir;
  const std::string body(300000, 'b');
  LoopbackServer server([&](auto& c) { c.send(LoopbackServer::response(200, body)); });
  HttpRequest request;
  request.url = server.url("/f.csv");
  request.body_file = dir.file("f.part");
  const HttpResponse r = qt_http_get()(request);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(test::read_bytes(request.body_file), body);
}

// Runs `fn` on another thread while this one serves Qt events (the price server lives here).
template <typename Fn>
auto while_serving(Fn fn) {
  auto result = std::async(std::launch::async, fn);
  while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QCoreApplication::processEvents();
  }
  return result.get();
}

// Sends `request` on a fresh connection and reads until the server closes it (or 5 s pass).
// The sending side stays open: a half-closed connection is dropped before it is answered.
struct Exchange {
  std::size_t sent = 0;
  std::string answer;
};
Exchange talk(int port, const std::string& request) {
  Exchange out;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    while (out.sent < request.size()) {
      const ssize_t n = ::send(fd, request.data() + out.sent,
                               std::min<std::size_t>(request.size() - out.sent, 1 << 16),
                               MSG_NOSIGNAL);
      if (n <= 0) break;
      out.sent += static_cast<std::size_t>(n);
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
      out.answer.append(buf, static_cast<std::size_t>(n));
      // Two whole home pages: all that was asked for (the server may keep the line open).
      const auto first = out.answer.find("</html>");
      if (first != std::string::npos && out.answer.find("</html>", first + 1) != std::string::npos) {
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

// A self-signed certificate for 127.0.0.1, made for this test: no client may trust it.
constexpr const char* kSelfSignedCert =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfzCCASWgAwIBAgIUHqfIuXgFPDMg9TsMxgM+xo68Ws4wCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIwNzExMDkzMFoYDzIxMjYxMTEz\n"
    "MTEwOTMwWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAASDOS82UoCJ4deh4LYneOOAoPwrUXCLk/DjczURIhOKWdZlTX+fVXE0\n"
    "5pP0ECvNPKEZIhm9BrGBXNaHv/rRWAdho1MwUTAdBgNVHQ4EFgQUDZWoumlRPX/3\n"
    "sA24CVWeIQgsM4YwHwYDVR0jBBgwFoAUDZWoumlRPX/3sA24CVWeIQgsM4YwDwYD\n"
    "VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiBGT3loZHoicDiXlM2F+1o1\n"
    "tEzWA5gvZ5bc/5MUGYq9kQIhAL1MdxWwiSpZ7DmXyTT925mT3lRw13stwxnsjON2\n"
    "Znwz\n"
    "-----END CERTIFICATE-----\n";
constexpr const char* kSelfSignedKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg0B4+Pw8StmPu8KBd\n"
    "E0VFq2K3w5HTKHXgM34nN7tY9RuhRANCAASDOS82UoCJ4deh4LYneOOAoPwrUXCL\n"
    "k/DjczURIhOKWdZlTX+fVXE05pP0ECvNPKEZIhm9BrGBXNaHv/rRWAdh\n"
    "-----END PRIVATE KEY-----\n";

TEST(TlsVerification, BothClientsRefuseAnUntrustedCertificate) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(QSslCertificate(QByteArray(kSelfSignedCert)));
  config.setPrivateKey(QSslKey(QByteArray(kSelfSignedKey), QSsl::Ec));
  QSslServer server;
  server.setSslConfiguration(config);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(server.serverPort()) + "/";
  request.total_timeout_s = 10;
  const HttpResponse by_curl = while_serving([&] { return curl_http_get(request); });
  EXPECT_NE(by_curl.error.find("secure connection to 127.0.0.1 failed"), std::string::npos)
      << by_curl.error;
  const HttpResponse by_qt = qt_http_get()(request);
  EXPECT_FALSE(by_qt.ok());
  EXPECT_FALSE(by_qt.error.empty());
}

TEST(PriceServerGuards, OversizedRequestHeadsAreRefusedEarly) {
  test::TempDir root;
  tools::PriceServer server(QString::fromStdString(root.str()));
  const int port = server.listen(0);
  ASSERT_NE(port, 0);
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string last_get = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string many_headers = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 2000; ++i) many_headers += "X-Pad-" + std::to_string(i) + ": 0123456789\r\n";
  many_headers += "\r\n";
  struct HeadCase {
    const char* name;
    std::string request;
    std::string status_line;  // the start of the answer
  };
  const std::vector<HeadCase> cases = {
      {"two ordinary requests on one connection", get + last_get, "HTTP/1.1 200"},
      {"10 kB request line", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 414"},
      {"40 kB of headers", many_headers, "HTTP/1.1 431"},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange e = while_serving([&] { return talk(port, c.request); });
    EXPECT_EQ(e.answer.rfind(c.status_line, 0), 0u) << e.answer.substr(0, 80);
  }
  // The guard starts afresh for each request of a connection.
  const Exchange two = while_serving([&] { return talk(port, get + last_get); });
  EXPECT_NE(two.answer.find("HTTP/1.1 200", 1), std::string::npos);
  // A 64 MB header is not swallowed: the server stops reading long before its end.
  const std::string huge = "GET / HTTP/1.1\r\nX-Huge: " + std::string(64u << 20, 'h');
  const Exchange e = while_serving([&] { return talk(port, huge); });
  EXPECT_LT(e.sent, huge.size());
}

TEST(PriceServerGuards, NothingOutsideTheRootIsServedThroughSymlinks) {
  test::TempDir dir;
  const fs::path root = dir.path() / "root";
  test::write_bytes(root / "2013/data_mg/1000.csv", "1000,0\r\n");
  test::write_bytes(dir.path() / "secret/passwords.csv", "secret\r\n");
  fs::create_symlink(dir.path() / "secret/passwords.csv", root / "2013/data_mg/2000.csv");
  fs::create_directory_symlink(dir.path() / "secret", root / "2014");
  fs::create_symlink(root / "2013/data_mg/1000.csv", root / "2013/data_mg/3000.csv");
  fs::create_directory_symlink(root / "2013", root / "alias");
  const tools::PriceServer server(QString::fromStdString(root.string()));
  const std::vector<std::pair<QString, int>> cases = {
      {"/2013/data_mg/1000.csv", 200},
      {"/2013/data_mg/2000.csv", 403},  // a file link leading out
      {"/2014/passwords.csv", 403},     // a folder link leading out
      {"/2013/data_mg/3000.csv", 200},  // links that stay inside are fine
      {"/alias/data_mg/1000.csv", 200},
      {"/2013/../../secret/passwords.csv", 403},
      {"/2013/data_mg/9000.csv", 404},
  };
  for (const auto& [path, status] : cases) {
    const auto a = server.answer(path);
    EXPECT_EQ(a.status, status) << path.toStdString();
    EXPECT_EQ(a.body.contains("secret"), false) << path.toStdString();
  }
}

}  // namespace
}  // namespace lp::gui
