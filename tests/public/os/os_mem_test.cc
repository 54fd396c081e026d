/*
 * Checks the memory and text helpers, including the replaced global operator new, which returns
 * zero-filled memory and gives null instead of throwing when it runs out. The number parsers are
 * tested for wrapping, overflow and exact rounding, since callers depend on the very bits. The
 * environment tests follow one cache through first read, set and release, so the order of their
 * steps matters. The last tests cover the holders that free blocks and the scratch buffer.
 */
#include "public/os/os_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The constructor is written out and sets only a, so b, text and p can read as 0 only if the
// allocation cleared them.
struct partly_set_t {
  int a = 7;
  int b;
  char text[40];
  void *p;
  partly_set_t() {}
};

TEST(OsMem, OperatorNewZeroFillsEveryForm) {
  for (size_t n : {1u, 17u, 4096u, 100000u}) {
    unsigned char *raw = new unsigned char[n];
    ASSERT_NE(raw, nullptr);
    // Dirty the block, free it and allocate again: a fresh block still reads 0.
    memset(raw, 0xAB, n);
    delete[] raw;
    raw = static_cast<unsigned char *>(::operator new(n));
    for (size_t i = 0; i < n; i++) ASSERT_EQ(raw[i], 0) << n << " at " << i;
    ::operator delete(raw);
  }
  partly_set_t *o = new partly_set_t;
  EXPECT_EQ(o->a, 7);
  EXPECT_EQ(o->b, 0);
  EXPECT_EQ(o->text[39], 0);
  EXPECT_EQ(o->p, nullptr);
  delete o;
  delete static_cast<partly_set_t *>(nullptr);
}

// An alignment of 64 exceeds what plain new promises, so the compiler picks the operator new forms
// that take an alignment.
struct alignas(64) over_aligned_t {
  int a = 3;
  char text[200];
};

TEST(OsMem, OverAlignedObjectsStartZeroFilledToo) {
  for (int round = 0; round < 2; round++) {
    over_aligned_t *o = new over_aligned_t;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 64, 0u);
    EXPECT_EQ(o->a, 3);
    for (char c : o->text) ASSERT_EQ(c, 0);
    memset(o->text, 'x', sizeof o->text);  // dirty it for the second round
    delete o;
    // The nothrow array form is a separate overload and has to clear its memory too; the last byte
    // of the last element is checked.
    over_aligned_t *arr = new (std::nothrow) over_aligned_t[3];
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr[2].text[199], 0);
    delete[] arr;
  }
  // Half the address space can never be granted, which forces the failure path without using up
  // memory.
  void *huge = ::operator new(static_cast<size_t>(-1) / 2, std::align_val_t(64));
  EXPECT_EQ(huge, nullptr);
}

TEST(OsMem, ExhaustionIsNullNotAnException) {
  void *p = ::operator new(static_cast<size_t>(-1) / 2);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(os_calloc(static_cast<size_t>(-1) / 2), nullptr);
}

TEST(OsMem, StrdupAndStrstr) {
  char *e = os_strdup("");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], '\0');
  os_free(e);
  EXPECT_EQ(os_strdup(nullptr), nullptr);
  char *c = os_strdup("abc");
  EXPECT_STREQ(c, "abc");
  os_free(c);
  EXPECT_EQ(os_strstr(nullptr, "a"), nullptr);
  EXPECT_EQ(os_strstr("a", nullptr), nullptr);
  const char *t = "hello world";
  EXPECT_EQ(os_strstr(t, "wor"), t + 6);
  char low[] = "MiXeD-Case_Z";
  os_strlower(low);
  EXPECT_STREQ(low, "mixed-case_z");
}

TEST(OsMem, Atoi) {
  // Values past 32 bits wrap: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 turns into
  // INT32_MIN. Parsing stops at the first character that is no digit, so "--1" gives 0.
  struct {
    const char *in;
    int32_t want;
  } cases[] = {
      {"  \t-42xyz", -42}, {"+", 0},         {"", 0},     {nullptr, 0},
      {"4294967297", 1},   {"\n\v\f\r7", 7}, {"+15", 15}, {"2147483648", INT32_MIN},
      {"-0", 0},           {"12 34", 12},    {"abc", 0},  {"--1", 0},
      {"1e3", 1},
  };
  for (auto &c : cases) {
    EXPECT_EQ(os_atoi(c.in), c.want) << (c.in ? c.in : "(null)");
    EXPECT_EQ(os_atol(c.in), c.want) << (c.in ? c.in : "(null)");
  }
}

