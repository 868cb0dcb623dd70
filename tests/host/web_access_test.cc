// The browser's side of mzhost serve: who may ask what (Basic, the page's
// session cookie and its CSRF token, other origins), the headers every
// answer carries, and the live event stream across processes.
#include <poll.h>

#include <string>
#include <vector>

#include "carddav_fixture.h"
#include "table.h"

namespace {

class WebAccessTest : public CarddavTest {
 protected:
  // Signs in; the cookie header and the CSRF token of the new session.
  std::pair<std::string, std::string> SignIn() {
    const HttpReply reply = Request("POST", "/api/session", {"Content-Type: application/json"},
                                    R"({"user":"mz","password":"test-secret"})", "none");
    EXPECT_EQ(reply.status, 200) << reply.body;
    const std::string cookie =
        reply.headers.count("set-cookie") ? reply.headers.at("set-cookie") : "";
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;  // plain HTTP
    const auto token = reply.body.find("\"csrf\":\"");
    EXPECT_NE(token, std::string::npos) << reply.body;
    return {"Cookie: " + cookie.substr(0, cookie.find(';')),
            reply.body.substr(token + 8, reply.body.find('"', token + 8) - token - 8)};
  }
};

TEST_F(WebAccessTest, EachRequestIsLetInOrTurnedAwayAsItsRowSays) {
  Start();
  const auto [cookie, csrf] = SignIn();
  const auto [closed, closedCsrf] = SignIn();
  EXPECT_NE(cookie, closed);
  EXPECT_EQ(
      Request("DELETE", "/api/session", {closed, "X-CSRF-Token: " + closedCsrf}, {}, "none").status,
      204);
  for (const auto& [line, row] : ReadNumberedTable(TEST_DATA_DIR "/web/access.tsv")) {
    SCOPED_TRACE("access.tsv:" + std::to_string(line));
    const std::string& who = row[0];
    std::vector<std::string> headers;
    for (std::size_t at = 0; row[3] != "-" && at <= row[3].size();) {
      const std::size_t bar = std::min(row[3].find('|', at), row[3].size());
      headers.push_back(row[3].substr(at, bar - at));
      at = bar + 1;
    }
    if (who == "session" || who == "csrf" || who == "stale") headers.push_back(cookie);
    if (who == "signedout") headers.push_back(closed);
    if (who == "csrf") headers.push_back("X-CSRF-Token: " + csrf);
    if (who == "stale") headers.push_back("X-CSRF-Token: " + closedCsrf);
    HttpReply reply =
        Request(row[1], row[2], headers, row[4] == "-" ? "" : row[4],
                who == "basic" || who == "wrong" ? who == "basic" ? "good" : "wrong" : "none");
    if (row[5].rfind("not ", 0) == 0) {
      EXPECT_NE(reply.status, std::stoi(row[5].substr(4))) << reply.body;
      EXPECT_NE(reply.status, 0);
    } else {
      EXPECT_EQ(reply.status, std::stoi(row[5])) << reply.body;
    }
    EXPECT_EQ(reply.headers.count("www-authenticate"), row[6] == "yes" ? 1U : 0U);
    EXPECT_EQ(reply.headers["x-content-type-options"], "nosniff");
    EXPECT_NE(reply.headers["content-security-policy"].find("script-src 'self';"),
              std::string::npos);
    for (const auto& [name, value] : reply.headers) {
      EXPECT_NE(name.rfind("access-control-", 0), 0U) << name;
    }
    if (row[2].rfind("/api/", 0) == 0 && reply.status >= 400) {
      EXPECT_EQ(reply.headers["content-type"], "application/json") << reply.body;
      EXPECT_EQ(reply.body.rfind("{\"error\":", 0), 0U) << reply.body;
    }
  }
}

// An event stream opened on a connection of its own; Read waits (boundedly)
// for what the server sends.
class Stream {
 public:
  Stream(int port, const std::string& credentials, int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credentials +
                                "\r\nAccept: text/event-stream\r\n\r\n";
    EXPECT_EQ(send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  ~Stream() { close(fd_); }
  // Reads until `text` has come; false when the stream ends or stays silent
  // for a minute first.
  bool ReadUntil(const std::string& text) {
    while (seen_.find(text) == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      char buffer[4096];
      if (poll(&p, 1, 60000) != 1) return false;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
};

TEST_F(WebAccessTest, AMessageReceivedElsewhereReachesEveryStreamOnce) {
  Start();
  const auto [cookie, csrf] = SignIn();
  Stream page(port(), cookie);
  Stream program(port(), "Authorization: Basic bXo6dGVzdC1zZWNyZXQ=");
  // Never read, with the smallest buffer the kernel allows.
  Stream stalled(port(), "Authorization: Basic bXo6dGVzdC1zZWNyZXQ=", 1);
  for (Stream* stream : {&page, &program, &stalled}) {
    ASSERT_TRUE(stream->ReadUntil(": connected\n\n")) << stream->seen();
    EXPECT_NE(stream->seen().find("Content-Type: text/event-stream"), std::string::npos);
  }
  const ProgramRun sent =
      RunProgram({PHONECTL, "--device", dir(), "receive", "+15550142", "caf\xc3\xa9 <b>\"1\"</b>"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::string id = sent.out.substr(10, sent.out.find(' ', 10) - 10);  // "delivered ID to"
  for (Stream* stream : {&page, &program}) {
    ASSERT_TRUE(stream->ReadUntil("}\n\n")) << stream->seen();
    const std::string& seen = stream->seen();
    const std::string event = seen.substr(seen.find("event: "));
    EXPECT_EQ(
        event.rfind("event: message\ndata: {\"id\":\"" + id + "\",\"folder\":\"inbox\",\"time\":\"",
                    0),
        0U)
        << event;
    EXPECT_NE(
        event.find("\",\"address\":\"+15550142\",\"text\":\"caf\xc3\xa9 <b>\\\"1\\\"</b>\"}\n\n"),
        std::string::npos)
        << event;
    EXPECT_EQ(event.find("event: ", 1), std::string::npos) << event;
  }
  // The server stops cleanly with a stream nobody reads.
  EXPECT_EQ(Stop(), 0) << FileContents(File("serve.err"));
}

}  // namespace
