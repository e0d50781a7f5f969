// Media transfer speed over HTTPS beside nginx on the same machine, in the same run, doing the
// same work with the same curl command for both, over HTTP/1.1 and over HTTP/2:
//   upload  one curl command: a PUT of a file to mivo-zuvaduv's upload URL (streamed to its staging
//           file) and then, on the same connection, its finalize request (the upload is stored only
//           once finalized), timed together, as a client that keeps its connection sends them;
//           nginx's WebDAV PUT of the same file to a new name (written to a file the same way)
//   read    curl GET of the stored file: mivo-zuvaduv's signed read URL, nginx's copy of it
// Each transfer runs MIVO_BENCH_RUNS times (default 7) after an untimed round, the two sides
// taking turns, the side that goes first alternating from run to run. Prints the median and best
// MiB/s of each side, the ratios of speeds ours/nginx of the medians and of the bests (1.00 = as
// fast as nginx, higher is better), each run's ratio and their median, and how far the server's peak
// resident memory rose above its size before the transfer.
// Every run sends content of its own (the file's first bytes name the run), so each side stores it
// anew, as a new upload is, and after each upload, untimed, the bench checks what was stored: our
// blob under the name of the content's SHA-256, nginx's file, both byte for byte the file sent, and
// each read the whole length. A transfer that failed or stored other bytes fails the bench. Each
// run's objects are deleted after its reads, so the run after starts from the same state.
// Every file of both sides (the file sent, our data directory, nginx's files) lives in the folder
// MIVO_BENCH_DIR names, by default /dev/shm (memory) where there is one: the disk's write-back
// stalls (the machine's other work) fell on single runs of either side and moved them by a factor of
// four, and in memory neither side's writes wait on the disk nor does either make them durable (our
// finalize syncs the blob and its commit, which costs nothing there; nginx has no setting that syncs
// a PUT's file), so both do the same work. On a disk (MIVO_BENCH_DIR) ours also waits for its bytes
// to reach the disk and nginx does not.
// For reads it also prints the CPU time the serving process and curl spent (medians), and for
// uploads the serving process's: the figures least moved by the machine's other load.
// Settings: MIVO_BENCH_MIB, the file's size (default 100); MIVO_BENCH_READ_ONLY=1 uploads once,
// untimed, and times the reads only (to settle the read figure, or to profile the read path: the
// two processes' ids are printed first); MIVO_BENCH_SERVER, another build's mivo-zuvaduv to measure
// in place of this build's; MIVO_BENCH_SERVER_CPUS, a CPU list for taskset (e.g.
// 11-12) that both serving processes run on, while curl and this program keep the CPUs the bench
// was started on (run it under `taskset -c 13-14`), so no client shares a core with either server.
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_base/hex.hpp"
#include "mivo_testing/server_process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mivo_testing::Child;
using mivo_testing::request;
using mivo_testing::TempDir;

namespace {

std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(addr.sin_port) : 0;
}

// Runs a shell command; seconds taken, or a negative number when it failed.
double timed(const std::string& command) {
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());  // NOLINT(concurrency-mt-unsafe): the bench runs one thread
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return rc == 0 ? secs : -1;
}

// Runs a shell command; the seconds taken (negative when it failed) and what it wrote to its output.
std::pair<double, std::string> timed_output(const std::string& command) {
  const auto start = Clock::now();
  FILE* pipe = ::popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the bench's own curl command
  if (!pipe) return {-1, {}};
  std::string out;
  std::array<char, 256> buffer{};
  while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int rc = ::pclose(pipe);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return {rc == 0 ? secs : -1, out};
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// The CPU time all threads of `pid` have run, in seconds (0 when the system does not tell).
double cpu_secs(pid_t pid) {
  std::uint64_t ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat");
    std::uint64_t on_cpu = 0;
    if (stat >> on_cpu) ns += on_cpu;
  }
  return static_cast<double>(ns) / 1e9;
}

// The CPU time `pid` has run, its ended threads' included (an upload's digest runs on a thread of
// its own that ends with it), in seconds at the clock tick's resolution; 0 when the system does
// not tell.
double process_cpu_secs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  // utime and stime are the 14th and 15th fields; the state, the 3rd, follows the name.
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  double user = 0, system = 0;
  if (!(fields >> user >> system)) return 0;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The CPU time of the waited-for child processes so far (the curl commands), in seconds.