TEST(OsMem, Atof) {
  // An exponent mark without digits is ignored, so "1e" is 1, while "e5" has no leading number and
  // gives 0.
  struct {
    const char *in;
    double want;
  } cases[] = {
      {".5", 0.5},    {"1e", 1.0},    {"2.5E-2", 0.025}, {"-3.25e+2", -325.0}, {"1 2", 1.0},
      {"e5", 0.0},    {nullptr, 0.0}, {"12abc", 12.0},   {"1.5e3x", 1500.0},   {"  -0.75", -0.75},
      {"1e2", 100.0}, {"0e400", 0.0}, {"1e-400", 0.0},
  };
  for (auto &c : cases) EXPECT_DOUBLE_EQ(os_atof(c.in), c.want) << (c.in ? c.in : "(null)");
}

TEST(OsMem, AtofNeverMakesNaNFromAValidNumber) {
  // Scaling by 10^400 would compute 0 times infinity, which is NaN, so a zero must be settled
  // first.
  EXPECT_EQ(os_atof("0e400"), 0.0);
  EXPECT_TRUE(std::signbit(os_atof("-0e400")));
  std::string one = "1." + std::string(320, '0');
  EXPECT_DOUBLE_EQ(os_atof(one.c_str()), 1.0);
  std::string big = "1" + std::string(320, '0') + "." + std::string(320, '0');
  EXPECT_TRUE(std::isinf(os_atof(big.c_str())));
  EXPECT_TRUE(std::isinf(os_atof("1e400")));
  // A huge exponent must not cost billions of multiplications.
  EXPECT_TRUE(std::isinf(os_atof("1e2000000000")));
  EXPECT_EQ(os_atof("1e-2000000000"), 0.0);

  // More than 308 integer digits with a negative exponent: the digits
  // overflow (and from -309 on the power of ten too), yet the value fits.
  const std::string ones = "1" + std::string(320, '0');  // 1e320
  // 1e320 itself exceeds a double, but with e-310 the value is 1e10. The 400 nines are almost
  // 1e400, so e-350 leaves 1e50.
  struct {
    std::string in;
    double want;
  } scaled[] = {
      {ones + "e-320", 1.0},          {ones + "e-310", 1e10},  {ones + "e-20", 1e300},
      {"-" + ones + "e-400", -1e-80}, {ones + ".5e-320", 1.0}, {std::string(400, '9') + "e-350", 1e50},
  };
  for (auto &c : scaled) {
    double v = os_atof(c.in.c_str());
    EXPECT_FALSE(std::isnan(v)) << c.in.size();
    // The ratio makes the tolerance relative; an absolute one would mean nothing between 1e-80 and
    // 1e300.
    EXPECT_NEAR(v / c.want, 1.0, 1e-12) << c.in.size();
  }
  // Here the scaled values, 1e600 and 1e315, really are too large, so infinity is the right
  // answer.
  EXPECT_TRUE(std::isinf(os_atof(("1" + std::string(1000, '0') + "e-400").c_str())));
  EXPECT_TRUE(std::isinf(os_atof((ones + "e-5").c_str())));
}

TEST(OsMem, AtofKeepsFractionDigitsPastTheDivisorsRange) {
  // More than 308 fraction digits: the divisor would overflow while the
  // digits still fit. Dropping those digits cut the value short or to 0;
  // dividing by an infinite divisor gave 0, or NaN beside an infinite power.
  const std::string zeros306 = "0." + std::string(306, '0');
  struct {
    std::string in;
    double want;
  } cases[] = {
      {zeros306 + "12345e10", 1.2345e-297},
      {"-" + zeros306 + "12345e+10", -1.2345e-297},
      {"0." + std::string(320, '0') + "5e330", 5e9},
      {"0." + std::string(300, '0') + "25" + std::string(30, '7') + "e-5", 2.5777777777777777e-306},
      {zeros306 + "12345", 1.2345e-307},
  };
  for (auto &c : cases) {
    double v = os_atof(c.in.c_str());
    // Shows only the last 12 characters on failure, since the inputs are hundreds of characters
    // long.
    EXPECT_NEAR(v / c.want, 1.0, 1e-12) << c.in.substr(c.in.size() - 12);
  }
  // No significant digit at all: a zero of the text's sign.
  EXPECT_EQ(os_atof(("0." + std::string(400, '0')).c_str()), 0.0);
  EXPECT_TRUE(std::signbit(os_atof(("-0." + std::string(400, '0') + "e999").c_str())));
}

// Doubles that the rule's order of operations rounds differently from a
// correctly rounded parse: replacing it by strtod would change these bits.
TEST(OsMem, AtofLastBitFollowsTheOrderOfOperations) {
  struct {
    const char *in;
    double want;
  } cases[] = {
      {"123e-25", 0x1.dbd54cc3ff4efp-77},
      {"1.5e300", 0x1.1eb2d66005836p+997},
      {"1.23456789012345678e-5", 0x1.9e409302678bbp-17},
      {"1.7976931348623157e308", 0x1.ffffffffffffdp+1023},
      {"5e-324", 0.0},  // 10^324 overflows: 5 over infinity
  };
  // Compares exactly: EXPECT_DOUBLE_EQ accepts a difference of a few last bits, the very thing
  // checked here.
  for (auto &c : cases) EXPECT_EQ(os_atof(c.in), c.want) << c.in;
}

