// The numbered command history: every SQL statement and procedure text the
// session runs, and every text LIST, EDIT and GET bring back. HISTORY lists
// it, LIST n shows an entry and adds it again, EDIT n passes one through the
// editor, SAVE writes the newest to a file, GET adds a file's text (or the
// entry a RUN reference in it names).
//
// Contract: every operation works on the object qrun_history designates (an
// @ script swaps in a private one while it runs); entry texts are owned by
// the history. Operations return the status codes of qrun_file.h.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t QRUN_HIST_SLOTS = 251;  // ring slots; at most 250 entries are kept
constexpr int32_t QRUN_HIST_SIZE_MAX = 250;

struct qrun_hist_entry_t {
  int32_t number = 0;    // the counter's value when the text was added
  char *text = nullptr;  // owned
};

struct qrun_history_t {
  int32_t size = QRUN_HIST_SIZE_MAX;  // latest entries HISTORY shows and numbers reach, 1..250
  int32_t newest = 0;                 // ring slot of the newest entry
  int32_t oldest = 0;                 // slot just before the oldest; empty when == newest
  int32_t counter = 0;                // number given to the last entry added
  int32_t command_lines = 10;         // COMMAND LINES: lines an echo shows, at least 1
  qrun_hist_entry_t entries[QRUN_HIST_SLOTS];
};

// The session's history (a process-wide object that needs no creating).
extern qrun_history_t *qrun_history;

// Start-up values (size 250, COMMAND LINES 10, empty); returns the object.
qrun_history_t *qrun_history_init(qrun_history_t *history);
// Clears the history and frees the object (made with operator new).
void qrun_history_delete(qrun_history_t *history);

int32_t hist_add(const char *text);
// Copies the text of entry *n into out (out_size bytes, cut to fit); a
// negative *n counts back from the newest (-1) and is written back absolute.
int32_t hist_find(int32_t *n, char *out, size_t out_size);

// Kept for callers outside the tool; no road of qrun calls this.
// The newest entry's number (0 when empty).
int32_t hist_newest_number();

int32_t hist_show();                  // HISTORY
int32_t hist_list(int32_t n);         // LIST n
int32_t hist_edit(int32_t n);         // EDIT n
int32_t hist_save(const char *name);  // SAVE
int32_t hist_get(const char *name);   // GET
int32_t hist_rerun(const char *text);
int32_t hist_set_size(int32_t n);   // SET HISTORY: 1 above 250, 2 below 1
int32_t hist_set_lines(int32_t n);  // SET COMMAND LINES: 27 below 1
void hist_clear();                  // CLEAR HISTORY; numbers restart at 1

// Kept for callers outside the tool; no road of qrun calls these.
// Copies text without its leading blanks, tabs and newlines into out
// (out_size bytes); returns the length copied.
size_t hist_trim_copy(const char *text, char *out, size_t out_size);
// Copies text without leading white space and without leading "--" comment
// lines; returns the length copied.
size_t hist_skip_comments_copy(const char *text, char *out, size_t out_size);
