// Named descriptors, GET and SET DESCRIPTOR, and the area and statement owners.
#include "esql/sql_descr.h"

#include <cstring>

#include "esql/sql_ca.h"
#include "esql/sql_errtab.h"
#include "esql/sqlda.h"
#include "public/generic/hm_heap.h"
#include "public/generic/sql_types.h"
#include "public/generic/tpe_log.h"
#include "public/os/os_mem.h"
#include "public/os/tpe_errcode.h"

namespace {
// Returned for an item code that item_ref does not know.
constexpr int32_t kErrBadItem = -20069;
// Returned when GET DESCRIPTOR asks for a value, item 14, without its indicator, item 15.
constexpr int32_t kErrNoIndicator = -20114;
// Counts the terminator: a copy bounded by 65 keeps at most 64 characters.
constexpr int16_t kNameLen = 65;

// A null heap means the process allocator. give_block makes the same choice, so a block must go
// back with the heap value it was taken with.
void *take_block(hm_hdl_t *heap, size_t size) {
  return heap != nullptr ? hmh_alloc(heap, size) : os_calloc(size);
}

void give_block(hm_hdl_t *heap, void *block) {
  if (block == nullptr) return;
  if (heap != nullptr) {
    hmh_itm_free(heap, block);
  } else {
    os_free(block);
  }
}

// strncpy stops one byte short of each field, so a name that long depends on the last byte already
// being zero. Callers clear the area at the start of the statement.
void set_function(sql_ca_t *ca, const char *name) {
  strncpy(ca->command_function, name, sizeof ca->command_function - 1);
  strncpy(ca->dynamic_function, name, sizeof ca->dynamic_function - 1);
}

// Reports a failure once: code, main-table texts, message length, statement.
int32_t fail(sql_ca_t *ca, int32_t code, const char *stmt) {
  // Without an area the caller still learns the code from the return value.
  if (ca == nullptr) return code;
  ca->sqlcode = code;
  // Emptied first, so a code for which no text is written ends up with an empty message and length
  // 0.
  ca->msg[0] = 0;
  tpe_error_message(code, SQLCA_MSG_SIZE - 1, ca->returned_sqlstate, ca->class_origin, ca->msg);
  ca->msg_len = static_cast<int16_t>(strnlen(ca->msg, sizeof ca->msg));
  set_function(ca, stmt);
  return code;
}

// Terminated copy of at most size - 1 characters of `text`.
void copy_bounded(char *out, const char *text, size_t size) {
  // Has to be caught here, since size - 1 would wrap to the largest size_t.
  if (size == 0) return;
  // A size of 5 turns "abcdefg" into "abcd" plus the terminator.
  const size_t n = strnlen(text, size - 1);
  memmove(out, text, n);
  out[n] = 0;
}

}  // namespace

// The area and the arrays laid out in it share one heap block, so a single hmh_itm_free returns
// them together. The column buffers are separate.
sqlda_t *sqlda_alloc_heap(int16_t n, int16_t name_len, hm_hdl_t *heap) {
  if (n <= 0 || name_len < 0 || heap == nullptr) return nullptr;
  void *block = hmh_alloc(heap, static_cast<size_t>(sqlda_size(n, name_len)));
  if (block == nullptr) return nullptr;
  sqlda_layout(block, n, name_len);
  return static_cast<sqlda_t *>(block);
}

// --- sql_da_t -----------------------------------------------------------------------

void *sql_da_t::operator new(size_t size) noexcept { return os_calloc(size); }
// Because these operators are noexcept, a null result makes the new expression yield null without
// running a constructor. The null test in tpe_allocate_descriptor depends on that.
void *sql_da_t::operator new[](size_t size) noexcept { return os_calloc(size); }
void *sql_da_t::operator new(size_t size, hm_hdl_t *from) noexcept { return hmh_alloc(from, size, 0); }
void sql_da_t::operator delete(void *block) noexcept { os_free(block); }
void sql_da_t::operator delete[](void *block) noexcept { os_free(block); }
// A plain delete expression picks the one-argument form and ends in os_free. An object placed on a
// heap must therefore be given back by calling this form explicitly with the same heap.
void sql_da_t::operator delete(void *block, hm_hdl_t *from) noexcept {
  if (block != nullptr) hmh_itm_free(from, block);
}

