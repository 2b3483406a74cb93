// download_bench: what checking a download (size and SHA-256 while it streams in) costs.
//
//   download_bench [--mib N] [--files N] [--runs N] [--dir DIR]
//
// Serves one file of N MiB / files (default 1024 MiB, 1 file) from a thread of this
// process on loopback (sendfile, so the server's share is small) and downloads it
// `files` times in a row with one HttpClient, each into a new file in DIR (default the
// temp directory), alternately without a check and with the file's size and hash. Prints
// per side the median wall time and the CPU time of the process (all threads, the
// hashing one included), and the ratio checked / plain; a key=value line first.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/http/HttpClient.h"
#include "engine/crypto/Sha256.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Answers every request on a kept-alive connection with the whole file.
class FileServer {
 public:
  FileServer(const std::string& path, std::uint64_t size) : path_(path), size_(size) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FileServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

 private:
  void Serve() {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    conn_ = c;
    std::string request;
    char buf[4096];
    for (;;) {
      std::size_t end;
      while ((end = request.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return (void)::close(c);
        request.append(buf, static_cast<std::size_t>(n));
      }
      request.erase(0, end + 4);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) + "\r\n\r\n";
      if (::send(c, head.data(), head.size(), MSG_NOSIGNAL) < 0) return (void)::close(c);
      int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      off_t offset = 0;
      while (static_cast<std::uint64_t>(offset) < size_)
        if (::sendfile(c, file, &offset, size_ - static_cast<std::uint64_t>(offset)) <= 0) break;
      ::close(file);
    }
  }

  std::string path_;
  std::uint64_t size_;
  int fd_ = -1;
  std::atomic<int> conn_{-1};
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 1024;
  std::uint64_t files = 1;
  int runs = 5;
  std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--mib") mib = std::strtoull(argv[i + 1], nullptr, 10);
    else if (arg == "--files") files = std::max<std::uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    else if (arg == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--dir") dir = argv[i + 1];
  }
  const std::uint64_t size = mib * 1024 * 1024 / files;
  const std::string source = dir + "/download_bench.src";
  const std::string target = dir + "/download_bench.dst";

  // The file, and its hash as the publisher would list it.
  vel::Sha256 sha;
  {
    std::mt19937_64 gen(7);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (std::uint64_t done = 0; done < size; done += 1 << 20) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - done));
      for (auto& w : block) w = gen();
      sha.Update(block.data(), n);
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    }
    ::close(fd);
  }
  const vel::DownloadCheck check{size, sha.FinishHex()};

  FileServer server(source, size);
  vel::HttpClient client(vel::HttpOptions{true, 14});
  std::vector<double> wall[2], cpu[2];
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int side = (r % 2 == 0) ? k : 1 - k;  // alternate which goes first
      const double c0 = ProcessCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      for (std::uint64_t f = 0; f < files; ++f) {
        ::unlink(target.c_str());
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        vel::HttpResult result = client.Download(server.Url(), fd, side == 1 ? check : vel::DownloadCheck{});
        ::close(fd);
        if (!result) {
          std::fprintf(stderr, "download failed: %s\n", result.reason.c_str());
          return 1;
        }
      }
      const auto t1 = std::chrono::steady_clock::now();
      const double c1 = ProcessCpuSeconds();
      wall[side].push_back(std::chrono::duration<double>(t1 - t0).count());
      cpu[side].push_back(c1 - c0);
    }
  }
  ::unlink(target.c_str());
  ::unlink(source.c_str());

  const double w0 = Median(wall[0]), w1 = Median(wall[1]), c0 = Median(cpu[0]), c1 = Median(cpu[1]);
  std::printf("mib=%llu files=%llu runs=%d plain_wall_s=%.3f checked_wall_s=%.3f plain_cpu_s=%.3f checked_cpu_s=%.3f\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(files), runs, w0, w1, c0, c1);
  std::printf("\n| %llu MiB in %llu files, medians of %d | wall s | CPU s |\n|---|---:|---:|\n",
              static_cast<unsigned long long>(mib), static_cast<unsigned long long>(files), runs);
  std::printf("| plain | %.3f | %.3f |\n| size and SHA-256 checked | %.3f | %.3f |\n| ratio | %.3f | %.3f |\n", w0,
              c0, w1, c1, w1 / w0, c1 / c0);
  return 0;
}
