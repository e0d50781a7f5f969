// Media transfer speed over HTTPS beside nginx on the same machine, in the same run, doing the
// same work with the same curl command for both, over HTTP/1.1 and over HTTP/2:
//   upload  curl PUT of a 100 MiB file to mivo-zuvaduv's upload URL (streamed to its staging file)
//           and then its finalize request (the upload is stored only once finalized), timed
//           together; nginx's WebDAV PUT of the same file (written to a file the same way)
//   read    curl GET of the stored file: mivo-zuvaduv's signed read URL, nginx's copy of it
// Each transfer runs MIVO_BENCH_RUNS times (default 3), the two sides taking turns (ours, nginx,
// ours, ...); the best time counts. Prints MiB/s, the ratio of speeds ours/nginx (1.00 = as fast as
// nginx, higher is better) and how far the server's peak resident memory rose above its size
// before the transfer.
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

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// Runs `transfer` and gives how far the peak resident memory of `pid` rose above its size
// before, in KiB (0 when the system does not tell).
std::uint64_t growth_kib(pid_t pid, const std::function<void()>& transfer) {
  const auto before = mivo_testing::resident_kib(pid, "VmRSS");
  mivo_testing::reset_peak_resident(pid);
  transfer();
  const auto peak = mivo_testing::resident_kib(pid, "VmHWM");
  return peak > before ? peak - before : 0;
}

struct Side {
  double upload = 0, read = 0;  // best seconds
  std::uint64_t upload_growth_kib = 0, read_growth_kib = 0;
};

constexpr const char* kToken = "tok-0123456789abcdef0123456789abcdef";

}  // namespace