// A bad count is refused before the old area is released, so that failure leaves the object as it
// was.
int32_t sql_da_t::make(int16_t n, hm_hdl_t *from, int32_t owner_kind) {
  if (n < 1) return TPE_ERR_BAD_SQLDA;
  // A second make must not lose the area made before.
  release();
  // Set only after release, which needs the old heap to return the old blocks.
  heap = from;
  area = heap != nullptr ? sqlda_alloc_heap(n, kNameLen, heap) : sqlda_alloc(n, kNameLen);
  if (area == nullptr) {
    tpe_log(0, "No memory for allocating SQLDA\n");
    tpe_panic(-1, "sql_da_t", "No memory", 0);
    return TPE_ERR_NO_MEMORY;
  }
  kind = owner_kind;
  available = 1;
  return 0;
}

// Hands the area out once for each make. The pointer stays in the object, so release still frees
// the area and the caller must not.
sqlda_t *sql_da_t::take() {
  if (available == 0) {
    tpe_log(0, "Already used\n");
    tpe_panic(-1, "sql_da_t", "Already used", 0);
    return nullptr;
  }
  available = 0;
  return area;
}

void sql_da_t::release() {
  if (area == nullptr) return;
  // Other kinds leave the column buffers to whoever supplied them. Owned buffers must come from
  // the same heap as the area, or from os_calloc when there is none.
  if (kind == SQL_DA_OWNS_BUFFERS) {
    // Runs to capacity rather than columns, because SET DESCRIPTOR can lower the column count
    // while buffers still hang on the later columns.
    for (int32_t i = 0; i < area->capacity; ++i) {
      give_block(heap, area->data[i]);
      give_block(heap, area->indicator[i]);
      area->data[i] = nullptr;
      area->indicator[i] = nullptr;
    }
  }
  give_block(heap, area);
  area = nullptr;
  available = 0;
}

// --- heap_stmt_t ---------------------------------------------------------------------

void *heap_stmt_t::alloc(int32_t bytes) {
  if (bytes <= 0) return nullptr;
  free();
  block = take_block(heap, static_cast<size_t>(bytes));
  if (block == nullptr) {
    tpe_log(0, "No memory for allocating stmt\n");
    tpe_panic(-1, "heap_stmt_t", "No memory", 0);
    size = 0;
    return nullptr;
  }
  size = bytes;
  return block;
}

void heap_stmt_t::clear() {
  if (block != nullptr) memset(block, 0, static_cast<size_t>(size));
}

void heap_stmt_t::free() {
  give_block(heap, block);
  block = nullptr;
  size = 0;
}

// --- named descriptors ---------------------------------------------------------------

namespace {

// The list is a ring whose head carries no descriptor, so the walk starts after the head and ends
// on reaching it again. Names are compared with case.
tpe_descr_t *find_descr(dls_node_t *head, const char *name) {
  if (head == nullptr || name == nullptr) return nullptr;
  for (dls_node_t *node = head->next; node != nullptr && node != head; node = node->next) {
    tpe_descr_t *d = static_cast<tpe_descr_t *>(node->data);
    if (strcmp(d->name, name) == 0) return d;
  }
  return nullptr;
}

// The list node is a member of the descriptor, so the descriptor must be off the list before it is
// freed.
void free_descr(tpe_descr_t *d) {
  delete d->da;
  delete d;
}

// A name that does not fit with its terminator is refused rather than cut, so two long names
// cannot end up equal.
bool name_ok(const char *name) {
  return name != nullptr && name[0] != 0 && strnlen(name, TPE_DESCR_NAME_SIZE) < TPE_DESCR_NAME_SIZE;
}

}  // namespace

