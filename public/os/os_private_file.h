// Files that may hold secrets: the communication dump and the TLS debug log,
// whose session summary carries the TLS master key.
//
// They have predictable names, often in a shared directory, so they are
// opened only as the caller's own private regular file: created 0600, never
// through a symbolic link, never when the name is another user's file, a
// file with further hard links, or anything but a regular file (a FIFO
// planted there cannot block the opener). An own file that others could read
// is narrowed to 0600 before anything is written to it.
#pragma once

#include <cstdio>

// The file opened for appending ("a"), created when missing; null with errno
// set when it cannot be opened or is not the caller's private regular file
// (EPERM for a file of another user or with other links). The path is used
// as it is.
FILE *os_open_private_append(const char *path);
