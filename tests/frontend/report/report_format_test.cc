/*
 * Checks the text and widths the report formatter gives to a single described value, with and
 * without a column format. Table cases become a one-column descriptor over the value's bytes, and
 * the formatter's text is compared character by character, blanks included. Formats are not passed
 * along with the value: they are registered under a column name in a shared settings table and
 * found again by that name. So a test registers the format, describes a column of that name, and
 * clears the table where a later case must start without it.
 */
#include "frontend/report/report_format.h"

#include <cstring>
#include <string>

#include "esql/sqlda.h"
#include "public/generic/tpconv.h"
#include "public/os/os_mem.h"
#include "tests/frontend/report/report_fixture.h"

namespace {

// One column of one row, with its value in storage layout.
struct one_column_t {
  // Owned by this object and freed in its destructor. The 65 is the same size the name is printed
  // with below, which leaves 64 characters and a terminator.
  sqlda_t *area = sqlda_alloc(1, 65);
  // Aligned to 8 because the bytes are read back as integers, floats and doubles. The zero fill
  // matters as well: a text shorter than its slot finds a zero byte behind it.
  alignas(8) char value[256] = {};
  int16_t ind = 0;
  // The descriptor keeps pointers to value and ind, so the object has to stay where it was built
  // for as long as area is used. attr5 carries the precision and attr6 the scale.
  one_column_t(const char *name, uint16_t type, int32_t length, int32_t precision, int16_t scale,
               const fake_cell_t &cell) {
    area->columns = area->used = 1;
    area->type[0] = type;
    area->length[0] = length;
    area->attr5[0] = precision;
    area->attr6[0] = scale;
    snprintf(area->names[0], 65, "%s", name);
    // The copy takes the cell's own byte count, not the declared length, so a cell may be longer
    // than its slot; it has to fit the 256 bytes of value.
    memcpy(value, cell.bytes.data(), cell.bytes.size());
    area->data[0] = value;
    ind = cell.null ? -1 : 0;
    area->indicator[0] = &ind;
  }
  ~one_column_t() { sqlda_free(area); }
  // Writes the text of column 0 and cross-checks the separate length function against it, so the
  // table cases that call this test both. With use_col_width a mask's text is widened to the
  // column: 42 under "999" is 5 characters without it and 12 with it.
  std::string text(bool use_col_width = false) {
    static char out[REPORT_VALUE_TEXT_SIZE];
    EXPECT_EQ(report_value_text(area, out, use_col_width, 0), 0);
    // Copied before the length call, which gets the same writable buffer; the comparison further
    // down then shows that measuring left the text unchanged.
    std::string text = out;
    // The row writer takes the length from here instead of counting.
    size_t n = report_value_text_len(area, out, use_col_width, 0);
    EXPECT_EQ(n, strlen(out)) << out;
    EXPECT_EQ(text, out);
    return out;
  }
};

using format_test = report_fixture_t;

// A fitting value has one character more than the mask's own width: "$9,999.99" is 9 wide and
// gives " $1,234.50", 10 characters. A value with too many integer digits keeps the punctuation
// and gets # for its digits, as 12345.5 does under four integer places. MI and PR leave blanks
// where a negative number has its sign or brackets, so 12 and -12 come out equally long.
TEST_F(format_test, NumericMasksOnEachNumericType) {
  struct {
    const char *format;
    uint16_t type;
    int32_t length, precision;
    int16_t scale;
    fake_cell_t value;
    const char *expected;
  } cases[] = {
      {"$9,999.99", SQL_NUMERIC, 20, 7, 2, fake_from_text(SQL_NUMERIC, "1234.5"), " $1,234.50"},
      {"$9,999.99", SQL_NUMERIC, 20, 7, 2, fake_from_text(SQL_NUMERIC, "12345.5"), " $#,###.##"},
      {"999MI", SQL_INTEGER, 4, 10, 0, fake_int(-12), "  12 -"},
      {"999MI", SQL_INTEGER, 4, 10, 0, fake_int(12), "  12  "},
      {"999PR", SQL_INTEGER, 4, 10, 0, fake_int(-12), " <12 >"},
      {"999PR", SQL_INTEGER, 4, 10, 0, fake_int(12), "  12  "},
      {"B999", SQL_INTEGER, 4, 10, 0, fake_int(0), "  "},
      {"0999", SQL_INTEGER, 4, 10, 0, fake_int(5), "  005 "},
      {"999", SQL_INTEGER, 4, 10, 0, fake_int(-12), " -12 "},
      {"999", SQL_INTEGER, 4, 10, 0, fake_int(1234), " ###"},
      {"9,999", SQL_SMALLINT, 2, 5, 0, fake_smallint(1234), " 1,234 "},
      {"9,999", SQL_SMALLINT, 2, 5, 0, fake_smallint(123), "   123 "},  // no comma before the first digit
      {"999", SQL_TINYINT, 1, 3, 0, fake_tinyint(-7), "  -7 "},
      {"$99,999", SQL_BIGINT, 8, 19, 0, fake_bigint(12345), " $12,345 "},
      {"99.99", SQL_MONEY, 20, 10, 2, fake_from_text(SQL_MONEY, "3.5"), "  3.50"},
      // The scale is what the mask shows after its point: $, MI and PR add
      // width, not decimals, so values that fit print as digits.
      {"$99.99", SQL_DOUBLE, 8, 15, 0, fake_double(12.5), " $12.50"},
      {"99.99MI", SQL_REAL, 4, 7, 0, fake_real(-2.25f), "  2.25-"},
      {"99.9PR", SQL_DOUBLE, 8, 15, 0, fake_double(-1.5), " <1.5>"},
  };
  for (const auto &c : cases) {
    // The cases share the name "v", so the table is emptied first and holds just the format of the
    // current case.
    report_clear_columns();
    report_set_column("v", c.format, nullptr);
    one_column_t col("v", c.type, c.length, c.precision, c.scale, c.value);
    EXPECT_EQ(col.text(), c.expected) << c.format << " type " << c.type;
  }
}

// The width counts what the mask adds around its digits: "$99.99PR" is 1 for the dollar sign, 5
// for 99.99 and 2 for the brackets, so 8, with 4 digits and scale 2. A character width is held to
// 32767, the largest int16_t, and a negative one becomes 0. The date model counts double its 10
// characters, while HH:MI:SS counts its plain 8.
TEST_F(format_test, FormatGrammarKindsWidthsAndScale) {
  struct {
    const char *text;
    // The kinds in the table are 1 for a character width, 4 for a numeric mask, 7 for a date
    // model, 9 for a time model and 0 for a text that fits none of them.
    int16_t kind, width, digits, scale;
    // 1 reports a text that does not parse. The fields are compared then too: "999XY" keeps its
    // kind and 3 digits but has width 0, while "xyz" has zeros throughout.
    int32_t result;
  } cases[] = {
      {"$9,999.99", 4, 9, 6, 2, 0}, {"999MI", 4, 4, 3, 0, 0},       {"999PR", 4, 5, 3, 0, 0},
      {"$99.99PR", 4, 8, 4, 2, 0},  {"A10", 1, 10, 0, 0, 0},        {"A100000", 1, 32767, 0, 0, 0},
      {"A-5", 1, 0, 0, 0, 0},       {"dd/mm/yyyy", 7, 20, 0, 0, 0}, {"HH:MI:SS", 9, 8, 0, 0, 0},
      {"999XY", 4, 0, 3, 0, 1},     {"xyz", 0, 0, 0, 0, 1},
  };
  for (const auto &c : cases) {
    qrun_format_t f;
    EXPECT_EQ(report_parse_format(&f, c.text), c.result) << c.text;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.width, c.width) << c.text;
    EXPECT_EQ(f.digits, c.digits) << c.text;
    EXPECT_EQ(f.scale, c.scale) << c.text;
    // The mask belongs to the caller after a parse. It is released after failed parses as well, so
    // the parser has to leave a pointer that os_free accepts in both outcomes.
    os_free(f.mask);
  }
}