int32_t tpe_allocate_descriptor(dls_node_t **list, const char *name, int16_t n, hm_hdl_t *heap,
                                sql_ca_t *ca) {
  static const char *const kStmt = "ALLOCATE  DESCRIPTOR";
  tpe_clear_sqlca(ca);
  if (list == nullptr) return fail(ca, TPE_ERR_BAD_ARGS, kStmt);
  // An unusable name, a count below 1 and a name already on the list are all reported with the
  // same code.
  if (!name_ok(name) || n < 1 || find_descr(*list, name) != nullptr)
    return fail(ca, TPE_ERR_BAD_SQLDA, kStmt);
  // The first ALLOCATE creates the list head. It stays when a later step fails or when the last
  // descriptor is deallocated, and goes only in tpe_free_descriptors.
  if (*list == nullptr) {
    dls_node_t *head = new dls_node_t;
    if (head == nullptr) return fail(ca, TPE_ERR_NO_MEMORY, kStmt);
    dls_init(head);
    *list = head;
  }
  tpe_descr_t *d = new tpe_descr_t;
  sql_da_t *da = new sql_da_t;
  if (d == nullptr || da == nullptr) {
    // Either pointer may be the null one; deleting null has no effect.
    delete d;
    delete da;
    return fail(ca, TPE_ERR_NO_MEMORY, kStmt);
  }
  const int32_t rc = da->make(n, heap, SQL_DA_OWNS_BUFFERS);
  if (rc != 0) {
    delete d;
    delete da;
    return fail(ca, rc, kStmt);
  }
  copy_bounded(d->name, name, sizeof d->name);
  d->da = da;
  d->heap = heap;
  // The node leads back to its descriptor through this pointer, which find_descr and
  // tpe_free_descriptors both follow.
  d->link.data = d;
  dls_append(*list, &d->link);
  return 0;
}

int32_t tpe_deallocate_descriptor(dls_node_t **list, const char *name, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  tpe_descr_t *d = list != nullptr ? find_descr(*list, name) : nullptr;
  if (d == nullptr) return fail(ca, TPE_ERR_BAD_SQLDA, "DEALLOCATE  DESCRIPTOR");
  // Must precede the free, since the link is part of the descriptor's own memory.
  dls_unlink(&d->link);
  free_descr(d);
  return 0;
}

tpe_descr_t *tpe_get_descriptor_pointer(dls_node_t **list, const char *name, sql_ca_t *ca) {
  tpe_clear_sqlca(ca);
  tpe_descr_t *d = list != nullptr ? find_descr(*list, name) : nullptr;
  if (d == nullptr) fail(ca, TPE_ERR_BAD_SQLDA, "GET SQLDA POINTER ");
  return d;
}

// Null can mean two things: with an unknown name the error is already in `ca`, while a descriptor
// without an owner object gives null and no error.
sqlda_t *tpe_get_sqlda_pointer(dls_node_t **list, const char *name, sql_ca_t *ca) {
  tpe_descr_t *d = tpe_get_descriptor_pointer(list, name, ca);
  return d != nullptr && d->da != nullptr ? d->da->get() : nullptr;
}

void tpe_free_descriptors(dls_node_t **list) {
  if (list == nullptr || *list == nullptr) return;
  while (void *data = dls_unlink_last(*list)) free_descr(static_cast<tpe_descr_t *>(data));
  // The head goes last, once no descriptor is linked to it. Setting the caller's pointer to null
  // lets a later ALLOCATE start a new list.
  delete *list;
  *list = nullptr;
}

// --- GET and SET DESCRIPTOR ---------------------------------------------------------------

const int32_t tpe_descr_type_map[TPE_DESCR_TYPE_MAP_SIZE] = {-1, 1,  2,  5,  4,  6,  7,  8, 9, -2, 9, 9,
                                                             -3, -4, 14, 12, 15, -5, 16, 0, 0, 0,  0, 0};

