// A scratch folder for tests that need real files; removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Owns one scratch folder made at construction and removed at destruction; it cannot be copied, so
// two objects never remove the same folder.
class OvTempDir {
public:
    OvTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varivez-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the folder; on failure root stays
        // empty, and Path then gives bare names relative to the working directory.
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    // Removal runs only if the folder was created, and any error from it is dropped so the
    // destructor cannot throw.
    ~OvTempDir()
    {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    OvTempDir(const OvTempDir&) = delete;
    OvTempDir& operator=(const OvTempDir&) = delete;

    std::string Path(const std::string& name) const { return (root / name).string(); }

    std::string WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const std::string path = Path(name);
        // The file is truncated on opening, and the path is returned without checking that the
        // write succeeded.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::vector<std::uint8_t> ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path root;
};