// Without a format the type decides the padding. INTEGER is right-aligned in 12, so INT32_MIN with
// its 11 characters still has a blank in front; NUMERIC is not padded and shows as many decimals
// as its scale. Character texts get their length plus one blank. A binary value takes two hex
// digits per byte of precision plus 2: precision 4 makes "01ab" 10 wide.
TEST_F(format_test, ValueTextByTypeWithoutFormats) {
  struct {
    uint16_t type;
    int32_t length, precision;
    int16_t scale;
    fake_cell_t value;
    const char *expected;
  } cases[] = {
      {SQL_INTEGER, 4, 10, 0, fake_int(42), "          42"},
      {SQL_INTEGER, 4, 10, 0, fake_int(INT32_MIN), " -2147483648"},
      {SQL_INTEGER, 4, 10, 0, fake_int(0), "           0"},
      {SQL_SMALLINT, 2, 5, 0, fake_smallint(-3), "      -3"},
      {SQL_BIGINT, 8, 19, 0, fake_bigint(-9000000000LL), "           -9000000000"},
      {SQL_NUMERIC, 20, 10, 2, fake_from_text(SQL_NUMERIC, "5"), "5.00"},
      {SQL_NUMERIC, 20, 10, 0, fake_from_text(SQL_NUMERIC, "5"), "5"},
      {SQL_NUMERIC, 20, 10, 1, fake_from_text(SQL_NUMERIC, "2.25"), "2.2"},
      {SQL_NUMERIC, 20, 10, 3, fake_from_text(SQL_NUMERIC, "7"), "7.000"},
      {SQL_NUMERIC, 20, 10, 2, fake_from_text(SQL_NUMERIC, "-0.5"), "-0.50"},
      {SQL_NUMERIC, 20, 10, 2, fake_from_text(SQL_NUMERIC, "1.23456"), "1.23"},
      {SQL_NUMERIC, 20, 3, 2, fake_from_text(SQL_NUMERIC, "123456789.75"), "******.00"},  // too wide
      {SQL_NUMERIC, 20, 30, 2, fake_from_text(SQL_NUMERIC, "1E30"), "1000000000000000000000000000000.00"},
      {SQL_MONEY, 20, 10, 0, fake_from_text(SQL_MONEY, "5"), "              5."},
      {SQL_CHAR, 5, 5, 0, fake_text("ab"), "ab    "},
      {SQL_VARCHAR, 10, 10, 0, fake_text("hello"), "hello      "},
      // A text that fills its slot ends with it; the bytes behind are not its own.
      {SQL_CHAR, 4, 4, 0, fake_raw("abcdXYZ", 8), "abcd "},
      {SQL_VARCHAR, 6, 6, 0, fake_raw("ab\0cdef", 8), "ab     "},  // ends at a zero byte
      {SQL_VARCHAR, 3, 3, 0, fake_text(""), "    "},
      {SQL_DATE, 4, 10, 0, fake_from_text(SQL_DATE, "11/20/2020"), "11/20/2020"},
      {SQL_TIME, 6, 8, 0, fake_from_text(SQL_TIME, "13:45:00"), "13:45:00:000"},
      {SQL_TIMESTAMP, 10, 23, 0, fake_from_text(SQL_TIMESTAMP, "11/20/2020 13:45:00"),
       "11/20/2020 13:45:00:000"},
      {SQL_BINARY, 8, 4, 0, fake_binary("\x01\xab"), "      01ab"},
      {SQL_BIT, 1, 1, 0, fake_tinyint(1), "1"},
  };
  for (const auto &c : cases) {
    // No format is registered or cleared in this loop, so the expected texts depend on "v" having
    // no setting when the test starts.
    one_column_t col("v", c.type, c.length, c.precision, c.scale, c.value);
    EXPECT_EQ(col.text(), c.expected) << "type " << c.type;
  }
}

