// interrupt_child.cc - a second program for the interrupt tests on Windows: `interrupt_child
// c|break before|during` gets a console of its own, catches interrupts, and is sent Ctrl-C or
// Ctrl-Break before, or while, it reads a pipe nobody writes to. It prints what the read gave
// and which interrupt was received, then ends as the interrupt ends a run; exit code 5 when the
// system would not send the event, 6 when the read went on waiting.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <thread>

#include "platform/os.h"

int wmain(int count, wchar_t** arguments) {
  if (count != 3) return 2;
  const DWORD event = std::wcscmp(arguments[1], L"c") == 0 ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
  const bool before = std::wcscmp(arguments[2], L"before") == 0;
  // A console of its own, so the event reaches this program alone.
  FreeConsole();
  if (!AllocConsole()) return 3;
  qorval::os::prepare_process_output();
  qorval::os::catch_interrupts();
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return 4;
  if (before) {
    if (!GenerateConsoleCtrlEvent(event, 0)) return 5;
    while (qorval::os::interrupt_received() == 0) Sleep(1);
  } else {
    std::thread([event] {
      Sleep(100);
      if (!GenerateConsoleCtrlEvent(event, 0)) ExitProcess(5);
      Sleep(3000);
      ExitProcess(6);  // the read went on waiting
    }).detach();
  }
  char one = 0;
  const qorval::os::io_result got = qorval::os::read(reinterpret_cast<qorval::os::file_handle>(read_end), &one, 1);
  std::printf("read error %d, interrupt %d\n", got.error, qorval::os::interrupt_received());
  std::fflush(stdout);
  qorval::os::end_by_signal(qorval::os::interrupt_received());
}