namespace {

// The kind fixes how an item is stored and how wide the caller's variable is. Type, length, K_I32
// and flag items pass 4 bytes on GET, K_I16 and indicator items 2, and names and texts a
// terminated string.
enum item_kind_t { K_TYPE, K_LENGTH, K_I32, K_I16, K_TEXT, K_NAME, K_FLAG, K_VALUE, K_INDICATOR };

// Only the pointer that suits the kind is set. Null there means that the area has no storage for
// the item, which get_item and set_item must test before use.
struct item_ref_t {
  item_kind_t kind = K_I32;
  int32_t *i32 = nullptr;  // the column's element
  int16_t *i16 = nullptr;
  char *text = nullptr;
  size_t text_size = 0;
  int16_t bit = 0;
};

template <typename T>
T *element(T *array, int32_t col) {
  // Keeps a missing array null for every column; adding the column number would give a pointer
  // that passes the null tests.
  return array != nullptr ? array + col : nullptr;
}

char *text_of(char **array, int32_t col) { return array != nullptr ? array[col] : nullptr; }

// The storage of one item of column `col`; false for an unknown code.
bool item_ref(const sqlda_t *a, int32_t code, int32_t col, item_ref_t *r) {
  switch (code) {
    case 1:
      // No pointer is set, because the type array is unsigned and fits neither member. The callers
      // index a->type themselves.
      r->kind = K_TYPE;
      return true;
    case 2:
    case 3:
      // Items 2 and 3 read the same element, so GET returns the same number for both.
      r->kind = K_LENGTH;
      r->i32 = element(a->length, col);
      return true;
    case 4:
      r->i32 = element(a->attr4, col);
      return true;
    case 5:
      r->i32 = element(a->attr5, col);
      return true;
    case 6:
      r->kind = K_I16;
      r->i16 = element(a->attr6, col);
      return true;
    case 7:
      r->kind = K_I16;
      r->i16 = element(a->attr7, col);
      return true;
    case 8:
      r->kind = K_I16;
      r->i16 = element(a->attr8, col);
      return true;
    case 9:
      r->kind = K_I16;
      r->i16 = element(a->attr9, col);
      return true;
    case 19:
      r->kind = K_I16;
      r->i16 = element(a->attr19, col);
      return true;
    case 21:
      r->kind = K_I16;
      r->i16 = element(a->attr21, col);
      return true;
    case 22:
      r->kind = K_I16;
      r->i16 = element(a->attr22, col);
      return true;
    case 25:
      r->kind = K_I16;
      r->i16 = element(a->attr25, col);
      return true;
    case 10:
      r->kind = K_NAME;
      // Names are the one text whose width is set per area. A zero width leaves the pointer null,
      // whatever the names array holds.
      r->text = a->name_len > 0 ? text_of(a->names, col) : nullptr;
      r->text_size = a->name_len > 0 ? static_cast<size_t>(a->name_len) : 0;
      return true;
    case 12:
      r->kind = K_TEXT;
      r->text = text_of(a->text1, col);
      // The text cases leave by break to reach the shared text_size assignment after the switch; a
      // return here would leave the size at zero.
      break;
    case 13:
      r->kind = K_TEXT;
      r->text = text_of(a->text2, col);
      break;
    case 16:
      r->kind = K_TEXT;
      r->text = text_of(a->text3, col);
      break;
    case 17:
      r->kind = K_TEXT;
      r->text = text_of(a->text4, col);
      break;
    case 23:
      r->kind = K_TEXT;
      r->text = text_of(a->text5, col);
      break;
    case 24:
      // Four items share one flags element per column, each with its own bit. A value of 5 means
      // items 24 and 11 are on, and items 20 and 18 are off.
      r->kind = K_FLAG;
      r->bit = 1;
      r->i16 = element(a->flags, col);
      return true;
    case 20:
      r->kind = K_FLAG;
      r->bit = 2;
      r->i16 = element(a->flags, col);
      return true;
    case 11:
      r->kind = K_FLAG;
      r->bit = 4;
      r->i16 = element(a->flags, col);
      return true;
    case 18:
      r->kind = K_FLAG;
      r->bit = 8;
      r->i16 = element(a->flags, col);
      return true;
    case 14:
      r->kind = K_VALUE;
      return true;
    case 15:
      r->kind = K_INDICATOR;
      return true;
    default:
      return false;
  }
  r->text_size = SQLDA_TEXT_SIZE;
  return true;
}

// Capacity in bytes of one row's value of a column, for bounding copies.
int32_t value_capacity(int32_t type, int32_t length) {
  // For the two binary types the length alone is not taken as the byte count, so sql_type_size
  // works it out.
  if (type == SQL_BINARY || type == SQL_VARBINARY) return sql_type_size(type, length);
  return length;
}

// Copied bytewise because the caller's variable comes as a plain pointer with no promise of
// alignment.
void write_i32(void *out, int32_t v) { memcpy(out, &v, sizeof v); }
void write_i16(void *out, int16_t v) { memcpy(out, &v, sizeof v); }

bool items_ok(const tpe_descr_items_t *items, int32_t count) {
  // A count of zero passes even with null items, so the callers check for at least one item before
  // they use the first.
  if (count < 0 || count > TPE_DESCR_MAX_ITEMS || (count > 0 && items == nullptr)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (items->value[i] == nullptr) return false;
  }
  return true;
}

// `col` counts from 0 and must already be in range. `out` must be large enough for the item, as
// its size is not known here.
int32_t get_item(const sqlda_t *a, int32_t col, int32_t code, void *out) {
  item_ref_t r;
  if (!item_ref(a, code, col, &r)) return kErrBadItem;
  switch (r.kind) {
    case K_TYPE: {
      if (a->type == nullptr) return TPE_ERR_BAD_SQLDA;
      const uint16_t t = a->type[col];
      // The stored type is translated for the caller: 3 is reported as 5, and a type beyond the
      // table as 0.
      write_i32(out, t < TPE_DESCR_TYPE_MAP_SIZE ? tpe_descr_type_map[t] : 0);
      return 0;
    }
    case K_LENGTH:
    case K_I32:
      if (r.i32 == nullptr) return TPE_ERR_BAD_SQLDA;
      write_i32(out, *r.i32);
      return 0;
    case K_I16:
      if (r.i16 == nullptr) return TPE_ERR_BAD_SQLDA;
      write_i16(out, *r.i16);
      return 0;
    case K_FLAG:
      if (r.i16 == nullptr) return TPE_ERR_BAD_SQLDA;
      write_i32(out, (*r.i16 & r.bit) != 0 ? 1 : 0);
      return 0;
    case K_NAME:
      // A column without a name is a normal case and reads as an empty string, whereas missing
      // text storage below is an error.
      if (r.text == nullptr) {
        static_cast<char *>(out)[0] = 0;
        return 0;
      }
      copy_bounded(static_cast<char *>(out), r.text, r.text_size);
      return 0;
    case K_TEXT:
      if (r.text == nullptr) return TPE_ERR_BAD_SQLDA;
      copy_bounded(static_cast<char *>(out), r.text, r.text_size);
      return 0;
    case K_VALUE: {
      if (a->data == nullptr || a->data[col] == nullptr || a->type == nullptr || a->length == nullptr)
        return TPE_ERR_BAD_SQLDA;
      // Starts at the column's first row; later rows of an array fetch are not reachable through
      // GET.
      tpe_value_copy(out, a->data[col], a->type[col], value_capacity(a->type[col], a->length[col]));
      return 0;
    }
    case K_INDICATOR: {
      const int16_t *ind = a->indicator != nullptr ? a->indicator[col] : nullptr;
      // A column without an indicator reads as 0 instead of failing.
      write_i16(out, ind != nullptr ? ind[0] : 0);
      return 0;
    }
  }
  return kErrBadItem;
}

// Numbers given as text are decimal integers.
int32_t read_i32(const void *value, bool is_text) {
  if (is_text) return os_atoi(static_cast<const char *>(value));
  int32_t v;
  memcpy(&v, value, sizeof v);
  return v;
}

int16_t read_i16(const void *value, bool is_text) {
  // The number is narrowed after conversion, so "40000" becomes -25536.
  if (is_text) return static_cast<int16_t>(os_atoi(static_cast<const char *>(value)));
  int16_t v;
  memcpy(&v, value, sizeof v);
  return v;
}

// The first row's value of the column from text, for the types that have a
// text form here; false for the others.
bool set_value_from_text(void *dest, const char *text, int32_t type, int32_t length) {
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LVARCHAR:
    case SQL_LVARBINARY:
    case SQL_CATCHAR:
    case SQL_NLVARCHAR:
      // The length includes the terminator: 5 stores "abcd" from "abcdefg". A length of zero or
      // less stores nothing, yet the type still counts as handled.
      if (length > 0) copy_bounded(static_cast<char *>(dest), text, static_cast<size_t>(length));
      return true;
    case SQL_SMALLINT:
      write_i16(dest, static_cast<int16_t>(os_atoi(text)));
      return true;
    case SQL_INTEGER:
      write_i32(dest, os_atoi(text));
      return true;
    case SQL_TINYINT:
      *static_cast<int8_t *>(dest) = static_cast<int8_t>(os_atoi(text));
      return true;
    case SQL_REAL: {
      const float f = static_cast<float>(os_atof(text));
      memcpy(dest, &f, sizeof f);
      return true;
    }
    case SQL_DOUBLE: {
      const double d = os_atof(text);
      memcpy(dest, &d, sizeof d);
      return true;
    }
    // Tells set_item to copy the value as it stands, as it does for values not given as text.
    default:
      return false;
  }
}