double children_cpu_secs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Runs `transfer` and gives how far the peak resident memory of `pid` rose above its size
// before, in KiB (0 when the system does not tell).
std::uint64_t growth_kib(pid_t pid, const std::function<void()>& transfer) {
  const auto before = mivo_testing::resident_kib(pid, "VmRSS");
  mivo_testing::reset_peak_resident(pid);
  transfer();
  const auto peak = mivo_testing::resident_kib(pid, "VmHWM");
  return peak > before ? peak - before : 0;
}

// The seconds of each run of one transfer by one side.
struct Times {
  std::vector<double> secs;
  double best() const { return *std::min_element(secs.begin(), secs.end()); }
  double median() const {
    auto sorted = secs;
    std::sort(sorted.begin(), sorted.end());
    const auto n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

struct Side {
  Times upload, read;
  Times read_cpu, client_cpu;  // of the serving process, of curl
  Times upload_cpu;            // of the serving process
  std::uint64_t upload_growth_kib = 0, read_growth_kib = 0;
};

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing writes the environment
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : fallback;
}

// The CPU list the serving processes run on (MIVO_BENCH_SERVER_CPUS), empty for the bench's own.
std::string server_cpus() {
  const char* value =
      std::getenv("MIVO_BENCH_SERVER_CPUS");  // NOLINT(concurrency-mt-unsafe): nothing writes it
  return value ? value : "";
}

// The command that starts a serving process on those CPUs: nothing, or taskset with them.
std::vector<std::string> server_launcher() {
  const auto cpus = server_cpus();
  if (cpus.empty()) return {};
  return {"taskset", "-c", cpus};
}

// The command mivo-zuvaduv starts behind: with MIVO_BENCH_SERVER (another build's program, measured
// beside nginx the same way) one that runs that program in place of this build's, which it is given
// first.
std::vector<std::string> our_launcher() {
  const char* other = std::getenv("MIVO_BENCH_SERVER");  // NOLINT(concurrency-mt-unsafe): nothing writes it
  if (!other || !*other) return server_launcher();
  std::string command = "shift; exec";
  for (const auto& arg : server_launcher()) command += " " + arg;
  return {"sh", "-c", command + " \"$0\" \"$@\"", other};
}

constexpr const char* kToken = "tok-0123456789abcdef0123456789abcdef";

// A file's bytes, whole; none when it cannot be read.
std::optional<std::string> file_bytes(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

// SHA-256 of `bytes` as 64 lowercase hex characters.
std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 unavailable");
  return mivo_base::hex::encode(std::span<const std::uint8_t>(digest.data(), length));
}

// True when the file at `path` holds exactly `bytes`; says what differed when not.
bool holds(const fs::path& path, const std::string& bytes, const char* who) {
  const auto stored = file_bytes(path);
  if (stored && *stored == bytes) return true;
  std::fprintf(stderr, "media-throughput: %s stored %s at %s, not the %zu bytes sent\n", who,
               stored ? (std::to_string(stored->size()) + " other bytes").c_str() : "nothing", path.c_str(),
               bytes.size());
  return false;
}

// The folder of our content-addressed blobs under the server's data directory; empty when none.
fs::path blobs_folder(const fs::path& data_dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == "blobs" && it->path().parent_path().filename() == "media") return it->path();
  return {};
}

}  // namespace