TEST(OsMem, EnvCacheKeepsTheFirstValue) {
  setenv("QRUN_TEST_ENV_A", "first", 1);
  const char *v1 = os_getenv("QRUN_TEST_ENV_A");
  ASSERT_STREQ(v1, "first");
  setenv("QRUN_TEST_ENV_A", "second", 1);
  // The same pointer comes back, so the cached text is handed out again and not a new copy.
  EXPECT_EQ(os_getenv("QRUN_TEST_ENV_A"), v1);
  EXPECT_STREQ(os_getenv("QRUN_TEST_ENV_A"), "first");
  // Returns 0 but leaves a name that was already read unchanged; for a name not read yet, as with
  // QRUN_TEST_ENV_C below, the set value wins over the process environment.
  EXPECT_EQ(os_setenv("QRUN_TEST_ENV_A", "third"), 0);
  EXPECT_STREQ(os_getenv("QRUN_TEST_ENV_A"), "first");

  unsetenv("QRUN_TEST_ENV_B");
  EXPECT_EQ(os_getenv("QRUN_TEST_ENV_B"), nullptr);
  setenv("QRUN_TEST_ENV_B", "late", 1);
  // A failed lookup is not remembered, so a variable set later is still found.
  EXPECT_STREQ(os_getenv("QRUN_TEST_ENV_B"), "late");

  setenv("QRUN_TEST_ENV_C", "process", 1);
  EXPECT_EQ(os_setenv("QRUN_TEST_ENV_C", "mine"), 0);
  EXPECT_STREQ(os_getenv("QRUN_TEST_ENV_C"), "mine");

  setenv("QRUN_CASE", "upper", 1);
  setenv("qrun_case", "lower", 1);
  EXPECT_STREQ(os_getenv("QRUN_CASE"), "upper");
  EXPECT_STREQ(os_getenv("qrun_case"), "lower");
  EXPECT_EQ(os_getenv(nullptr), nullptr);

  // After the release the next read goes back to the process environment, so the new value shows.
  os_getenv_release();
  setenv("QRUN_TEST_ENV_A", "after-release", 1);
  EXPECT_STREQ(os_getenv("QRUN_TEST_ENV_A"), "after-release");
}

TEST(OsMem, AutoFreeArrayReleasesElementsLastFirst) {
  void **arr = static_cast<void **>(os_calloc(3 * sizeof(void *)));
  arr[0] = os_calloc(8);
  // A null element in the middle must not stop the release of its neighbours.
  arr[1] = nullptr;
  arr[2] = os_calloc(8);
  {
    auto_free_t h;
    auto_free_init_array_n(&h, arr, 3);
    auto_free_release(&h);
    // With the count at 0 a second release finds no elements to free again.
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.block, arr);  // the pointer stays; the holder forgets it below
    auto_free_detach(&h);
  }
  // Every mode with a null block, and an unknown mode, release nothing.
  for (int32_t mode : {2, 3, 4, 5, 9}) {
    auto_free_t h;
    h.mode = mode;
  }
  {
    auto_free_t h;
    // The block is allocated with the size constant that belongs to this mode.
    auto_free_init_fixed(&h, ::operator new(AUTO_FREE_FIXED_SIZE));
  }
  {
    auto_free_t h;
    auto_free_init_fixed2(&h, ::operator new(AUTO_FREE_FIXED2_SIZE));
  }
  {
    auto_free_t h;
    auto_free_init_array(&h, os_calloc(64));
    // Replaces the block but keeps the array mode, as the check below shows.
    auto_free_reset(&h, os_calloc(32));
    EXPECT_EQ(h.mode, AUTO_FREE_ARRAY);
  }
  {
    auto_free_t h;
    auto_free_init_block(&h, os_calloc(16));
  }
}

TEST(OsMem, ScratchBuf) {
  // Starts as a non-null value that is never read through, so the null below must come from the
  // call.
  char *p = reinterpret_cast<char *>(1);
  {
    scratch_buf_t h;
    scratch_buf_init(&h, &p, 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(h.block, nullptr);
  }
  {
    scratch_buf_t h;
    scratch_buf_init(&h, &p, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, h.block);
    // The buffer reads as an empty string before anything is copied into it.
    EXPECT_EQ(p[0], '\0');
    strcpy(p, "used");
    scratch_buf_done(&h);
    EXPECT_EQ(h.block, nullptr);
  }
}

TEST(OsMem, IsSpace) {
  // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return; no value from 128 up
  // counts as space.
  for (int c = 0; c < 256; c++) EXPECT_EQ(os_isspace(c), c == ' ' || (c >= 9 && c <= 13)) << c;
}

}  // namespace
