"""TABLE and INDEXES against the test server's catalog: the exact listings of
one table's columns (every catalog type the server names, a long column name,
NOT NULL, names longer than a line), of the user's tables and views, and of
indexes, with the messages for names that have nothing to list."""

import unittest

import e2e

CATALOG_SQL = """
create table cat (id integer not null, name varchar(20), c char(5), n numeric(12,2), m money, d date,
  b bigint, doc clob, averyveryverylongname integer);
create index cat_id on cat (id);
create table other (a integer);
create unique index other_a on other (a);
create view v1 as select a from other;
"""

COLUMN_HEAD = "%-15s%-10s%-10s%-10s%-15s%+9s\n"
COLUMN_NUMBER = "%-15s%-10s%-10s%-10d%-15s%+9s\n"
COLUMN_NUMBER_LONG_NAME = "%-15s %-10s%-10s%-10d%-15s%+9s\n"
INDEX_HEAD = "%-20s %-20s %-10s%-15s%-8s%-8s%-10s%+8s\n"
INDEX_ROW = "%-20s %-20s %-10d%-15s%-8s%-8s%-10s%+8s\n"


def wrapped(line, size=78):
    """A report line as the pager writes it: cut into pieces of `size`, a
    piece ending early at a newline of its own."""
    out = ""
    while len(line) >= size:
        nl = line.find("\n", 0, size)
        cut, rest = (nl, nl + 1) if nl >= 0 else (size, size)
        out, line = out + line[:cut] + "\n", line[rest:]
    return out + line


def columns_listing(rows):
    out = COLUMN_HEAD % ("COLNAME", "NULL ?", "TYPE", "LENGTH", "CHARSET NAME", "COLLATION")
    out += COLUMN_HEAD % ("-------", "------", "----", "------", "------------", "---------")
    for fmt, fields in rows:
        out += fmt % fields
    return out


def index_listing(rows):
    out = wrapped(INDEX_HEAD % ("INDEXNAME", "TABLENAME", "ID", "OWNER", "TYPE", "ORDER", "COMPRESSED", "METHOD"))
    out += wrapped(INDEX_HEAD % ("---------", "---------", "--", "-----", "----", "-----", "----------", "------"))
    for fields in rows:
        out += wrapped(INDEX_ROW % fields)
    return out


CAT_COLUMNS = columns_listing([
    (COLUMN_NUMBER, ("id", "NOT NULL", "INT", 4, "", "")),
    (COLUMN_NUMBER, ("name", "", "VARCHAR", 20, "utf8", "binary")),
    (COLUMN_NUMBER, ("c", "", "CHAR", 5, "utf8", "binary")),
    (COLUMN_HEAD, ("n", "", "NUMERIC", "(12,2)", "", "")),
    (COLUMN_HEAD, ("m", "", "MONEY", "(15,2)", "", "")),  # the server's default precision
    (COLUMN_HEAD, ("d", "", "DATE", "", "", "")),
    (COLUMN_NUMBER, ("b", "", "BIGINT", 8, "", "")),
    (COLUMN_HEAD, ("doc", "", "CLOB", "2M", "", "")),  # width 2, scale 2: megabytes
    (COLUMN_NUMBER_LONG_NAME, ("averyveryverylongname", "", "INT", 4, "", "")),
])
CAT_INDEX = ("cat_id", "cat", 1, e2e.USER, "D", "A", "N", "BTREE")
OTHER_INDEX = ("other_a", "other", 2, e2e.USER, "U", "A", "N", "BTREE")


class catalog_test(e2e.case_t):
    def test_listings(self):
        srv = self.server(init_sql=CATALOG_SQL)
        cases = [
            ("TABLE cat\n", CAT_COLUMNS, ""),
            ("TABLE CAT\n", CAT_COLUMNS, ""),  # folded to the server's lower case
            ("TABLE %s.cat\n" % e2e.USER, CAT_COLUMNS, ""),
            ("TABLE someone.cat\n", "", "Table/View/Synonym Not Found\n"),
            ("TABLE nosuch\n", "", "Table/View/Synonym Not Found\n"),
            ("TABLE\n", "TABLENAME\n---------\n" + "".join("%-65s\n" % t for t in ("cat", "other", "v1")), ""),
            ("INDEXES cat\n", index_listing([CAT_INDEX]), ""),
            ("INDEXES %s.other\n" % e2e.USER, index_listing([OTHER_INDEX]), ""),
            ("INDEXES\n", index_listing([CAT_INDEX, OTHER_INDEX]), ""),
            ("INDEXES v1\n", "No indexes exist\n", ""),
        ]
        for command, out, err in cases:
            with self.subTest(command=command):
                r = self.qrun(["-s", self.script(command), "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()])
                self.assertEqual((r.status, r.out, r.err), (0, out, err), r)

    def test_long_names_are_listed_whole(self):
        # Names past any line buffer: the catalog holds them whole, and so
        # does the listing, wrapped at LINESIZE.
        col = "c" + "0123456789" * 30 + "z"
        idx = "i" + "abcdefghij" * 20 + "x"
        srv = self.server(init_sql="create table lc (%s integer not null, b varchar(7));\n"
                                   "create index %s on lc (%s);\n" % (col, idx, col))
        columns = "".join(wrapped(line) for line in columns_listing([
            (COLUMN_NUMBER_LONG_NAME, (col, "NOT NULL", "INT", 4, "", "")),
            (COLUMN_NUMBER, ("b", "", "VARCHAR", 7, "utf8", "binary"))]).splitlines(keepends=True))
        for command, out in (("TABLE lc\n", columns),
                             ("INDEXES lc\n", index_listing([(idx, "lc", 1, e2e.USER, "D", "A", "N", "BTREE")]))):
            with self.subTest(command=command):
                r = self.qrun(["-s", self.script(command), "-u", e2e.USER, "-a", e2e.PASSWORD, srv.target()])
                self.assertEqual((r.status, r.out, r.err), (0, out, ""), r)

    def script(self, text):
        path = e2e.os.path.join(self.dir, "catalog.sql")
        with open(path, "w") as f:
            f.write(text)
        return path


if __name__ == "__main__":
    unittest.main()
