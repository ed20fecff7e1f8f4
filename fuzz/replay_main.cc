// replay_main.cc - runs a fuzz target on the files and folders named on its command line, so the
// corpus is checked on every build without libFuzzer, and an input a fuzzer kept is replayed by
// hand ("-": one input read from standard input). Each file is named on standard error before it
// runs, so a check that breaks says which input broke it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int replayed = 0;
  auto replay_from = [&replayed](std::istream& in, const std::string& name) {
    std::fprintf(stderr, "replaying %s\n", name.c_str());
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  };
  auto replay = [&replay_from](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    replay_from(in, file.string());
  };
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-") {  // one input on standard input
      replay_from(std::cin, "standard input");
      continue;
    }
    std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) replay(file);
    } else {
      replay(path);
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return 0;
}