// The folder every file of the run goes in: MIVO_BENCH_DIR, else /dev/shm where it is a folder, else
// the system's temporary folder.
fs::path files_folder() {
  const char* named = std::getenv("MIVO_BENCH_DIR");  // NOLINT(concurrency-mt-unsafe): nothing writes it
  if (named && *named) return named;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

int main() try {
  const int runs = setting("MIVO_BENCH_RUNS", 7);
  const fs::path folder = files_folder();
  // TempDir and the server's own data directory are made under the temporary folder: this one.
  ::setenv("TMPDIR", folder.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any other thread
  const std::uint64_t size = static_cast<std::uint64_t>(setting("MIVO_BENCH_MIB", 100)) << 20;
  const bool read_only = setting("MIVO_BENCH_READ_ONLY", 0) == 1;
  TempDir dir;
  const auto file = dir.path() / "blob.bin";
  // The bytes sent, kept to check what each side stored; their first bytes name the run.
  std::string content(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(((i % (1 << 20)) * 2654435761u) >> 13);
  // Gives the file the content of one run, and its SHA-256.
  const auto content_of_run = [&](const std::string& name) {
    content.replace(0, std::min(name.size(), content.size()), name.substr(0, content.size()));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return sha256_hex(content);
  };

  mivo_testing::ServerOptions options;
  options.args = {"--token", kToken};
  options.token = kToken;
  options.launcher = our_launcher();
  mivo_testing::Server server(options);
  if (server.url().rfind("https://", 0) != 0) {
    std::fprintf(stderr, "media-throughput: the server did not start with TLS\n");
    return 1;
  }
  const auto blobs = blobs_folder(server.data_dir());
  if (blobs.empty()) {
    std::fprintf(stderr, "media-throughput: no media/blobs folder under %s\n", server.data_dir().c_str());
    return 1;
  }

  // nginx as our own process on a free port, with the same certificate: PUT writes the body to a
  // file under www/ (through its temporary file, as ours goes through a spool file), GET reads it.
  const auto nginx_dir = dir.path() / "nginx";
  const auto www = dir.path() / "www";
  fs::create_directories(nginx_dir / "tmp");
  fs::create_directories(www);
  const auto port = free_port();
  if (port == 0) {
    std::fprintf(stderr, "media-throughput: no free port for nginx\n");
    return 1;
  }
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
  std::vector<std::string> nginx_argv = server_launcher();
  for (const auto& arg :
       {fs::exists("/usr/sbin/nginx") ? std::string("/usr/sbin/nginx") : std::string("nginx"),
        std::string("-c"), (nginx_dir / "nginx.conf").string(), std::string("-p"), nginx_dir.string(),
        std::string("-e"), (nginx_dir / "error.log").string()})
    nginx_argv.push_back(arg);
  Child nginx(nginx_argv, {});
  const std::string nginx_base = "https://127.0.0.1:" + std::to_string(port);
  const std::string probe =
      "curl -sSk -o /dev/null --max-time 2 " + shell_quoted(nginx_base + "/") + " 2>/dev/null";
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = std::system(probe.c_str()) == 0;  // NOLINT(concurrency-mt-unsafe): the bench runs one thread
    if (!up) ::usleep(50000);
  }
  if (!up) {
    std::ifstream log(nginx_dir / "error.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "media-throughput: nginx did not start\n%s%s\n", text.c_str(), nginx.err().c_str());
    return 1;
  }

  const auto pid = server.child().pid();
  const double mib = static_cast<double>(size) / (1 << 20);
  std::fprintf(stderr, "media-throughput: mivo-zuvaduv pid %d, nginx pid %d\n", static_cast<int>(pid),
               static_cast<int>(nginx.pid()));
  std::printf(
      "media-throughput (%.0f MiB over HTTPS, %d runs a side%s; both sides' files in %s; servers on %s, "
      "curl on the bench's CPUs)\n",
      mib, runs, read_only ? ", reads only" : "", folder.c_str(),
      server_cpus().empty() ? "the bench's CPUs" : ("CPUs " + server_cpus()).c_str());
  for (const auto& [proto, flag] : {std::pair{"HTTP/1.1", "--http1.1"}, std::pair{"HTTP/2", "--http2"}}) {
    const std::string curl_options = std::string("-sSk --fail -o /dev/null ") + flag + " ";
    const std::string curl = "curl " + curl_options;
    Side ours, peer;
    // The run's content: its name (the first bytes of the file and nginx's file name), its SHA-256
    // (our blob's name), and our media object holding it.
    // nginx's file of the run and its URL.
    std::string run_name, sha256, our_id, read_url, peer_file, peer_url;
    const auto begin_run = [&](int run) {
      run_name = "run-" + std::to_string(run);
      run_name += proto[5] == '2' ? "-h2-" : "-h1-";
      sha256 = content_of_run(run_name);
      peer_file = run_name + ".bin";
      peer_url = nginx_base;
      peer_url.append("/").append(peer_file);
    };
    std::string send_file = curl;
    send_file.append("-T ").append(shell_quoted(file.string())).append(" ");
    const std::string auth = std::string("Authorization: Bearer ") + kToken;
    // Upload then finalize, timed as one: one curl command, the finalize request on the upload's
    // connection; each transfer writes the connections it opened, so a finalize that needed one of
    // its own is counted.
    int finalize_connections = 0;
    const std::string finalize_request =
        " --next " + curl_options + "-H " + shell_quoted(auth) +
        " -H 'Content-Type: application/json' -w '%{http_code} %{num_connects}' ";
    const auto upload = [&] {
      const auto reserved =
          request("POST", server.v2("/media/upload-url"), {auth, "Content-Type: application/json"},
                  R"({"mimeType":"application/octet-stream","sizeBytes":)" + std::to_string(size) + "}")
              .js()["data"];
      our_id = reserved["mediaObjectId"].get<std::string>();
      double secs = 0;
      ours.upload_growth_kib =
          std::max(ours.upload_growth_kib, growth_kib(pid, [&] {
                     const double cpu_before = process_cpu_secs(pid);
                     std::string command = send_file;
                     command.append(shell_quoted(reserved["uploadUrl"].get<std::string>()))
                         .append(finalize_request)
                         .append("-d ")
                         .append(shell_quoted(R"({"mediaObjectId":")" + our_id + "\"}"))
                         .append(" ")
                         .append(shell_quoted(server.v2("/media/finalize")));
                     const auto [took, connects] = timed_output(command);
                     // The finalize answered 200 or the upload is not stored.
                     secs = connects.rfind("200 ", 0) == 0 ? took : -1;
                     if (connects != "200 0") ++finalize_connections;
                     ours.upload_cpu.secs.push_back(process_cpu_secs(pid) - cpu_before);
                   }));
      // Stored means stored whole, under the name of its content.
      if (secs >= 0 && !holds(blobs / sha256.substr(0, 2) / sha256.substr(2), content, "mivo-zuvaduv"))
        secs = -1;
      read_url = request("GET", server.v2("/media/" + our_id + "/read-url"), {auth})
                     .js()["data"]
                     .value("readUrl", "");
      return secs;
    };
    const auto peer_upload = [&] {
      const double cpu_before = process_cpu_secs(nginx.pid());
      double secs = timed(send_file + shell_quoted(peer_url));
      peer.upload_cpu.secs.push_back(process_cpu_secs(nginx.pid()) - cpu_before);
      if (secs >= 0 && !holds(www / peer_file, content, "nginx")) secs = -1;
      return secs;
    };
    // Each run's objects go before the next run, so every run stores new content into the same state.
    const auto end_run = [&] {
      if (!our_id.empty()) request("DELETE", server.v2("/media/" + our_id), {auth});
      std::error_code ignored;
      fs::remove(www / peer_file, ignored);
    };
    // A read is timed; it fails unless it got every byte. It also notes the CPU time the serving
    // process spent on it.
    const auto read_whole = [&](const std::string& url) {
      const auto [secs, got] = timed_output(curl + "-w '%{size_download}' " + shell_quoted(url));
      if (secs >= 0 && got != std::to_string(size)) {
        std::fprintf(stderr, "media-throughput: a read of %s got %s bytes, not %llu\n", url.c_str(),
                     got.c_str(), static_cast<unsigned long long>(size));
        return -1.0;
      }
      return secs;
    };
    const auto cpu_of = [](Side& side, pid_t serving, const std::function<double()>& read) {
      const double before = cpu_secs(serving), client_before = children_cpu_secs();
      const double secs = read();
      side.read_cpu.secs.push_back(cpu_secs(serving) - before);
      side.client_cpu.secs.push_back(children_cpu_secs() - client_before);
      return secs;
    };
    const auto our_read = [&] {
      double secs = 0;
      ours.read_growth_kib =
          std::max(ours.read_growth_kib,
                   growth_kib(pid, [&] { secs = cpu_of(ours, pid, [&] { return read_whole(read_url); }); }));
      return secs;
    };
    const auto peer_read = [&] { return cpu_of(peer, nginx.pid(), [&] { return read_whole(peer_url); }); };
    using Run = std::pair<Times*, std::function<double()>>;
    bool failed = false;
    // One untimed round first (both sides' first upload of the protocol sets up what stays); with
    // reads only, its objects are the ones read.
    begin_run(0);
    failed = upload() < 0 || peer_upload() < 0;
    if (!read_only) {
      end_run();
      ours.upload_cpu.secs.clear();
      peer.upload_cpu.secs.clear();
      finalize_connections = 0;
    }
    // The sides take turns, so a slow spell of the machine falls on both; neither always goes first.
    for (int i = 0; i < runs && !failed; ++i) {
      if (!read_only) begin_run(i + 1);
      std::vector<Run> order;
      if (!read_only) order = {{&ours.upload, upload}, {&peer.upload, peer_upload}};
      order.push_back({&ours.read, our_read});
      order.push_back({&peer.read, peer_read});
      if (i % 2 == 1)
        for (std::size_t k = 0; k + 1 < order.size(); k += 2) std::swap(order[k], order[k + 1]);
      for (auto& [times, run] : order) {
        const double secs = run();
        if (secs < 0) failed = true;
        times->secs.push_back(secs);
      }
      if (!read_only) end_run();
    }
    if (read_only) end_run();
    if (failed) {
      std::fprintf(stderr, "media-throughput: a transfer over %s failed\n", proto);
      return 1;
    }
    const auto line = [&](const char* what, const char* who, const Times& t) {
      std::printf("    %-15s %-13s median %7.1f MiB/s %.3f s, best %7.1f MiB/s %.3f s", what, who,
                  mib / t.median(), t.median(), mib / t.best(), t.best());
    };
    std::printf("  %s\n", proto);
    if (!read_only) {
      line("upload+finalize", "mivo-zuvaduv", ours.upload);
      std::printf("  peak RSS +%.1f MiB\n", static_cast<double>(ours.upload_growth_kib) / 1024);
      line("upload (PUT)", "nginx (peer)", peer.upload);
      std::printf("\n");
    }
    line("read", "mivo-zuvaduv", ours.read);
    std::printf("  peak RSS +%.1f MiB\n", static_cast<double>(ours.read_growth_kib) / 1024);
    line("read", "nginx (peer)", peer.read);
    std::printf("\n");
    if (!read_only) {
      std::printf(
          "    ratio upload+finalize ours/nginx PUT: median %.2f, best %.2f (speed; goal >= 1.0); each run:",
          peer.upload.median() / ours.upload.median(), peer.upload.best() / ours.upload.best());
      Times ratios;
      for (std::size_t i = 0; i < ours.upload.secs.size(); ++i) {
        ratios.secs.push_back(peer.upload.secs[i] / ours.upload.secs[i]);
        std::printf(" %.2f", ratios.secs.back());
      }
      std::printf(" (median %.2f)\n", ratios.median());
      std::printf("    finalize requests that could not reuse their upload's connection: %d of %zu\n",
                  finalize_connections, ours.upload.secs.size());
      if (ours.upload_cpu.median() > 0 && peer.upload_cpu.median() > 0)
        std::printf(
            "    upload CPU of the serving process: mivo-zuvaduv %.3f s (its digest of the bytes included), "
            "nginx %.3f s (medians), nginx/ours %.2f\n",
            ours.upload_cpu.median(), peer.upload_cpu.median(),
            peer.upload_cpu.median() / ours.upload_cpu.median());
    }
    std::printf("    ratio read ours/nginx: median %.2f, best %.2f (speed; goal >= 1.0)\n",
                peer.read.median() / ours.read.median(), peer.read.best() / ours.read.best());
    if (ours.read_cpu.median() > 0 && peer.read_cpu.median() > 0)
      std::printf(
          "    read CPU of the serving process: mivo-zuvaduv %.3f s, nginx %.3f s (medians), nginx/ours "
          "%.2f; of curl %.3f s, %.3f s\n",
          ours.read_cpu.median(), peer.read_cpu.median(), peer.read_cpu.median() / ours.read_cpu.median(),
          ours.client_cpu.median(), peer.client_cpu.median());
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "media-throughput: %s\n", e.what());
  return 1;
}
