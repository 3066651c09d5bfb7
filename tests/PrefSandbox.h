// Test support: temporary folders, and a sandbox that points both settings scopes of the preference
// store at them so that no test reads or writes the real machine-wide or per-user settings.
#pragma once

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varivez-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing separator, as the driver expects folders.
    std::string Prefix() const { return path.string() + "/"; }

    std::filesystem::path path;
};

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PrefSandbox {
public:
    PrefSandbox()
    {
        PointScope(QSettings::SystemScope, folder.path / "system");
        PointScope(QSettings::UserScope, folder.path / "user");
    }

    // Makes a scope impossible to write, even for the superuser: its folder lies under a plain file.
    void BlockScope(QSettings::Scope scope)
    {
        WriteFileBytes(folder.path / "blocker", "");
        PointScope(scope, folder.path / "blocker" / (scope == QSettings::SystemScope ? "system" : "user"));
    }

    // Sets a value directly in one scope's store, under the program's own key.
    static void Store(QSettings::Scope scope, const QString& name, const QString& value)
    {
        QSettings settings(scope, QStringLiteral("Vevezu"), QStringLiteral("Varivez"));
        settings.setFallbacksEnabled(false);
        settings.setValue(QStringLiteral("1.x/") + name, value);
    }

    // A value as one scope's store holds it, or an empty string.
    static QString Stored(QSettings::Scope scope, const QString& name)
    {
        QSettings settings(scope, QStringLiteral("Vevezu"), QStringLiteral("Varivez"));
        settings.setFallbacksEnabled(false);
        return settings.value(QStringLiteral("1.x/") + name).toString();
    }

private:
    static void PointScope(QSettings::Scope scope, const std::filesystem::path& path)
    {
        const QString folderName = QString::fromStdString(path.string());
        QSettings::setPath(QSettings::NativeFormat, scope, folderName);
        QSettings::setPath(QSettings::IniFormat, scope, folderName);
    }

    TempFolder folder;
};
