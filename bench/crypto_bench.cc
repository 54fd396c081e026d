// SHA-512 and AES-256-CBC of the crypto module beside OpenSSL's EVP in the same
// run. Budgets: SHA-512 at least half of OpenSSL's throughput; AES-256-CBC on
// the table implementation at least 100 MB/s. The closing lines give the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/bq_aes_cipher.h"
#include "net/bq_sha2.h"

namespace {

// 16384 bytes are exactly 1024 AES blocks of 16, so CBC runs over whole blocks and needs no
// padding. Keep it a multiple of 16. Both sides of a ratio use this size, so they do equal work
// per iteration.
constexpr size_t kBufLen = 16 * 1024;

// Gives the same bytes on each run: 7, 138, then 269 wrapped to 13. The factor 131 is odd, so the
// pattern goes through the 256 byte values before it repeats.
std::vector<uint8_t> filled(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 131 + 7);
  return v;
}

// Init, update and final all stand inside the loop, so the figure includes the per-message set-up
// and padding, just as the OpenSSL side does.
void BM_Sha512_Own(benchmark::State &state) {
  std::vector<uint8_t> data = filled(kBufLen);
  uint8_t digest[64];
  for (auto _ : state) {
    sha2_ctx_t ctx;
    sha2_init(&ctx, 64);
    sha2_update(&ctx, data.data(), uint32_t(data.size()));
    sha2_final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufLen));
}
BENCHMARK(BM_Sha512_Own);

void BM_Sha512_OpenSsl(benchmark::State &state) {
  std::vector<uint8_t> data = filled(kBufLen);
  uint8_t digest[64];
  unsigned int len = 0;
  // Allocated once outside the loop. EVP_DigestInit_ex starts the same context afresh per
  // iteration, so no allocation enters the timing.
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufLen));
}
BENCHMARK(BM_Sha512_OpenSsl);

void BM_Aes256Cbc_Own(benchmark::State &state) {
  std::vector<uint8_t> data = filled(kBufLen);
  std::vector<uint8_t> key = filled(32);
  auto c = std::make_unique<aes_cipher_t>();
  if (!c || aes_cipher_init(c.get(), AES_CIPHER_TYPE_PLAIN_IV, AES_CIPHER_MODE_CBC, key.data(), 32, nullptr,
                            0) != 0) {
    state.SkipWithError("cipher set-up failed");
    return;
  }
  for (auto _ : state) {
    // Works in place: the ciphertext of one iteration is the input of the next. Key set-up stays
    // outside the loop, as in the OpenSSL benchmark.
    aes_cbc_encrypt(c.get(), data.data(), int(data.size()));
    benchmark::ClobberMemory();
  }
  aes_cipher_free(c.get());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufLen));
}
BENCHMARK(BM_Aes256Cbc_Own);

void BM_Aes256Cbc_OpenSsl(benchmark::State &state) {
  std::vector<uint8_t> data = filled(kBufLen);
  std::vector<uint8_t> key = filled(32);
  uint8_t iv[16] = {};
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
  // With padding off, whole blocks leave nothing for a final call, so the loop can repeat
  // EVP_EncryptUpdate alone and the chain runs on across iterations.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int out_len = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, data.data(), &out_len, data.data(), int(data.size()));
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufLen));
}
BENCHMARK(BM_Aes256Cbc_OpenSsl);

// Keeps each benchmark's throughput so the ratios can be printed at the end.
// With --benchmark_repetitions the median stands for the benchmark: on a busy
// machine a single run of either side can be far off.
class ratio_reporter_t : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytes_per_second;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // A run without the counter, such as one that stopped before SetBytesProcessed, leaves no
      // entry.
      if (it == run.counters.end()) continue;
      // run_name lacks the aggregate suffix, so a median is filed under the plain name that
      // print_ratio looks up.
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians[name] = it->second.value;
      } else if (medians.count(name) == 0) {
        bytes_per_second[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratio(const char *what, const char *own, const char *openssl) {
    for (const auto &m : medians) bytes_per_second[m.first] = m.second;
    auto a = bytes_per_second.find(own), b = bytes_per_second.find(openssl);
    // Prints nothing if a filter left out one side, and never divides by zero.
    if (a == bytes_per_second.end() || b == bytes_per_second.end() || b->second <= 0) return;
    printf("%-12s own %8.1f MB/s  OpenSSL %8.1f MB/s  ratio %.2f\n", what, a->second / 1e6, b->second / 1e6,
           a->second / b->second);
  }

 private:
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so whatever remains in argv is a mistake.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printf("\n");
  reporter.print_ratio("SHA-512", "BM_Sha512_Own", "BM_Sha512_OpenSsl");
  reporter.print_ratio("AES-256-CBC", "BM_Aes256Cbc_Own", "BM_Aes256Cbc_OpenSsl");
  printf("budgets: SHA-512 ratio >= 0.50; AES-256-CBC own >= 100 MB/s\n");
  return 0;
}
