// try_open.cc - a second program for the share-mode tests: `try_open read|write PATH` opens the
// file as the least demanding program would, letting everyone read, write and delete it, and
// exits 0 when it could, 1 when another program's share mode refused it, 2 for anything else.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>

int wmain(int count, wchar_t** arguments) {
  if (count != 3) return 2;
  const bool reading = std::wcscmp(arguments[1], L"read") == 0;
  constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(arguments[2], reading ? GENERIC_READ : GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2;
}