int32_t set_item(sqlda_t *a, int32_t col, int32_t code, const void *value, bool is_text) {
  item_ref_t r;
  if (!item_ref(a, code, col, &r)) return kErrBadItem;
  switch (r.kind) {
    case K_TYPE: {
      if (a->type == nullptr) return TPE_ERR_BAD_SQLDA;
      const int32_t t = read_i32(value, is_text);
      // The range test comes before the cast to 16 bits, which would otherwise turn a negative
      // number into a large type. The number is stored as given, without the table that get_item
      // applies.
      if (t < 0 || t > SQL_TYPE_MAX) return TPE_ERR_BAD_SQLDA;
      a->type[col] = static_cast<uint16_t>(t);
      return 0;
    }
    case K_LENGTH: {
      // Item 3 given as text sets the buffer length.
      int32_t *target = code == 3 && is_text ? element(a->buflen, col) : r.i32;
      if (target == nullptr) return TPE_ERR_BAD_SQLDA;
      *target = read_i32(value, is_text);
      return 0;
    }
    case K_I32:
      if (r.i32 == nullptr) return TPE_ERR_BAD_SQLDA;
      *r.i32 = read_i32(value, is_text);
      return 0;
    case K_I16:
      if (r.i16 == nullptr) return TPE_ERR_BAD_SQLDA;
      *r.i16 = read_i16(value, is_text);
      return 0;
    case K_FLAG:
      // The bit is set whatever the value.
      if (r.i16 == nullptr) return TPE_ERR_BAD_SQLDA;
      *r.i16 = static_cast<int16_t>(*r.i16 | r.bit);
      return 0;
    case K_NAME:
    case K_TEXT:
      // Unlike GET, a missing name is an error here, since there is nowhere to store the text.
      if (r.text == nullptr) return TPE_ERR_BAD_SQLDA;
      copy_bounded(r.text, static_cast<const char *>(value), r.text_size);
      return 0;
    case K_VALUE: {
      if (a->data == nullptr || a->data[col] == nullptr || a->type == nullptr || a->length == nullptr)
        return TPE_ERR_BAD_SQLDA;
      // The type and length in force at this moment decide how the value is converted and how much
      // is copied.
      const int32_t type = a->type[col];
      const int32_t length = a->length[col];
      if (is_text && set_value_from_text(a->data[col], static_cast<const char *>(value), type, length))
        return 0;
      tpe_value_copy(a->data[col], value, type, value_capacity(type, length));
      return 0;
    }
    case K_INDICATOR: {
      int16_t *ind = a->indicator != nullptr ? a->indicator[col] : nullptr;
      // Reading can assume 0 for a missing indicator, but writing needs real storage.
      if (ind == nullptr) return TPE_ERR_BAD_SQLDA;
      ind[0] = read_i16(value, is_text);
      return 0;
    }
  }
  return kErrBadItem;
}

}  // namespace

