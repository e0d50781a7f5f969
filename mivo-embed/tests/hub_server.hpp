// A small HTTP/1.1 file server on a loopback port standing in for the model hub: answers GET with
// Range support, extra headers per file, and can cut a response short to simulate a dropped link.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_testing/loopback.hpp"

namespace mivo_embed_test {

// A single thread takes connections one after another and answers one request on each before
// closing it. The test thread may call put and requests meanwhile, so the file map and the request
// list are guarded by mutex_.
class HubServer {
 public:
  struct File {
    std::string body;
    std::vector<std::string> headers;           // "Name: value"
    std::size_t cut_after = std::string::npos;  // bytes of body sent before the connection drops
  };
  struct Request {
    std::string path;
    std::string range;
  };

  HubServer() {
    const auto listener = mivo_testing::listen_on_loopback(16);
    fd_ = listener.fd;
    port_ = listener.port;
    // Started last, because serve() reads fd_ as soon as it runs.
    thread_ = std::thread([this] { serve(); });
  }
  ~HubServer() {
    // Set before the shutdown: serve() retries after a failed accept, and only this flag ends its
    // loop so that join can return.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void put(const std::string& path, File file) {
    mivo_base::MutexLock lock(mutex_);
    files_[path] = std::move(file);
  }
  std::vector<Request> requests() const {
    mivo_base::MutexLock lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) head += c;
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    Request req{head.substr(sp1 + 1, sp2 - sp1 - 1), ""};
    const auto r = head.find("\r\nRange: bytes=");
    // The matched text is 15 characters long, and the search for the line end starts at r + 2 to
    // skip the CRLF that opens the match. "Range: bytes=500-" gives "500-".
    if (r != std::string::npos) req.range = head.substr(r + 15, head.find("\r\n", r + 2) - r - 15);
    File file;
    bool found = false;
    {
      mivo_base::MutexLock lock(mutex_);
      // Recorded before the lookup, so requests for unknown paths are listed too.
      requests_.push_back(req);
      const auto it = files_.find(req.path);
      if (it != files_.end()) {
        file = it->second;
        found = true;
      }
    }
    std::string status = "200 OK";
    std::string body = file.body;
    std::string extra;
    if (!found) {
      status = "404 Not Found";
      body = "missing";
    } else if (!req.range.empty()) {
      // stoul stops at the dash, so "500-" gives 500. An end position after the dash is ignored.
      const std::size_t from = std::stoul(req.range);
      if (from >= file.body.size()) {
        status = "416 Range Not Satisfiable";
        body.clear();
      } else {
        status = "206 Partial Content";
        body = file.body.substr(from);
        // The last position is inclusive: from 40 in a body of 100 bytes this is "bytes
        // 40-99/100", with 60 bytes following.
        extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(file.body.size() - 1) +
                "/" + std::to_string(file.body.size()) + "\r\n";
      }
    }
    // Announces the whole body even when less is sent, which is how the client can tell that the
    // transfer broke off.
    std::string out = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n" + extra;
    if (found)
      for (const auto& h : file.headers) out += h + "\r\n";
    out += "\r\n";
    // The cut counts from the start of what this response sends, so it applies anew to a resumed
    // range.
    out += body.substr(0, std::min(body.size(), file.cut_after));
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable mivo_base::Mutex mutex_;
  std::map<std::string, File> files_ GUARDED_BY(mutex_);
  std::vector<Request> requests_ GUARDED_BY(mutex_);
  std::thread thread_;
};

}  // namespace mivo_embed_test
