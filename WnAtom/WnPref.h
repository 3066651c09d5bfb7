// WnPref: the preference store. Options and running totals are 32-bit numbers kept under one key
// path in two roots: the machine-wide root (read first, so an administrator's value wins) and the
// per-user root (which every user can write).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class QSettings;

class WnPref {
public:
    // The machine-wide root is the settings store's system scope, the per-user root its user scope.
    enum Root { rootLocalMachine, rootCurrentUser };

    static constexpr std::size_t kMaxKeyPath = 1023;

    // keyPath has the form "Software\\<organization>\\<application>\\<group>", as made by
    // FormatKeyPath; the caller keeps it below 1,024 characters.
    explicit WnPref(std::string_view keyPath);
    ~WnPref();
    WnPref(const WnPref&) = delete;
    WnPref& operator=(const WnPref&) = delete;

    static std::string FormatKeyPath(std::string_view application, std::string_view version);

    // False when a key is already open or the root's store cannot be opened.
    bool OpenKey(Root root);
    void CloseKey();

    // Tries the machine-wide root, then the per-user root; leaves value untouched when neither holds
    // a readable number (missing, or not a 32-bit unsigned number).
    bool ReadNumber(const char* name, std::uint32_t& value);
    // Writes to both roots; true when at least one of them took the value.
    bool WriteNumber(const char* name, std::uint32_t value);
    // WriteNumber for several values at once, with one open and close of each root for all of them:
    // the settings store commits a root to disk at its close, which is what takes the time. True when
    // at least one root took every value.
    bool WriteNumbers(std::initializer_list<std::pair<const char*, std::uint32_t>> values);

    // ReadNumber with the reader's default in place of an unreadable value.
    std::uint32_t ReadNumberOr(const char* name, std::uint32_t defaultValue);

private:
    bool ReadNumberUnder(Root root, const char* name, std::uint32_t& value);
    bool WriteNumbersUnder(Root root, std::initializer_list<std::pair<const char*, std::uint32_t>> values);

    std::string keyPath;
    std::unique_ptr<QSettings> openKey;
    bool open = false;
};

// The key path of this program's own preferences: Software\Vevezu\Varivez\1.x.
std::string VarivezKeyPath();
