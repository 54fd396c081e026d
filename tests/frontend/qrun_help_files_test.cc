// The project's help files as HELP prints them at a terminal: its pause
// comes before every 23rd line, read in 255-byte pieces; a line split
// between two pieces is still one line, never cut by the pause. Every file
// in help_qrun/ pauses between whole lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"

namespace {

std::vector<long> pauses_at;  // bytes written before each pause

int record_pause() {
  fflush(qrun_outfp);
  pauses_at.push_back(ftell(qrun_outfp));
  return 0;  // go on
}

struct printed_t {
  std::string text;
  std::vector<long> pauses;
};

// What HELP writes for the file at a terminal, and where it pauses.
printed_t print_at_terminal(const std::string &content) {
  FILE *in = tmpfile();
  FILE *out = tmpfile();
  fwrite(content.data(), 1, content.size(), in);
  rewind(in);
  FILE *saved = qrun_outfp;
  qrun_outfp = out;
  pauses_at.clear();
  qrun_help_print(in, true, record_pause);
  qrun_outfp = saved;
  printed_t p{std::string(static_cast<size_t>(ftell(out)), '\0'), pauses_at};
  rewind(out);
  size_t n = fread(&p.text[0], 1, p.text.size(), out);
  p.text.resize(n);
  fclose(in);
  fclose(out);
  return p;
}

// Pauses that fall inside a line, as offsets into the text.
std::vector<long> split_lines(const printed_t &p) {
  std::vector<long> split;
  for (long at : p.pauses) {
    if (at > 0 && p.text[static_cast<size_t>(at - 1)] != '\n') split.push_back(at);
  }
  return split;
}

TEST(HelpFiles, EveryFilePausesBetweenWholeLines) {
  int files = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(QRUN_TEST_SRCDIR "/../help_qrun")) {
    if (!entry.is_regular_file()) continue;
    files++;
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream content;
    content << f.rdbuf();
    printed_t p = print_at_terminal(content.str());
    EXPECT_EQ(content.str(), p.text) << entry.path();
    EXPECT_EQ(std::vector<long>(), split_lines(p)) << entry.path() << ": a pause cuts a line";
  }
  EXPECT_GT(files, 20);
}

// 22 short lines, then a line across the first piece's end: it is line 23
// whole, and the pause comes after it.
TEST(HelpFiles, ALineAcrossAPieceEndIsNotCutByThePause) {
  std::string content;
  for (int i = 0; i < 22; i++) content += "line\n";  // 110 bytes
  content += std::string(200, 'x') + "\n" + "after\n";
  printed_t p = print_at_terminal(content);
  EXPECT_EQ(content, p.text);
  EXPECT_EQ(std::vector<long>(), split_lines(p));
  EXPECT_EQ(std::vector<long>({static_cast<long>(content.size() - 6)}), p.pauses);
}

}  // namespace
