// signature_bench: what checking the signature of update information costs as its file
// list grows (BLAKE2b-512 of the signed part and two Ed25519 verifications).
//
//   signature_bench [--runs N]
//
// For 1,000, 10,000 and 100,000 entries, signs an answer as update-publish does and
// times CheckAnswerSignature on it in memory; prints the median per size and per MiB.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Signature.h"
#include "tools/publish/SecretKey.h"
#include "tools/publish/Signing.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Information(std::size_t entries) {
  std::string text = "[General]\nCurrentVersion=2.0.0.0\nInfo=Neu\nUpdateWebsite=\n[UpdateFiles]\n";
  const std::string hash(64, 'a');
  for (std::size_t i = 1; i <= entries; ++i) {
    const std::string name = "dir" + std::to_string(i % 100) + "\\file" + std::to_string(i) + ".bin";
    text += std::to_string(i) + "=http://updates.example.com/files/" + name + ";%VELLUMARK_PATH%" + name + ";" +
            hash + ";" + std::to_string(16384 + i) + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));

  const vel::publish::SecretKey key = vel::publish::SecretKey::Generate();
  const std::vector<vel::minisign::PublicKey> keys = {key.Public()};
  std::printf("| entries | answer | check (median of %d) | per MiB |\n|---|---|---|---|\n", runs);
  for (std::size_t entries : {1000u, 10000u, 100000u}) {
    const std::string answer =
        vel::publish::SignInformation(Information(entries), key, "timestamp:0\tfile:update.php");
    std::vector<double> micros;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = Clock::now();
      const vel::SignatureCheck check = vel::CheckAnswerSignature(answer, keys);
      const auto t1 = Clock::now();
      if (!check) {
        std::fprintf(stderr, "signature_bench: %s\n", check.reason.c_str());
        return 1;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double mib = static_cast<double>(answer.size()) / (1024.0 * 1024.0);
    std::printf("| %zu | %.2f MiB | %.0f µs | %.0f µs |\n", entries, mib, median, median / mib);
  }
  return 0;
}