int32_t tpe_get_descriptor(void *, sqlda_t *area, int32_t index, const tpe_descr_items_t *items,
                           int32_t count, sql_ca_t *ca) {
  static const char *const kStmt = "GET DESCRIPTOR";
  tpe_clear_sqlca(ca);
  if (area == nullptr) return fail(ca, TPE_ERR_BAD_SQLDA, kStmt);
  // GET is limited to the columns in use and SET to the capacity. With capacity 10 and 3 columns,
  // index 4 fails here but can be set, so a column may be filled before the count is raised.
  if (index < 0 || index > area->columns) return fail(ca, TPE_ERR_BUFLEN_TOO_HIGH, kStmt);
  if (!items_ok(items, count)) return fail(ca, TPE_ERR_BAD_ARGS, kStmt);
  // Index 0 addresses the descriptor itself: the column count goes to the first variable and the
  // item codes are not looked at.
  if (index == 0) {
    if (count < 1) return fail(ca, TPE_ERR_BAD_ARGS, kStmt);
    write_i32(items->value[0], area->columns);
    return 0;
  }
  bool value_asked = false, indicator_asked = false;
  for (int32_t i = 0; i < count; ++i) {
    // Callers count columns from 1 and the arrays from 0. Variables filled before a failing item
    // keep their new values.
    const int32_t rc = get_item(area, index - 1, items->code[i], items->value[i]);
    if (rc != 0) return fail(ca, rc, kStmt);
    value_asked |= items->code[i] == 14;
    indicator_asked |= items->code[i] == 15;
  }
  // Tested after the loop because the two items may come in either order. The variables have been
  // written by the time this error is returned.
  if (value_asked && !indicator_asked) return fail(ca, kErrNoIndicator, kStmt);
  return 0;
}