// The stored date is given month first, so 11/20/2020 turns into 20/11/2020 and shows that the
// model reorders the parts. Its 10 characters stand at the right of the model's 20. The time model
// is as wide as its own text, 10 for HH24:MI:SS, which puts two blanks before the 8 characters of
// the time.
TEST_F(format_test, DateAndTimeModels) {
  report_set_column("d", "dd/mm/yyyy", nullptr);
  one_column_t d("d", SQL_DATE, 4, 10, 0, fake_from_text(SQL_DATE, "11/20/2020"));
  EXPECT_EQ(d.text(), "          20/11/2020");
  // The converter needs room for its terminator, or the last element is lost.
  report_set_column("t", "HH24:MI:SS", nullptr);
  one_column_t t("t", SQL_TIME, 6, 8, 0, fake_from_text(SQL_TIME, "13:45:07"));
  EXPECT_EQ(t.text(), "  13:45:07");
}

TEST_F(format_test, CharacterWidthCutsAndWidthsFollowTheFormat) {
  report_set_column("name", "A4", nullptr);
  one_column_t v("name", SQL_VARCHAR, 10, 10, 0, fake_text("abcdefgh"));
  // A width of 4 cuts the text to exactly 4 characters and drops the extra blank that a VARCHAR
  // has without a format.
  EXPECT_EQ(v.text(), "abcd");
  EXPECT_EQ(report_col_width(v.area, 0), 4);
  EXPECT_EQ(report_value_width(v.area, 0), 4);
  report_set_column("huge", "A100000", nullptr);
  one_column_t h("huge", SQL_CHAR, 4, 4, 0, fake_text("ab"));
  EXPECT_EQ(report_col_width(h.area, 0), 32767);
}

