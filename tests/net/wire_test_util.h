// Helpers of the wire-format tests: golden byte vectors written by hand with
// masked bytes, encoding into a pre-filled buffer, and running a decoder over
// every prefix of a message in exact-size heap blocks (so AddressSanitizer
// sees any read past the end).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/dnw_hdl.h"
#include "net/dsn_msh.h"

namespace wire_test {

constexpr uint8_t FILL = 0xEE;  // what unwritten bytes keep

// "00 A8 ?? 'netfns'": hex pairs, "??" for a byte the writer never writes,
// and quoted ASCII; blanks and '|' separate items.
inline std::vector<int> golden(const std::string &text) {
  std::vector<int> out;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ' || c == '|' || c == '\n') {
      ++i;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      for (size_t k = i + 1; k < end; ++k) out.push_back(static_cast<uint8_t>(text[k]));
      i = end + 1;
    } else if (c == '?') {
      out.push_back(-1);
      i += 2;
    } else {
      out.push_back(static_cast<int>(std::stoul(text.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

inline std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

// The written bytes match the vector and the masked ones kept FILL.
inline ::testing::AssertionResult matches(const uint8_t *got, size_t n, const std::vector<int> &want) {
  if (n != want.size())
    return ::testing::AssertionFailure() << "length " << n << ", want " << want.size() << ": " << hex(got, n);
  for (size_t i = 0; i < n; ++i) {
    int w = want[i] < 0 ? FILL : want[i];
    if (got[i] != w)
      return ::testing::AssertionFailure()
             << "byte " << i << " is " << hex(got + i, 1) << "want "
             << hex(reinterpret_cast<const uint8_t *>(&w), 1) << "in " << hex(got, n);
  }
  return ::testing::AssertionSuccess();
}

// Runs an encoder over a FILL-ed buffer; the result holds the bytes written.
inline std::vector<uint8_t> encode(const std::function<int32_t(uint8_t *)> &put, size_t room = 1 << 16) {
  std::vector<uint8_t> buf(room, FILL);
  int32_t n = put(buf.data());
  if (n < 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// A decoder over a cursor; returns its result.
using decode_fn = std::function<int32_t(dnw_hdl_t *ctx, dsn_in_t *in)>;

// Every proper prefix of `msg` is refused (-1, status word set, nothing read
// past the end); the whole message decodes and consumes all of it.
inline void every_prefix_fails(const std::vector<uint8_t> &msg, const decode_fn &decode) {
  for (size_t k = 0; k < msg.size(); ++k) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[k == 0 ? 1 : k]);
    if (k > 0) memcpy(exact.get(), msg.data(), k);
    dnw_hdl_t ctx;
    dsn_in_t in(exact.get(), k);
    EXPECT_EQ(decode(&ctx, &in), -1) << "prefix of " << k << " of " << msg.size() << " bytes";
    EXPECT_NE(ctx.status, 0) << "prefix " << k;
  }
  std::unique_ptr<uint8_t[]> exact(new uint8_t[msg.size()]);
  memcpy(exact.get(), msg.data(), msg.size());
  dnw_hdl_t ctx;
  dsn_in_t in(exact.get(), msg.size());
  EXPECT_EQ(decode(&ctx, &in), static_cast<int32_t>(msg.size()));
  EXPECT_EQ(ctx.status, 0);
  EXPECT_EQ(in.left(), 0u);
}

// Bytes from a golden vector with the masked ones set to FILL.
inline std::vector<uint8_t> bytes_of(const std::vector<int> &g) {
  std::vector<uint8_t> out;
  for (int b : g) out.push_back(static_cast<uint8_t>(b < 0 ? FILL : b));
  return out;
}

}  // namespace wire_test
