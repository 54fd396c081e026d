// Process utilities of the OS layer that nothing on the live roads calls:
// starting a child process, and the constant stand-ins of process calls the
// layer never implemented.
#pragma once

#include <cstdint>
#include <ctime>

enum : int32_t {
  OS_PROCESS_STARTED = 2,
  OS_PROCESS_FAILED = 1,
};

// Kept for callers outside the tool; no road of qrun calls these.
// Flushes standard output and starts `program` (null: the command line's first
// word, looked up on PATH) with the command line split at blanks as its
// arguments; the child shares the standard streams and is not waited for.
// 2 with *pid set, or 1 after os_report_error("os_create_process", ...). With
// `debug` the command line becomes the debugger's
// "c:\Program Files\DevStudio\SharedIDE\bin\msdev.exe <program> <rest>" and
// the program is taken from it.
int32_t os_create_process(const char *program, const char *cmdline, void *ignored, int32_t debug,
                          int32_t *pid);

// Kept for callers outside the tool; no road of qrun calls these.
// Constant stand-ins.
int32_t os_getuid();                 // 0
int32_t os_geteuid();                // 0
int32_t os_getgid();                 // 0
int32_t os_getegid();                // 0
int32_t os_getppid();                // 1
int32_t os_fork();                   // -1
int32_t os_setsid();                 // -1
int32_t os_nice(int32_t increment);  // 0
int32_t os_clock_ticks();            // 60
int32_t os_wait(int32_t *status);    // -1, *status := 0

// Kept for callers outside the tool; no road of qrun calls these.
// Read and write the second 32-bit word of a record.
int32_t os_record_word2(const int32_t *record);
void os_set_record_word2(int32_t *record, int32_t value);

// Kept for callers outside the tool; no road of qrun calls this.
time_t os_time2(time_t *out);  // os_time