// The listing follows the order of registration, and a column without a heading is listed with its
// own name as heading. An empty table has a line of its own instead of an empty listing.
TEST_F(format_test, ColumnSettingsTableListingAndLimit) {
  report_set_column("x", nullptr, nullptr);
  report_set_column("sal", "$9,999.99", "Salary");
  report_set_column("n", "A8", nullptr);
  report_set_column("d", "dd/mm/yyyy", "Day");
  report_show_columns();
  EXPECT_EQ(out(),
            "column x heading  \"x\" \n"
            "column sal format \"$9,999.99\" heading  \"Salary\" \n"
            "column n format \"A8\"  heading  \"n\" \n"
            "column d format  \"dd/mm/yyyy\"  heading  \"Day\" \n");
  // The four settings above would otherwise take up places, and the loop would meet the limit
  // before its last name.
  report_clear_columns();
  for (int i = 0; i < REPORT_COLUMN_MAX; i++)
    ASSERT_EQ(report_set_column(std::to_string(i).c_str(), "", ""), 0);
  // The table is full, so a new name is refused with 1. The update after it needs no free place,
  // because the loop has already stored "7".
  EXPECT_EQ(report_set_column("one more", "", ""), 1);
  EXPECT_EQ(report_set_column("7", "A3", ""), 0);  // an existing name is still updated
  EXPECT_EQ(report_format_width("7"), 3);
  report_clear_columns();
  // Drops the first listing from the captured output, so the last comparison sees the empty
  // table's line alone.
  clear_out();
  report_show_columns();
  EXPECT_EQ(out(), "No column specified.\n");
}

// DISPLAY ... AT a column places text where the row printer put that column:
// after a masked column as wide as its mask's text, not the format's width.
TEST_F(format_test, ColumnStartCountsTheWidthOfMaskText) {
  // Registered in lower case while the descriptor says SAL, and the start is asked for "n" while
  // the column is N: the lookups have to ignore case for the numbers below to come out.
  report_set_column("sal", "$9,999.99", nullptr);
  // No row values are attached to these columns, so the widths have to come from the description
  // and the settings alone.
  sqlda_t *a = sqlda_alloc(2, 65);
  a->columns = a->used = 2;
  a->type[0] = SQL_NUMERIC;
  a->length[0] = 20;
  a->attr5[0] = 9;
  a->attr6[0] = 2;
  snprintf(a->names[0], 65, "SAL");
  a->type[1] = SQL_INTEGER;
  a->length[1] = 4;
  a->attr5[1] = 10;
  snprintf(a->names[1], 65, "N");
  EXPECT_EQ(report_mask_width(a, 0), 10);
  // The first column takes the mask's text width of 10 and one separating blank, so N starts at
  // offset 11. Counting the format's width of 9 would give 10 and place text one character too far
  // left.
  EXPECT_EQ(report_column_start(a, "n"), 11);
  sqlda_free(a);
}

// Every width rule of one type code as one line, for a column declared with
// length 6, precision 9 and scale 2: w= report_type_width for a length of 5
// and of 0; val= and col= the value and column width without a format;
// mask= the column and mask width under "999"; char= and model= the column
// width under "A3" and under "dd/mm/yyyy"; takes= whether report_format_applies
// takes a character width, a date model and a time model; prec= DISPLAY's
// precision for a length of 7.
std::string width_rules(int16_t type) {
  one_column_t c("v", static_cast<uint16_t>(type), 6, 9, 2, fake_int(0));
  // Registers the format under the column's name and reads the width it leads to. The format stays
  // registered until the next call replaces it.
  auto col_width_under = [&c](const char *format) {
    report_set_column("v", format, nullptr);
    return std::to_string(report_col_width(c.area, 0));
  };
  auto n = [](int v) { return std::to_string(v); };
  std::string s = "w=" + n(report_type_width(type, 5)) + "/" + n(report_type_width(type, 0));
  // Has to come before the first format is registered, because these two widths are the ones
  // without a format.
  s += " val=" + n(report_value_width(c.area, 0)) + " col=" + n(report_col_width(c.area, 0));
  s += " mask=" + col_width_under("999");
  // Relies on "999" still being registered from the line before; after the next col_width_under
  // call it would measure another format.
  s += "/" + n(report_mask_width(c.area, 0));
  s += " char=" + col_width_under("A3");
  s += " model=" + col_width_under("dd/mm/yyyy");
  // Leaves no format behind, so the next type code starts again with its unformatted widths.
  report_clear_columns();
  s += " takes=" + n(report_format_applies(REPORT_FMT_CHAR, type)) +
       n(report_format_applies(REPORT_FMT_DATE, type)) + n(report_format_applies(REPORT_FMT_TIME, type));
  return s + " prec=" + n(report_display_precision(type, 7));
}

