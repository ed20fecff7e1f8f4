// memory_hog MIB SECONDS STATUS: touches MIB MiB, holds them SECONDS seconds, then exits with
// STATUS, or ends by SIGTERM when STATUS is "term". The program the memory watchdog is tested on,
// run as the tests are (under the emulator in a cross build).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::size_t bytes = std::stoul(argv[1]) << 20;
  const std::unique_ptr<char[]> held(new char[bytes]);
  volatile char* page = held.get();
  for (std::size_t at = 0; at < bytes; at += 4096) page[at] = 1;  // resident only once written
  std::this_thread::sleep_for(std::chrono::seconds(std::stoul(argv[2])));
  if (std::string(argv[3]) == "term") std::raise(SIGTERM);
  return std::atoi(argv[3]);
}
