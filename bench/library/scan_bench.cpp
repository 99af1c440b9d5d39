// The library build a worker runs once at start-up, on a large library: 20,000
// IR files in 2,000 pack folders. The reference is a plain recursive listing
// of the same tree (opendir/readdir, every file path collected), timed in the
// same process, so the ratio shows what sorting and cataloguing add on top of
// the file-system work that cannot be avoided.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library/builtin_catalogue.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace tessary;

constexpr int kCategories = 10;
constexpr int kTypesPerCategory = 10;
constexpr int kPacksPerType = 20;
constexpr int kFilesPerPack = 10;
constexpr int kRuns = 31;

template <typename F>
double timeMs(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// Names in no particular order, so that sorting has work to do.
std::string shuffledName(const char* stem, int i) {
  return stem + std::to_string((i * 7919) % 1000) + "-" + std::to_string(i);
}

std::string makeLibrary(const std::string& root) {
  for (int c = 1; c <= kCategories; ++c) {
    const std::string category = root + "/" + std::string(kCategoryNames[static_cast<std::size_t>(c)]);
    for (int t = 0; t < kTypesPerCategory; ++t) {
      const std::string type = category + "/" + shuffledName("Type ", t);
      for (int p = 0; p < kPacksPerType; ++p) {
        const std::string pack = type + "/" + shuffledName("Pack ", p);
        std::filesystem::create_directories(pack);
        for (int f = 0; f < kFilesPerPack; ++f) {
          const std::string file = pack + "/" + shuffledName("Impulse ", f) + ".wav";
          const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
          if (fd >= 0) ::close(fd);
        }
      }
    }
  }
  return root;
}

void listPlain(const std::string& folder, std::vector<std::string>& files) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string path = folder + "/" + entry->d_name;
    if (entry->d_type == DT_DIR) {
      listPlain(path, files);
    } else {
      files.push_back(std::move(path));
    }
  }
  ::closedir(dir);
}

}  // namespace

int main() {
  const tessary::testing::TempFolder folder("scan");
  const std::string root = makeLibrary(folder.root());

  std::size_t plainFiles = 0;
  std::int32_t catalogued = 0;
  const auto plain = [&] {
    std::vector<std::string> files;
    listPlain(root, files);
    plainFiles = files.size();
  };
  const auto library = [&] {
    IrLibrary built;
    buildLibraryAt(built, root);
    catalogued = built.fileCount;
  };
  plain();  // warm the directory caches for both
  library();
  // Interleaved, so that a busy moment of the machine falls on both alike.
  std::vector<double> plainTimes;
  std::vector<double> libraryTimes;
  for (int i = 0; i < kRuns; ++i) {
    plainTimes.push_back(timeMs(plain));
    libraryTimes.push_back(timeMs(library));
  }
  const double plainMs = median(plainTimes);
  const double libraryMs = median(libraryTimes);

  std::printf("scan plain listing: %zu files, %.2f ms\n", plainFiles, plainMs);
  std::printf("scan buildLibrary: %d files, %.2f ms\n", static_cast<int>(catalogued), libraryMs);
  if (static_cast<std::size_t>(catalogued) != plainFiles) {
    std::printf("scan mismatch: the library missed files\n");
    return 1;
  }
  std::printf("scan ratio library/plain: %.3f\n", libraryMs / plainMs);
  return 0;
}
