// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a libFuzzer-style target without libFuzzer: over the files named on the command
// line, or over a fixed-seed stream of generated inputs (binary noise, text-like lines and
// mutations of earlier inputs), so every fuzz target also runs as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Generate(std::mt19937& rng, const std::vector<uint8_t>& previous) {
  std::vector<uint8_t> out;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .|@*#$;:\\/-_\r\n";
  switch (rng() % 3) {
    case 0: {  // binary noise
      out.resize(rng() % 4096);
      for (auto& b : out) b = static_cast<uint8_t>(rng());
      break;
    }
    case 1: {  // text-like lines
      size_t n = rng() % 2048;
      for (size_t i = 0; i < n; ++i) out.push_back(alphabet[rng() % std::strlen(alphabet)]);
      break;
    }
    default: {  // mutate the previous input
      out = previous;
      size_t edits = 1 + rng() % 8;
      for (size_t i = 0; i < edits; ++i) {
        if (out.empty() || rng() % 4 == 0) {
          out.insert(out.begin() + (out.empty() ? 0 : rng() % out.size()),
                     static_cast<uint8_t>(rng()));
        } else if (rng() % 3 == 0) {
          out.erase(out.begin() + rng() % out.size());
        } else {
          out[rng() % out.size()] = static_cast<uint8_t>(rng());
        }
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 10000;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::atol(argv[++i]);
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (!files.empty()) {
    for (const auto& name : files) {
      std::ifstream in(name, std::ios::binary);
      std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
      LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("%zu inputs run\n", files.size());
    return 0;
  }
  std::mt19937 rng(20261222);
  std::vector<uint8_t> previous;
  for (long i = 0; i < iterations; ++i) {
    previous = Generate(rng, previous);
    LLVMFuzzerTestOneInput(previous.data(), previous.size());
  }
  std::printf("%ld generated inputs run\n", iterations);
  return 0;
}
