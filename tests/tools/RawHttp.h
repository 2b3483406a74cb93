#pragma once
// A deliberately plain HTTP/1.1 client over one loopback TCP connection: it sends the
// request target byte for byte (no normalising of "..", no escaping), so tests can
// send what a hostile client would, and it can count a body without keeping it.

#include <cstdint>
#include <map>
#include <string>

namespace vel::testing {

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // empty when not kept
  std::uint64_t bodyBytes = 0;
};

class RawConnection {
 public:
  explicit RawConnection(int port);  // 127.0.0.1:port
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends one request and reads its answer (Content-Length bodies only).
  RawResponse Request(const std::string& method, const std::string& target,
                      bool keepBody = true);
  // Sends a request and reads only the answer's head and about `bytes` of its body.
  void RequestAndReadSome(const std::string& target, std::size_t bytes);
  // True when the peer has closed the connection (reading gives end of file).
  bool PeerClosed();

 private:
  void SendAll(const std::string& data);
  std::string ReadHead();
  std::size_t Fill();

  int fd_ = -1;
  std::string buffered_;
};

// One request on a fresh connection.
RawResponse Get(int port, const std::string& target, bool keepBody = true);

}  // namespace vel::testing
