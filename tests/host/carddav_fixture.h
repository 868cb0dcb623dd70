// mzhost serve on the test's fresh device, on 127.0.0.1 and a port of its
// own choosing, with a password file of the test's; and a plain HTTP client.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "mzhost_fixture.h"

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class CarddavTest : public MzhostTest {
 protected:
  void SetUp() override {
    MzhostTest::SetUp();
    Write(File("password"), "test-secret\n");
  }
  void TearDown() override {
    if (pid_ > 0) {
      EXPECT_EQ(Stop(), 0) << FileContents(File("serve.err"));
    }
    MzhostTest::TearDown();
  }

  // Starts the server; the port comes from its first line of output.
  void Start(const std::vector<std::string>& extra = {"--password-file"}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::vector<std::string> args = Argv({"serve", "--listen", "127.0.0.1:0"});
    for (const std::string& arg : extra) {
      args.push_back(arg);
      if (arg == "--password-file") args.push_back(File("password"));
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int err = open(File("serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    const std::string head = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(head, 0), 0U) << line << FileContents(File("serve.err"));
    port_ = std::stoi(line.substr(head.size()));
  }

  // Stops the server with SIGTERM; its exit status.
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // One request on a connection of its own; `auth` "good", "wrong" or "none".
  HttpReply Request(const std::string& method, const std::string& path,
                    const std::vector<std::string>& headers = {}, const std::string& body = {},
                    const std::string& auth = "good") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    HttpReply reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return reply;
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n";
    if (auth == "good")
      request += "Authorization: Basic bXo6dGVzdC1zZWNyZXQ=\r\n";             // mz:test-secret
    if (auth == "wrong") request += "Authorization: Basic bXo6Z3Vlc3M=\r\n";  // mz:guess
    for (const std::string& header : headers) request += header + "\r\n";
    request += "\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server may answer and close before the body is read
      sent += static_cast<std::size_t>(n);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fd);
    const auto end = text.find("\r\n\r\n");
    if (text.size() < 12 || end == std::string::npos) return reply;
    reply.status = std::stoi(text.substr(9, 3));
    std::size_t at = text.find("\r\n") + 2;
    while (at < end) {
      const auto next = text.find("\r\n", at);
      const std::string line = text.substr(at, next - at);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      at = next + 2;
    }
    reply.body = text.substr(end + 4);
    return reply;
  }

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};
