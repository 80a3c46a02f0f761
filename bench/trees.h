// The benchmark's trees, made in an empty directory.
#pragma once

#include <string>

namespace bench {

void MakeDir(const std::string& path);
void MakeFile(const std::string& path);
// prefix and n in width digits: "f007".
std::string Numbered(const char* prefix, int n, int width);

void MakeReference(const std::string& root);
void MakeWide(const std::string& root);
void MakeLevels(const std::string& dir, int levels, int filesPerLeaf, int& files);
// The same tree as MakeLevels from its first file, its top-level folders made side by side.
void MakeLevelsQuickly(const std::string& dir, int levels, int filesPerLeaf);

} // namespace bench
