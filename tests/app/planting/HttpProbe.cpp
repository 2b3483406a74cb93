// The program's HTTP client, run beside a planted winhttp.dll: asks a closed loopback
// port and prints the failure. Exit code 0 when the answer came from the system's
// WinHTTP, the only one that names its error (a planted one fails before connecting).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine/http/HttpClient.h"

int main() {
  try {
    vel::HttpClient client;
    std::string body;
    const vel::HttpResult r = client.Get("http://127.0.0.1:1/", body);
    std::printf("probe: request to a closed port: %s\n", r.reason.c_str());
    return r.kind == vel::HttpErrorKind::Refused && r.reason.find("WinHTTP 12029") != std::string::npos ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("probe: request to a closed port: %s\n", e.what());
    return 1;
  }
}
