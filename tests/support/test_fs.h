// Test helper: removes the scratch directories that tests make, without a
// shell (a name with a space or a quote stays one name, and nothing is
// globbed). Symbolic links are removed, never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Removes the file or directory tree at `path`: 0 (also when nothing is
// there), or -1 when something could not be removed.
inline int32_t test_remove_tree(const std::string &path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec ? -1 : 0;
}

// Removes everything inside the directory `dir` (dot files too) and keeps
// the directory: 0, or -1.
inline int32_t test_empty_dir(const std::string &dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) return -1;
  int32_t rc = 0;
  for (const auto &e : entries)
    if (test_remove_tree(e.string()) != 0) rc = -1;
  return rc;
}
