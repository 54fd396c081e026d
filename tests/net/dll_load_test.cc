// The library loader and the key-exchange function table.
#include "net/dll_load.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <string>

// One record serves all the loads in turn, so the steps depend on their order: fields not set
// again, such as the name and the search flag, carry over to the last load.
TEST(Loader, LoadsResolvesAndUnloads) {
  char err[DLL_ERRBUF_SIZE] = {};
  // The leading '?' marks a function as optional: its address stays null and the load still
  // succeeds. The same name without the mark fails further down with DLL_ERR_SYM.
  const char *names[] = {"BN_new", "?no_such_function_here"};
  void *addrs[2] = {};
  dll_load_t rec;
  rec.errbuf = err;
  rec.name = "^libqrun_absent";
  rec.count = 2;
  rec.names = names;
  rec.addrs = addrs;
  EXPECT_EQ(dll_load(&rec), DLL_ERR_LOAD);
  EXPECT_EQ(std::string(err).rfind("BQDLL_LOAD: Failed to load module libqrun_absent.so: ", 0), 0u) << err;
  rec.name = "^libcrypto";  // libcrypto.so of the development package
  ASSERT_EQ(dll_load(&rec), 0) << err;
  // The same address as the linked function shows that the loader handed back the library already
  // in the process.
  EXPECT_EQ(addrs[0], reinterpret_cast<void *>(&BN_new));
  EXPECT_EQ(dll_unload(&rec), 0);

  rec.name = "/no/such/dir/libcrypto.so.3";
  rec.flags = DLL_FLAG_SEARCH;  // the directory is dropped, the loader searches
  ASSERT_EQ(dll_load(&rec), 0) << err;
  EXPECT_EQ(addrs[0], reinterpret_cast<void *>(&BN_new));
  EXPECT_EQ(addrs[1], nullptr);
  void *f = nullptr;
  EXPECT_EQ(dll_getsym(rec.handle, "BN_free", &f, err, sizeof err), 0);
  EXPECT_EQ(dll_getsym(rec.handle, "nope", &f, err, 40), DLL_ERR_SYM);
  // 39 characters and the terminator fill the 40 bytes given.
  EXPECT_EQ(strlen(err), 39u) << "cut to the buffer";
  EXPECT_EQ(dll_unload(&rec), 0);
  EXPECT_EQ(rec.handle, nullptr);
  EXPECT_EQ(addrs[0], nullptr);

  const char *required[] = {"no_such_function_here"};
  rec.names = required;
  rec.count = 1;
  EXPECT_EQ(dll_load(&rec), DLL_ERR_SYM);
  EXPECT_NE(strstr(err, "Failed to resolve function no_such_function_here in module libcrypto.so.3"),
            nullptr);
  // A missing required function must not leave the library open behind a failed load.
  EXPECT_EQ(rec.handle, nullptr);
}

TEST(Loader, RefusesBadRecords) {
  dll_load_t rec;
  EXPECT_EQ(dll_load(nullptr), DLL_ERR_ARG);
  EXPECT_EQ(dll_load(&rec), DLL_ERR_ARG);
  rec.name = "x";
  // The record carries its own size, and a wrong one is refused even when a name is set.
  rec.size = 55;
  EXPECT_EQ(dll_load(&rec), DLL_ERR_SIZE);
  // Unloading nothing counts as success, whereas loading a null record is an error.
  EXPECT_EQ(dll_unload(nullptr), 0);
  EXPECT_EQ(dll_getsym(nullptr, "x", nullptr, nullptr, 0), DLL_ERR_ARG);
  char text[128];
  EXPECT_GT(dll_error_text(2, text, sizeof text), 0);
  EXPECT_STREQ(text, "No such file or directory");
  dll_error_text(99999, text, sizeof text);
  EXPECT_STREQ(text, "system error code 99999.");
}

TEST(Loader, KeyExchangeTableFromTheLinkedLibrary) {
  kex_ops_t ops;
  EXPECT_EQ(kex_ops_init(nullptr), DLL_ERR_ARG);
  ASSERT_EQ(kex_ops_init(&ops), 0);
  EXPECT_EQ(ops.loaded, 1);
  EXPECT_EQ(ops.fns[2], reinterpret_cast<void *>(&BN_bin2bn));
  // A null entry would only surface when the key exchange calls it, so the whole table is checked.
  for (void *f : ops.fns) EXPECT_NE(f, nullptr);
  EXPECT_EQ(kex_ops_free(&ops), 0);
  EXPECT_EQ(ops.loaded, 0);
}