// Per type code: its width rules, and the bytes of a value in a row (declared
// with length 6, and with -1) and in a parameter buffer, with the side of its
// cell it stands at.
TEST_F(format_test, RulesOfEveryTypeCode) {
  // How to read a row: SQL_CHAR of length 6 has value width 6 and column width 7; "999" and the
  // date model do not apply to it and leave 7, "A3" makes it 3, and takes=100 says the same. For
  // numeric types "999" gives 3 as column width but 5 as text width, the room of " -12 ". The
  // binary widths come from the precision of 9: 2 * 9 + 1 is 19 and 2 * 9 + 2 is 20.
  struct {
    int16_t type;
    const char *widths, *sizes;
  } cases[] = {
      {-1, "w=5/0 val=0 col=0 mask=0/0 char=0 model=0 takes=000 prec=0", "6/0 65501 right"},
      {0, "w=8/8 val=12 col=12 mask=3/5 char=12 model=12 takes=000 prec=0", "4/4 65501 right"},
      {SQL_CHAR, "w=6/1 val=6 col=7 mask=7/0 char=3 model=7 takes=100 prec=7", "6/0 65501 left"},
      {SQL_NUMERIC, "w=5/16 val=13 col=12 mask=3/5 char=12 model=12 takes=000 prec=32", "20/20 20 right"},
      {SQL_SMALLINT, "w=8/8 val=8 col=8 mask=3/5 char=8 model=8 takes=000 prec=5", "2/2 2 right"},
      {SQL_INTEGER, "w=12/12 val=12 col=12 mask=3/5 char=12 model=12 takes=000 prec=10", "4/4 4 right"},
      {SQL_REAL, "w=20/20 val=20 col=20 mask=3/5 char=20 model=20 takes=000 prec=7", "4/4 4 right"},
      {SQL_DOUBLE, "w=36/36 val=36 col=36 mask=3/5 char=36 model=36 takes=000 prec=15", "8/8 8 right"},
      {SQL_DATE, "w=12/12 val=12 col=12 mask=12/0 char=12 model=20 takes=011 prec=10", "4/4 4 left"},
      {SQL_MONEY, "w=16/16 val=13 col=12 mask=3/5 char=12 model=12 takes=000 prec=32", "20/20 20 right"},
      {SQL_TIME, "w=14/14 val=14 col=14 mask=14/0 char=14 model=20 takes=011 prec=8", "6/6 6 left"},
      {SQL_TIMESTAMP, "w=25/25 val=25 col=25 mask=25/0 char=25 model=20 takes=011 prec=23", "10/10 10 left"},
      {SQL_TINYINT, "w=4/4 val=4 col=4 mask=3/5 char=4 model=4 takes=000 prec=3", "1/1 1 right"},
      {SQL_BINARY, "w=6/1 val=19 col=20 mask=20/0 char=20 model=20 takes=000 prec=7", "6/0 65504 right"},
      {SQL_BIT, "w=1/1 val=1 col=1 mask=3/5 char=1 model=1 takes=000 prec=1", "1/1 1 right"},
      {SQL_LVARCHAR, "w=5/0 val=6 col=0 mask=0/0 char=0 model=0 takes=000 prec=65500", "6/0 65501 right"},
      {SQL_LVARBINARY, "w=5/0 val=6 col=0 mask=0/0 char=0 model=0 takes=000 prec=65500", "6/0 65504 right"},
      {SQL_BIGINT, "w=22/22 val=22 col=22 mask=3/5 char=22 model=22 takes=000 prec=19", "8/8 8 right"},
      {SQL_CATCHAR, "w=6/1 val=9 col=11 mask=11/0 char=11 model=11 takes=000 prec=7", "6/0 65501 left"},
      {SQL_CATVARCHAR, "w=6/1 val=9 col=11 mask=11/0 char=11 model=11 takes=000 prec=7", "6/0 65501 left"},
      {SQL_TYPE19, "w=5/0 val=0 col=0 mask=0/0 char=0 model=0 takes=000 prec=0", "6/0 65501 right"},
      {SQL_TYPE20, "w=5/0 val=0 col=0 mask=0/0 char=0 model=0 takes=000 prec=0", "6/0 65501 right"},
      {SQL_VARCHAR, "w=6/1 val=6 col=7 mask=7/0 char=3 model=7 takes=100 prec=7", "6/0 65501 left"},
      {SQL_BLOB, "w=5/0 val=6 col=0 mask=0/0 char=0 model=0 takes=000 prec=65500", "6/0 65504 right"},
      {SQL_CLOB, "w=5/0 val=6 col=0 mask=0/0 char=0 model=0 takes=000 prec=65500", "6/0 65501 right"},
      {SQL_NLVARCHAR, "w=5/0 val=6 col=0 mask=0/0 char=0 model=0 takes=000 prec=65500", "6/0 65501 right"},
      {SQL_NCLOB, "w=5/0 val=6 col=0 mask=0/0 char=0 model=0 takes=000 prec=65500", "6/0 65501 right"},
      {SQL_VARBINARY, "w=6/1 val=19 col=20 mask=20/0 char=20 model=20 takes=000 prec=7", "6/0 65504 right"},
      {27, "w=5/0 val=0 col=0 mask=0/0 char=0 model=0 takes=000 prec=0", "6/0 65501 right"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(width_rules(c.type), c.widths) << "type " << c.type;
    std::string sizes = std::to_string(report_storage_size(c.type, 6)) + "/" +
                        std::to_string(report_storage_size(c.type, -1)) + " " +
                        std::to_string(report_param_size(c.type)) +
                        (report_left_aligned(c.type) ? " left" : " right");
    EXPECT_EQ(sizes, c.sizes) << "type " << c.type;
    // A fixed size is the value layer's.
    if (c.type >= 1 && c.type <= SQL_TYPE_MAX && report_storage_size(c.type, -1) != 0) {
      // Code 0 has a fixed size of 4 as well but lies outside the range tested here, so it is not
      // compared.
      EXPECT_EQ(report_storage_size(c.type, -1), sql_type_size(c.type, 0)) << "type " << c.type;
    }
  }
}

// Value texts of the writers and formats that the tables above leave out:
// the column's format (none, a mask, a character width or a date model)
// meets each type's own text.
TEST_F(format_test, ValueTextOfEachTypeUnderEachFormatKind) {
  // A format that does not suit the type is ignored instead of failing: "A3" leaves an INTEGER 12
  // wide and "999" leaves a time in its own text. The long types give an empty text whatever the
  // cell holds, and the catalog character types give blanks. Codes without rules of their own show
  // the bytes as text, cut at the declared length and not padded.
  struct {
    const char *format;
    // Signed, so that the table can hold -1; the cast in the loop turns it into the unsigned code
    // that the descriptor helper takes.
    int16_t type;
    int32_t length, precision;
    int16_t scale;
    fake_cell_t value;
    bool use_col_width;
    const char *expected;
  } cases[] = {
      {nullptr, 0, 4, 10, 0, fake_int(42), false, "      42"},
      {"999", 0, 4, 10, 0, fake_int(-42), false, " -42 "},
      {"999", SQL_INTEGER, 4, 10, 0, fake_int(42), true, "         42 "},
      {"A3", SQL_INTEGER, 4, 10, 0, fake_int(42), false, "          42"},
      {nullptr, SQL_TINYINT, 1, 3, 0, fake_tinyint(-7), false, "  -7"},
      {"99", SQL_BIT, 1, 1, 0, fake_tinyint(1), false, "  1 "},
      {"B99", SQL_BIGINT, 8, 19, 0, fake_bigint(0), false, " "},
      {nullptr, SQL_REAL, 4, 7, 0, fake_real(1.5f), false, "       1.50000000000"},
      {nullptr, SQL_DOUBLE, 8, 15, 0, fake_double(-2.25), false, "              -2.2500000000000000000"},
      {"999.9", SQL_REAL, 4, 7, 0, fake_real(12345.5f), false, " ###.#"},
      {"999.99", SQL_NUMERIC, 20, 10, 2, fake_from_text(SQL_NUMERIC, "-12.5"), false, " -12.50"},
      {"999.99", SQL_NUMERIC, 20, 10, 2, fake_from_text(SQL_NUMERIC, "12.5"), true, "  12.50"},
      {"A3", SQL_NUMERIC, 20, 10, 2, fake_from_text(SQL_NUMERIC, "12.5"), false, "12.50"},
      {nullptr, SQL_MONEY, 20, 10, 2, fake_from_text(SQL_MONEY, "-3.5"), false, "           -3.50"},
      {"A3", SQL_CHAR, 8, 8, 0, fake_text("abcdef"), false, "abc"},
      {"A9", SQL_VARCHAR, 4, 4, 0, fake_text("abc"), false, "abc      "},
      {"999", SQL_CHAR, 8, 8, 0, fake_text("abc"), false, "abc      "},
      {nullptr, SQL_CATCHAR, 8, 4, 0, fake_text("abc"), false, "     "},
      {"A3", SQL_CATVARCHAR, 8, 4, 0, fake_text("abc"), false, "   "},
      {nullptr, SQL_LVARCHAR, 8, 8, 0, fake_text("abc"), false, ""},
      {"A3", SQL_CLOB, 8, 8, 0, fake_text("abc"), false, ""},
      {nullptr, SQL_TYPE19, 6, 6, 0, fake_text("abcdefgh"), false, "abcdef"},
      {nullptr, 27, 2, 2, 0, fake_text("abc"), false, "ab"},
      {nullptr, -1, 8, 8, 0, fake_text("abc"), false, "abc"},
      {nullptr, SQL_VARBINARY, 7, 3, 0, fake_binary("\x01\x02\xff"), false, "  0102ff"},
      {"A3", SQL_DATE, 4, 10, 0, fake_from_text(SQL_DATE, "11/20/2020"), false, "11/20/2020"},
      {"HH24:MI", SQL_TIMESTAMP, 10, 23, 0, fake_from_text(SQL_TIMESTAMP, "11/20/2020 13:45:00"), false,
       "  13:45"},
      {"999", SQL_TIME, 6, 8, 0, fake_from_text(SQL_TIME, "13:45:07"), false, "13:45:07:000"},
  };
  for (const auto &c : cases) {
    report_clear_columns();
    // A null format here means no entry for "v" at all, which differs from an entry that has a
    // heading but no format.
    if (c.format) report_set_column("v", c.format, nullptr);
    one_column_t col("v", static_cast<uint16_t>(c.type), c.length, c.precision, c.scale, c.value);
    EXPECT_EQ(col.text(c.use_col_width), c.expected) << (c.format ? c.format : "-") << " type " << c.type;
  }
}

TEST_F(format_test, NumericToDouble) {
  fake_cell_t v = fake_from_text(SQL_NUMERIC, "0.0001");
  // Starts at a value that is not expected, so a conversion that writes nothing fails the
  // comparison. The second conversion is covered in the same way by the 0.0001 left from the
  // first.
  double d = 1;
  report_numeric_to_double(reinterpret_cast<const tpe_numeric_t *>(v.bytes.data()), &d);
  EXPECT_DOUBLE_EQ(d, 0.0001);
  v = fake_from_text(SQL_NUMERIC, "-1234.5");
  report_numeric_to_double(reinterpret_cast<const tpe_numeric_t *>(v.bytes.data()), &d);
  EXPECT_DOUBLE_EQ(d, -1234.5);
}

TEST(money_text, CapacityZeroReadsAndWritesNothing) {
  fake_cell_t m = fake_from_text(SQL_MONEY, "12.5");
  // A one-byte block without a terminator: reading it as a text would run past it.
  char *dst = static_cast<char *>(malloc(1));
  dst[0] = 'x';
  // The capacity of 0 is what is tested: the call still reports success with 0, and the byte has
  // to keep its 'x'.
  EXPECT_EQ(tpe_dt_convert(SQL_MONEY, 20, m.bytes.data(), nullptr, SQL_CHAR, 0, dst), 0);
  EXPECT_EQ(dst[0], 'x');
  free(dst);
}

}  // namespace