int32_t tpe_set_descriptor(void *, sqlda_t *area, int32_t index, const tpe_descr_items_t *items,
                           int32_t count, sql_ca_t *ca) {
  static const char *const kStmt = "SET DESCRIPTOR";
  tpe_clear_sqlca(ca);
  if (area == nullptr) return fail(ca, TPE_ERR_BAD_SQLDA, kStmt);
  if (index < 0 || index > area->capacity) return fail(ca, TPE_ERR_BUFLEN_TOO_HIGH, kStmt);
  if (!items_ok(items, count)) return fail(ca, TPE_ERR_BAD_ARGS, kStmt);
  if (index == 0) {
    if (count < 1) return fail(ca, TPE_ERR_BAD_ARGS, kStmt);
    const int32_t n = read_i32(items->value[0], items->is_text[0] != 0);
    // A count outside 0 to capacity leaves the old one in place and still returns 0: with capacity
    // 10, a request for 12 changes nothing.
    if (n >= 0 && n <= area->capacity) area->columns = static_cast<int16_t>(n);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Items take effect in the order given, so type and length must come before item 14 if the
    // value is to follow them. A failure does not undo the items already set.
    const int32_t rc = set_item(area, index - 1, items->code[i], items->value[i], items->is_text[i] != 0);
    if (rc != 0) return fail(ca, rc, kStmt);
  }
  return 0;
}