int main() {
  const int runs = std::getenv("MIVO_BENCH_RUNS") ? std::atoi(std::getenv("MIVO_BENCH_RUNS")) : 3;
  TempDir dir;
  const auto file = dir.path() / "blob.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::uint64_t i = 0; i < kSize / chunk.size(); ++i)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }

  mivo_testing::ServerOptions options;
  options.args = {"--token", kToken};
  options.token = kToken;
  mivo_testing::Server server(options);
  if (server.url().rfind("https://", 0) != 0) {
    std::fprintf(stderr, "media-throughput: the server did not start with TLS\n");
    return 1;
  }

  // nginx as our own process on a free port, with the same certificate: PUT writes the body to a
  // file under www/ (through its temporary file, as ours goes through a spool file), GET reads it.
  const auto nginx_dir = dir.path() / "nginx";
  const auto www = dir.path() / "www";
  fs::create_directories(nginx_dir / "tmp");
  fs::create_directories(www);
  const auto port = free_port();
  {
    const auto tmp = (nginx_dir / "tmp").string();
    std::ofstream conf(nginx_dir / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid "
         << (nginx_dir / "nginx.pid").string() << ";\nerror_log " << (nginx_dir / "error.log").string()
         << ";\nevents {}\nhttp {\n"
         << "  access_log off;\n  client_body_temp_path " << tmp << ";\n  proxy_temp_path " << tmp
         << ";\n  fastcgi_temp_path " << tmp << ";\n  uwsgi_temp_path " << tmp << ";\n  scgi_temp_path "
         << tmp << ";\n  sendfile on;\n  client_max_body_size 512m;\n  client_body_buffer_size 1m;\n"
         << "  server {\n    listen 127.0.0.1:" << port << " ssl http2;\n    ssl_certificate "
         << (server.data_dir() / "tls" / "server-cert.pem").string() << ";\n    ssl_certificate_key "
         << (server.data_dir() / "tls" / "server-key.pem").string() << ";\n    root " << www.string()
         << ";\n    location / { dav_methods PUT; dav_access user:rw; }\n  }\n}\n";
  }
  Child nginx(
      {fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx", "-c", (nginx_dir / "nginx.conf").string(),
       "-p", nginx_dir.string(), "-e", (nginx_dir / "error.log").string()},
      {});
  const std::string nginx_base = "https://127.0.0.1:" + std::to_string(port);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up =
        std::system(("curl -sSk -o /dev/null --max-time 2 " + shell_quoted(nginx_base + "/") + " 2>/dev/null")
                        .c_str()) == 0;
    if (!up) ::usleep(50000);
  }
  if (!up) {
    std::ifstream log(nginx_dir / "error.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "media-throughput: nginx did not start\n%s%s\n", text.c_str(), nginx.err().c_str());
    return 1;
  }

  const auto pid = server.child().pid();
  const double mib = static_cast<double>(kSize) / (1 << 20);
  std::printf("media-throughput (100 MiB over HTTPS, best of %d)\n", runs);
  for (const auto& [proto, flag] : {std::pair{"HTTP/1.1", "--http1.1"}, std::pair{"HTTP/2", "--http2"}}) {
    const std::string curl = std::string("curl -sSk --fail -o /dev/null ") + flag + " ";
    Side ours, peer;
    std::string read_url;
    bool failed = false;
    // Upload then finalize, timed as one.
    const auto upload = [&] {
      const auto reserved =
          request("POST", server.v2("/media/upload-url"),
                  {std::string("Authorization: Bearer ") + kToken, "Content-Type: application/json"},
                  R"({"mimeType":"application/octet-stream","sizeBytes":)" + std::to_string(kSize) + "}")
              .js()["data"];
      const auto id = reserved["mediaObjectId"].get<std::string>();
      double secs = 0;
      ours.upload_growth_kib =
          std::max(ours.upload_growth_kib, growth_kib(pid, [&] {
                     const auto start = Clock::now();
                     const double put = timed(curl + "-T " + shell_quoted(file.string()) + " " +
                                              shell_quoted(reserved["uploadUrl"].get<std::string>()));
                     const auto finalized = request(
                         "POST", server.v2("/media/finalize"),
                         {std::string("Authorization: Bearer ") + kToken, "Content-Type: application/json"},
                         R"({"mediaObjectId":")" + id + "\"}");
                     secs = put < 0 || finalized.status != 200
                                ? -1
                                : std::chrono::duration<double>(Clock::now() - start).count();
                   }));
      read_url = request("GET", server.v2("/media/" + id + "/read-url"),
                         {std::string("Authorization: Bearer ") + kToken})
                     .js()["data"]["readUrl"];
      return secs;
    };
    const auto peer_upload = [&] {
      return timed(curl + "-T " + shell_quoted(file.string()) + " " + shell_quoted(nginx_base + "/blob.bin"));
    };
    const auto our_read = [&] {
      double secs = 0;
      ours.read_growth_kib = std::max(ours.read_growth_kib,
                                      growth_kib(pid, [&] { secs = timed(curl + shell_quoted(read_url)); }));
      return secs;
    };
    const auto peer_read = [&] { return timed(curl + shell_quoted(nginx_base + "/blob.bin")); };
    // The sides take turns, so a slow spell of the machine falls on both.
    ours.upload = peer.upload = ours.read = peer.read = 1e30;
    for (int i = 0; i < runs && !failed; ++i) {
      for (auto [best_secs, run] : {std::pair{&ours.upload, std::function<double()>(upload)},
                                    std::pair{&peer.upload, std::function<double()>(peer_upload)},
                                    std::pair{&ours.read, std::function<double()>(our_read)},
                                    std::pair{&peer.read, std::function<double()>(peer_read)}}) {
        const double secs = run();
        if (secs < 0) failed = true;
        *best_secs = std::min(*best_secs, secs < 0 ? 1e30 : secs);
      }
    }
    if (failed) ours.upload = -1;
    failed = ours.upload < 0 || ours.read < 0 || peer.upload < 0 || peer.read < 0;
    if (failed) {
      std::fprintf(stderr, "media-throughput: a transfer over %s failed\n", proto);
      return 1;
    }
    std::printf("  %s\n", proto);
    std::printf("    upload+finalize mivo-zuvaduv  %8.1f MiB/s  %.3f s  peak RSS +%.1f MiB\n",
                mib / ours.upload, ours.upload, static_cast<double>(ours.upload_growth_kib) / 1024);
    std::printf("    upload (PUT)    nginx (peer)  %8.1f MiB/s  %.3f s\n", mib / peer.upload, peer.upload);
    std::printf("    read            mivo-zuvaduv  %8.1f MiB/s  %.3f s  peak RSS +%.1f MiB\n",
                mib / ours.read, ours.read, static_cast<double>(ours.read_growth_kib) / 1024);
    std::printf("    read            nginx (peer)  %8.1f MiB/s  %.3f s\n", mib / peer.read, peer.read);
    std::printf(
        "    ratio upload+finalize ours/nginx PUT %.2f (speed; goal >= 0.8), read ours/nginx %.2f (goal >= "
        "0.9)\n",
        peer.upload / ours.upload, peer.read / ours.read);
  }
  return 0;
}
