// category_folders NAME...: exits 0 when the names are the catalogue's category
// names 1 to 10 in order, the folders the installed plug-in ships under Content/IRs.
#include "library/catalogue.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const auto& names = tessary::kCategoryNames;
  bool same = static_cast<std::size_t>(argc) == names.size();
  for (std::size_t k = 1; same && k < names.size(); ++k) same = names[k] == std::string_view(argv[k]);
  if (!same) {
    std::fprintf(stderr, "install folders differ from the catalogue's categories:");
    for (std::size_t k = 1; k < names.size(); ++k)
      std::fprintf(stderr, " %.*s", static_cast<int>(names[k].size()), names[k].data());
    std::fprintf(stderr, "\n");
  }
  return same ? 0 : 1;
}
