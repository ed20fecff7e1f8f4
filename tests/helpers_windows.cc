// helpers_windows.cc - what the tests share that needs the system: running a built program,
// holding a file as another program would.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <filesystem>
#include <string>

#include "helpers.h"

namespace qorval::testing {

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

// One argument quoted so that the C runtime and CommandLineToArgvW split it out again as it was:
// backslashes are doubled only before a quote.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// A path the build gave, such as /work/build/qorval.exe, is relative to the current drive: it is
// made absolute when it is used, and the tests that change the working directory put it back.
std::wstring absolute_path(const std::string& path) { return std::filesystem::absolute(wide(path)).wstring(); }

}  // namespace

program_result run_program(const std::string& binary, const std::string& dir,
                           const std::vector<std::string>& arguments) {
  program_result result;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return result;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nothing;
  start.hStdOutput = write_end;
  start.hStdError = write_end;
  const std::wstring program = absolute_path(binary);
  std::wstring command = quoted(program);
  for (const std::string& a : arguments) command += L" " + quoted(wide(a));
  const std::wstring directory = wide(dir);
  PROCESS_INFORMATION process{};
  // A busy wine server now and then refuses a new process: a second attempt, then the reason.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(),
                             &start, &process);
  }
  if (!started) result.output = "CreateProcessW failed with error " + std::to_string(GetLastError());
  CloseHandle(write_end);  // the child's copy is the only writer left: its end is our end of file
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (started) {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) result.output.append(chunk, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
      result.peak_memory_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read_end);
  return result;
}

file_holder::file_holder(const std::string& path, hold_mode mode) {
  const bool reading = mode == hold_mode::reading;
  const DWORD sharing =
      reading ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(wide(path).c_str(), reading ? GENERIC_READ : GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  handle = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

file_holder::~file_holder() {
  if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

processors_limited::processors_limited(unsigned count) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
  before_ = process;
  DWORD_PTR fewer = 0;
  unsigned kept = 0;
  for (DWORD_PTR bit = 1; bit != 0 && kept < count; bit <<= 1)
    if ((process & bit) != 0) fewer |= bit, ++kept;
  limited = kept == count && SetProcessAffinityMask(GetCurrentProcess(), fewer);
}

processors_limited::~processors_limited() {
  if (limited) SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(before_));
}

bool linux_devices_reachable() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace qorval::testing
