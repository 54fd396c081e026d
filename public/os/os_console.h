// Console utilities of the OS layer that nothing on the live roads calls:
// prompting on the terminal with the echo switched off (for passwords).
//
// The console is the process's controlling terminal (/dev/tty), opened once
// for input and once for output and then kept. A console failure is fatal: it
// is reported on standard error and the program exits with status 1 (when a
// test's exit hook returns instead, the operation returns -1).
#pragma once

#include <cstdint>

// Kept for callers outside the tool; no road of qrun calls this.
// The console's input and output descriptors, opened on first use; 0, or -1
// when the console cannot be opened (both then -1).
int32_t os_console_handles(int *in, int *out);

// For tests: the terminal to open instead of /dev/tty (null restores it);
// closes the descriptors opened so far.
void os_console_set_device(const char *path);

// Kept for callers outside the tool; no road of qrun calls these.
// Saves the input's mode into *saved and switches its echo off.
int32_t console_echo_off(uint32_t *saved);
// Restores a mode saved by console_echo_off.
int32_t console_echo_restore(uint32_t saved);

// Kept for callers outside the tool; no road of qrun calls this.
// Writes the prompt and reads one answer of at most size / 2 characters into
// buf without its line end, echo off while reading when echo_off is set. An
// empty answer with a default copies the default (cut to size) and returns 0;
// otherwise the answer's length.
int32_t read_console(const char *prompt, const char *dflt, int32_t echo_off, char *buf, int32_t size);
