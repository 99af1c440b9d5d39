#include "library/builtin_catalogue.h"

#include "library/folder_scan.h"
#include "library/plugin_folder.h"

namespace tessary {
namespace {

IrType builtinType() {
  IrPack pack{.name = std::string(kBuiltinPackName), .entries = {}};
  pack.entries.reserve(kBuiltinIrNames.size());
  for (std::size_t i = 0; i < kBuiltinIrNames.size(); ++i) {
    const std::string name(kBuiltinIrNames[i]);
    pack.entries.push_back(IrEntry{
        .path = {},
        .id = std::string(kBuiltinIdPrefix) + name,
        .name = name,
        .builtinIndex = static_cast<std::int32_t>(i),
    });
  }
  IrType type{.name = std::string(kBuiltinTypeName), .packs = {}};
  type.packs.push_back(std::move(pack));
  return type;
}

}  // namespace

void buildLibraryAt(IrLibrary& library, const std::string& rootPath) {
  for (std::vector<IrType>& types : library.categories) types.clear();
  library.fileCount = 0;
  library.categories[kBuiltinCategory].push_back(builtinType());

  library.rootPath = rootPath;
  if (library.rootPath.empty()) return;
  // Files lying in the root itself belong to no category and are not read.
  const FolderListing root = readFolder(library.rootPath);
  for (const std::string& name : root.subFolders) {
    const int category = categoryIndexOf(name);
    // The built-in category is this file's alone; a "Built-in" folder is ignored.
    if (category <= kBuiltinCategory) continue;
    catalogueCategoryFolder(library, joinPath(library.rootPath, name), name, category);
  }
}

void buildLibrary(IrLibrary& library) { buildLibraryAt(library, findLibraryRoot()); }

}  // namespace tessary
