/*
 * Keeps numbered command texts in a ring and serves the commands that show, recall, edit, save and
 * load them. Texts enter through hist_add, which copies them and drops the oldest entry when the
 * ring is full. hist_list, hist_edit and hist_rerun end in that same call, so a recalled text
 * comes back as the newest entry under a fresh number. Lookups by number walk back from the newest
 * slot and see at most `size` entries. The operations on entries reach their object through the
 * global qrun_history, so swapping that pointer redirects them.
 */
#include "frontend/qrun_history.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "frontend/qrun_file.h"
#include "frontend/qrun_print.h"
#include "frontend/qrun_state.h"
#include "frontend/qrun_tools.h"
#include "public/os/os_mem.h"
#include "public/os/os_sys.h"

static qrun_history_t session_history;
qrun_history_t *qrun_history = &session_history;

namespace {

constexpr size_t TEXT_BUFFER = QRUN_FILE_TEXT_MAX + 1;

int32_t next_slot(int32_t slot) { return (slot + 1) % QRUN_HIST_SLOTS; }
// Adding QRUN_HIST_SLOTS keeps the dividend from going negative: slot 0 gives 250 % 251 = 250,
// where a plain -1 % 251 would stay -1.
int32_t prev_slot(int32_t slot) { return (slot + QRUN_HIST_SLOTS - 1) % QRUN_HIST_SLOTS; }

// The slot at `oldest` is kept free of entries; without that spare slot a full ring would look the
// same as an empty one.
bool is_empty(const qrun_history_t *h) { return h->oldest == h->newest; }

// Holds across the wrap too: oldest 240 and newest 5 give (5 - 240 + 251) % 251 = 16, the slots
// 241 to 250 and 0 to 5.
int32_t entry_count(const qrun_history_t *h) {
  return (h->newest - h->oldest + QRUN_HIST_SLOTS) % QRUN_HIST_SLOTS;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The entry numbered n among the latest `size`, or null.
const qrun_hist_entry_t *find_entry(const qrun_history_t *h, int32_t n) {
  int32_t slot = h->newest;
  // Two limits end the walk: the `size` window and the ring's own end. With size 3 and newest
  // number 10, only 10, 9 and 8 can be found.
  for (int32_t seen = 0; seen < h->size && slot != h->oldest; seen++, slot = prev_slot(slot)) {
    if (h->entries[slot].number == n) return &h->entries[slot];
  }
  return nullptr;
}

// Cuts the text to out_size - 1 bytes and ends it with a zero; with out_size 0 nothing is written.
void copy_out(const char *text, char *out, size_t out_size) {
  if (out_size == 0) return;
  size_t n = strlen(text);
  if (n >= out_size) n = out_size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

// A heap buffer for one text, freed with its scope.
struct text_buf_t {
  char *p = static_cast<char *>(checked_calloc(TEXT_BUFFER));
  text_buf_t() = default;
  // A copy would make two destructors free the same buffer.
  text_buf_t(const text_buf_t &) = delete;
  text_buf_t &operator=(const text_buf_t &) = delete;
  ~text_buf_t() { qrun_free(p); }
};

}  // namespace

qrun_history_t *qrun_history_init(qrun_history_t *history) {
  history->size = QRUN_HIST_SIZE_MAX;
  history->newest = history->oldest = history->counter = 0;
  history->command_lines = 10;
  // Overwrites the text pointers without freeing them, so a history that still holds texts must be
  // cleared first.
  for (qrun_hist_entry_t &e : history->entries) e = qrun_hist_entry_t{};
  return history;
}

void qrun_history_delete(qrun_history_t *history) {
  if (history == nullptr) return;
  qrun_history_t *saved = qrun_history;
  // hist_clear works on the global object, so the one to delete is made current for that call.
  qrun_history = history;
  hist_clear();
  // If the deleted history was the current one, the session's takes its place, so the global
  // pointer does not dangle.
  qrun_history = saved == history ? &session_history : saved;
  if (history != &session_history) delete history;
}

int32_t hist_add(const char *text) {
  if (text == nullptr || text[0] == '\0') return QRUN_ST_NOT_ADDED;
  // isprint is undefined for negative values, which a plain char above 127 may have.
  int c = static_cast<unsigned char>(text[0]);
  if (!isprint(c) && c != '\t' && c != '\n') return QRUN_ST_NOT_ADDED;
  // Copied before the ring changes, so a failed allocation leaves entries and counter as they
  // were.
  char *copy = os_strdup(text);
  if (copy == nullptr) return QRUN_ST_NOT_ADDED;
  qrun_history_t *h = qrun_history;
  int32_t slot = next_slot(h->newest);
  // The ring is full. With oldest 0 and newest 250 the next slot is 0, so oldest moves to 1, the
  // text there is freed, and the new entry takes slot 0; the count stays 250.
  if (slot == h->oldest) {
    h->oldest = next_slot(h->oldest);
    os_free(h->entries[h->oldest].text);
    h->entries[h->oldest].text = nullptr;
  }
  h->newest = slot;
  h->counter++;
  h->entries[slot].number = h->counter;
  os_free(h->entries[slot].text);
  h->entries[slot].text = copy;
  return QRUN_ST_OK;
}

int32_t hist_newest_number() {
  const qrun_history_t *h = qrun_history;
  return is_empty(h) ? 0 : h->entries[h->newest].number;
}

int32_t hist_find(int32_t *n, char *out, size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  const qrun_history_t *h = qrun_history;
  if (is_empty(h)) return QRUN_ST_HIST_EMPTY;
  if (*n == 0) return QRUN_ST_BAD_NUMBER;
  // Numbers in the ring are consecutive, so plain arithmetic resolves a negative one: with newest
  // 12, -3 becomes 10. The result is written back even when the lookup then fails, which is why
  // the callers' messages show the resolved number.
  if (*n < 0) *n += h->entries[h->newest].number + 1;
  const qrun_hist_entry_t *e = find_entry(h, *n);
  if (e == nullptr) return QRUN_ST_BAD_NUMBER;
  copy_out(e->text, out, out_size);
  return QRUN_ST_OK;
}

int32_t hist_show() {
  qrun_page_lines = 0;
  const qrun_history_t *h = qrun_history;
  if (is_empty(h)) return QRUN_ST_HIST_EMPTY;
  int32_t count = entry_count(h);
  int32_t shown = count > h->size ? h->size : count;
  // The first slot to show, so that the listing runs from old to new: newest 5 with 10 shown gives
  // (5 - 10 + 1 + 251) % 251 = 247.
  int32_t slot = (h->newest - shown + 1 + QRUN_HIST_SLOTS) % QRUN_HIST_SLOTS;
  for (int32_t i = 0; i < shown; i++, slot = next_slot(slot)) {
    const qrun_hist_entry_t &e = h->entries[slot];
    // The 16 extra bytes cover the number (ten digits at most), two blanks and the terminator.
    size_t size = strlen(e.text) + 16;
    char *line = static_cast<char *>(checked_calloc(size));
    if (line == nullptr) return QRUN_ST_OK;
    snprintf(line, size, "%7d  %s", e.number, e.text);
    int stopped = echo_command(line, 9);
    qrun_free(line);
    if (stopped) break;
  }
  return QRUN_ST_OK;
}

int32_t hist_list(int32_t n) {
  if (is_empty(qrun_history)) return QRUN_ST_HIST_EMPTY;
  text_buf_t text;
  if (text.p == nullptr) return QRUN_ST_NOT_ADDED;
  int32_t status = hist_find(&n, text.p, TEXT_BUFFER);
  if (status != 0) {
    char line[64];
    snprintf(line, sizeof line, "Specified List number %d not found.\n", n);
    qrun_print(line, 0);
    return status;
  }
  // Listing also adds: with newest 9, listing entry 3 stores its text again as number 10.
  status = hist_add(text.p);
  if (status != 0) return status;
  echo_command(text.p, 0);
  return QRUN_ST_OK;
}

int32_t hist_edit(int32_t n) {
  qrun_file_t file;
  if (qrun_make_temp_name(&file) == nullptr) return QRUN_ST_CREATE_FAILED;
  int32_t status = QRUN_ST_OK;
  text_buf_t text;
  text_buf_t edited;
  if (text.p == nullptr || edited.p == nullptr) {
    status = QRUN_ST_NOT_ADDED;
  } else if (is_empty(qrun_history)) {
    qrun_print("No information to edit. \n", 0);
    status = QRUN_ST_HIST_EMPTY;
  } else if ((status = hist_find(&n, text.p, TEXT_BUFFER)) != 0) {
    char line[64];
    snprintf(line, sizeof line, "Specified edit number %d not found.\n", n);
    qrun_print(line, 0);
  } else if ((status = qrun_file_edit(&file, text.p, edited.p)) == 0) {
    status = hist_add(edited.p);
  }
  // The branches above all meet here, so the temporary file is dealt with whether the edit worked
  // or not.
  qrun_file_close_remove(&file);
  qrun_file_release(&file);
  return status;
}

int32_t hist_save(const char *name) {
  qrun_file_t file;
  int32_t status = qrun_file_init(&file, name, 0);
  if (status != 0) return status;
  const qrun_history_t *h = qrun_history;
  if (is_empty(h)) {
    qrun_print("List is empty.\n", 0);
    return QRUN_ST_HIST_EMPTY;
  }
  const char *text = h->entries[h->newest].text;
  size_t length = strlen(text);
  status = qrun_file_write(&file, text, length);
  // The length test comes first because an empty text has no last character to look at.
  if (status == 0 && (length == 0 || text[length - 1] != '\n')) status = qrun_file_write(&file, "\n", 1);
  // A full disk shows at the flush or the close, not at the write.
  if (status == 0) status = qrun_file_flush(&file);
  // The close comes first in the condition so that it happens after an earlier failure too; that
  // earlier status is then kept.
  if (qrun_file_close(&file) != 0 && status == 0) status = QRUN_ST_WRITE_FAILED;
  qrun_file_release(&file);
  return status;
}

int32_t hist_get(const char *name) {
  qrun_file_t file;
  int32_t status = qrun_file_init(&file, name, 0);
  if (status != 0) return status;
  if (!qrun_is_file(file.name)) return QRUN_ST_NO_FILE;
  text_buf_t text;
  if (text.p == nullptr) return QRUN_ST_READ_FAILED;
  size_t n = 0;
  status = qrun_file_read(&file, QRUN_FILE_TEXT_MAX, 1, text.p, &n);
  if (status == QRUN_ST_EMPTY_FILE) {
    fprintf(qrun_errfp, "Nothing in the file %s \n", file.name);
  } else if (status == QRUN_ST_OK) {
    status = hist_rerun(text.p);
  } else if (status == QRUN_ST_TOO_LONG) {
    // A text that is too long is still used up to its first semicolon: "select 1; select 2; ..."
    // adds just "select 1;".
    char *semi = strchr(text.p, ';');
    if (semi == nullptr) {
      fputs("Command too long\n", qrun_errfp);
    } else {
      semi[1] = '\0';
      status = hist_rerun(text.p);
    }
  }
  qrun_file_release(&file);
  return status;
}

// A RUN reference ("run", or "r" and a blank) names the entry to add.
static int32_t rerun_reference(const char *t, const char **found) {
  const char *p = t + (strncmp(t, "run", 3) == 0 ? 3 : 1);
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  int64_t number = 0;
  bool digits = false;
  for (; *p != '\0' && !is_blank(*p) && *p != ';'; p++) {
    if (*p < '0' || *p > '9') return QRUN_ST_BAD_NUMBER;
    digits = true;
    // Accumulating stops at nine digits, so the value fits an int32_t; later characters are still
    // checked to be digits.
    if (number < 100000000) number = number * 10 + (*p - '0');
  }
  // A reference without a number means the newest entry: "run;" becomes -1.
  if (!digits) number = 1, negative = true;
  if (negative) number = -number;
  const qrun_history_t *h = qrun_history;
  if (is_empty(h)) return QRUN_ST_HIST_EMPTY;
  if (number == 0) return QRUN_ST_BAD_NUMBER;
  if (number < 0) number += h->entries[h->newest].number + 1;
  const qrun_hist_entry_t *e = find_entry(h, static_cast<int32_t>(number));
  if (e == nullptr) return QRUN_ST_BAD_NUMBER;
  *found = e->text;
  return QRUN_ST_OK;
}

// Executes nothing itself: it adds the text, or the entry that a RUN reference names, to the
// history and echoes it.
int32_t hist_rerun(const char *text) {
  const char *to_add = text;
  const char *t = text;
  while (is_blank(*t)) t++;
  if (strncmp(t, "--", 2) == 0) {
    const char *nl = strchr(t, '\n');
    // A lone comment with no line after it leaves nothing to add, which counts as success.
    if (nl == nullptr) return QRUN_ST_OK;
    to_add = nl + 1;
    t = to_add;
    while (is_blank(*t)) t++;
  }
  char *copy = nullptr;
  // The short form needs a blank after the letter, so "rollback" is not taken for a reference.
  if (strncmp(t, "run", 3) == 0 || (t[0] == 'r' && is_blank(t[1]))) {
    const char *found = nullptr;
    int32_t status = rerun_reference(t, &found);
    if (status != 0) return status;
    // The entry may be dropped from the ring by the add that copies it.
    copy = os_strdup(found);
    if (copy == nullptr) return QRUN_ST_NOT_ADDED;
    to_add = copy;
  }
  int32_t status = hist_add(to_add);
  os_free(copy);
  if (status != 0) return status;
  const qrun_history_t *h = qrun_history;
  const char *newest = h->entries[h->newest].text;
  size_t length = strlen(newest);
  char *line = static_cast<char *>(checked_calloc(length + 2));
  // The entry is already stored, so a missing echo buffer does not make the result an error.
  if (line == nullptr) return QRUN_ST_OK;
  memcpy(line, newest, length);
  line[length] = '\n';
  echo_command(line, 0);
  qrun_free(line);
  return QRUN_ST_OK;
}

// Changes only how far back listing and lookup reach. No entry is dropped, so raising the size
// again brings older ones back within reach.
int32_t hist_set_size(int32_t n) {
  if (n > QRUN_HIST_SIZE_MAX) return QRUN_ST_HIST_TOO_BIG;
  if (n <= 0) return QRUN_ST_HIST_TOO_SMALL;
  qrun_history->size = n;
  return QRUN_ST_OK;
}

int32_t hist_set_lines(int32_t n) {
  if (n <= 0) return QRUN_ST_BAD_LINES;
  qrun_history->command_lines = n;
  return QRUN_ST_OK;
}

void hist_clear() {
  qrun_history_t *h = qrun_history;
  while (h->oldest != h->newest) {
    // Moves on before freeing, because the first entry lies one slot after `oldest`.
    h->oldest = next_slot(h->oldest);
    os_free(h->entries[h->oldest].text);
    h->entries[h->oldest].text = nullptr;
  }
  // The slot just before the oldest never holds a text, except after a
  // history was built by hand; free it too.
  os_free(h->entries[h->oldest].text);
  h->entries[h->oldest].text = nullptr;
  h->newest = h->oldest = h->counter = 0;
}

size_t hist_trim_copy(const char *text, char *out, size_t out_size) {
  while (is_blank(*text)) text++;
  copy_out(text, out, out_size);
  return out_size == 0 ? 0 : strlen(out);
}

// Blanks are skipped again after each comment line, so "-- a\n  -- b\nselect 1" gives "select 1".
// A comment without a newline leaves an empty text.
size_t hist_skip_comments_copy(const char *text, char *out, size_t out_size) {
  for (;;) {
    while (is_blank(*text) || *text == '\r') text++;
    if (strncmp(text, "--", 2) != 0) break;
    const char *nl = strchr(text, '\n');
    text = nl == nullptr ? text + strlen(text) : nl + 1;
  }
  copy_out(text, out, out_size);
  return out_size == 0 ? 0 : strlen(out);
}
