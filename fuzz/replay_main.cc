// Runs a harness over saved inputs without libFuzzer, so the normal and the
// sanitizer build replay every seed and every input that once found a fault:
//   fuzz_<name>_replay FILE|DIRECTORY...
// A fault aborts the program (sanitizers, or the harness's own checks); an
// unreadable argument fails it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> *out) {
  FILE *fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) return false;
  uint8_t buf[65536];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !ferror(fp);
  fclose(fp);
  return ok;
}

// Each input in a block of its own size, so a read past its end is caught.
int replay(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  uint8_t *exact = new uint8_t[bytes.empty() ? 1 : bytes.size()];
  std::copy(bytes.begin(), bytes.end(), exact);
  LLVMFuzzerTestOneInput(exact, bytes.size());
  delete[] exact;
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int failed = 0, runs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      failed = 1;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      failed |= replay(argv[i]);
      ++runs;
      continue;
    }
    DIR *dir = opendir(argv[i]);
    std::vector<std::string> names;
    for (dirent *e; dir != nullptr && (e = readdir(dir)) != nullptr;)
      if (e->d_name[0] != '.') names.push_back(std::string(argv[i]) + "/" + e->d_name);
    if (dir != nullptr) closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
      failed |= replay(n);
      ++runs;
    }
  }
  printf("%d inputs replayed\n", runs);
  if (runs == 0) {
    fprintf(stderr, "no inputs\n");
    return 1;
  }
  return failed;
}
