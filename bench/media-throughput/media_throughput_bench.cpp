// Media transfer speed over HTTPS beside nginx on the same machine, in the same run:
//   upload   curl PUT of a 100 MiB file to mivo-zuvaduv's upload URL (streamed to staging)
//   read     curl GET of the same object through its signed read URL
//   peer     curl GET of the same file from nginx (TLS, the server's own certificate)
// Each transfer runs MIVO_BENCH_RUNS times (default 3); the best time counts. Prints MiB/s and
// the ratios ours/nginx (lower is better for time, so the ratio is our time over nginx's).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mivo_testing/server_process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mivo_testing::Child;
using mivo_testing::request;
using mivo_testing::TempDir;

namespace {

constexpr std::uint64_t kSize = 100ull << 20;

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Runs a shell command; seconds taken, or a negative number when it failed.
double timed(const std::string& command) {
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return rc == 0 ? secs : -1;
}

double best(int runs, const std::function<double()>& run) {
  double out = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double s = run();
    if (s < 0) return -1;
    out = std::min(out, s);
  }
  return out;
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main() {
  const int runs = std::getenv("MIVO_BENCH_RUNS") ? std::atoi(std::getenv("MIVO_BENCH_RUNS")) : 3;
  TempDir dir;
  const auto file = dir.path() / "www" / "blob.bin";
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::uint64_t i = 0; i < kSize / chunk.size(); ++i)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }

  mivo_testing::ServerOptions options;
  options.args = {"--token", "tok-0123456789abcdef0123456789abcdef"};
  options.token = "tok-0123456789abcdef0123456789abcdef";
  mivo_testing::Server server(options);
  if (server.url().rfind("https://", 0) != 0) {
    std::fprintf(stderr, "media-throughput: the server did not start with TLS\n");
    return 1;
  }

  // nginx as our own process on a free port, serving the same file with the same certificate.
  const auto nginx_dir = dir.path() / "nginx";
  fs::create_directories(nginx_dir / "tmp");
  const auto port = free_port();
  {
    std::ofstream conf(nginx_dir / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
         << (nginx_dir / "nginx.pid").string() << ";\nerror_log " << (nginx_dir / "error.log").string()
         << ";\nevents {}\nhttp {\n"
         << "  access_log off;\n  client_body_temp_path " << (nginx_dir / "tmp").string() << ";\n"
         << "  proxy_temp_path " << (nginx_dir / "tmp").string() << ";\n  fastcgi_temp_path "
         << (nginx_dir / "tmp").string() << ";\n  uwsgi_temp_path " << (nginx_dir / "tmp").string()
         << ";\n  scgi_temp_path " << (nginx_dir / "tmp").string() << ";\n  sendfile on;\n"
         << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n    ssl_certificate "
         << (server.data_dir() / "tls" / "server-cert.pem").string() << ";\n    ssl_certificate_key "
         << (server.data_dir() / "tls" / "server-key.pem").string() << ";\n    root "
         << file.parent_path().string() << ";\n  }\n}\n";
  }
  Child nginx(
      {fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx", "-c", (nginx_dir / "nginx.conf").string(),
       "-p", nginx_dir.string(), "-e", (nginx_dir / "error.log").string()},
      {});
  const std::string nginx_url = "https://127.0.0.1:" + std::to_string(port) + "/blob.bin";
  const std::string curl = "curl -sSk --fail -o /dev/null ";
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = std::system((curl + "--max-time 2 -r 0-0 " + shell_quoted(nginx_url) + " 2>/dev/null").c_str()) == 0;
    if (!up) ::usleep(50000);
  }
  if (!up) {
    std::ifstream log(nginx_dir / "error.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "media-throughput: nginx did not start\n%s%s\n", text.c_str(), nginx.err().c_str());
    return 1;
  }

  std::string read_url;
  const double upload = best(runs, [&] {
    const auto reserved =
        request(
            "POST", server.v2("/media/upload-url"),
            {"Authorization: Bearer tok-0123456789abcdef0123456789abcdef", "Content-Type: application/json"},
            R"({"mimeType":"application/octet-stream","sizeBytes":)" + std::to_string(kSize) + "}")
            .js()["data"];
    const double secs = timed(curl + "-T " + shell_quoted(file.string()) + " " +
                              shell_quoted(reserved["uploadUrl"].get<std::string>()));
    const auto id = reserved["mediaObjectId"].get<std::string>();
    request("POST", server.v2("/media/finalize"),
            {"Authorization: Bearer tok-0123456789abcdef0123456789abcdef", "Content-Type: application/json"},
            R"({"mediaObjectId":")" + id + "\"}");
    read_url = request("GET", server.v2("/media/" + id + "/read-url"),
                       {"Authorization: Bearer tok-0123456789abcdef0123456789abcdef"})
                   .js()["data"]["readUrl"];
    return secs;
  });
  const double read = best(runs, [&] { return timed(curl + shell_quoted(read_url)); });
  const double peer = best(runs, [&] { return timed(curl + shell_quoted(nginx_url)); });
  if (upload < 0 || read < 0 || peer < 0) {
    std::fprintf(stderr, "media-throughput: a transfer failed\n");
    return 1;
  }
  const double mib = static_cast<double>(kSize) / (1 << 20);
  std::printf("media-throughput (100 MiB over HTTPS, best of %d)\n", runs);
  std::printf("  upload  mivo-zuvaduv  %8.1f MiB/s  %.3f s\n", mib / upload, upload);
  std::printf("  read    mivo-zuvaduv  %8.1f MiB/s  %.3f s\n", mib / read, read);
  std::printf("  read    nginx (peer)  %8.1f MiB/s  %.3f s\n", mib / peer, peer);
  std::printf("  ratio upload/nginx-read %.2f, read/nginx-read %.2f (time; 1.00 = as fast as nginx)\n",
              upload / peer, read / peer);
  return 0;
}
