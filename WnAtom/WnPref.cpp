/*
 * Maps a backslash-separated key path onto a QSettings store for each root, and keeps unsigned
 * 32-bit numbers there. Each read or write opens the key for one root, does its work and closes it
 * again. Because OpenKey refuses while a key is open, these calls cannot nest. Reads try the
 * machine-wide root first; writes go to both roots.
 */
#include "WnAtom/WnPref.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace {

// Where a key path lives in the settings store: organization and application name the store,
// the rest of the path is the group inside it.
struct SettingsLocation {
    QString organization;
    QString application;
    QString group;
};

// Empty segments are skipped and a leading "Software" is dropped, in any case. For example,
// "Software\\Vevezu\\Varivez\\1.x" gives organization Vevezu, application Varivez and group "1.x".
// Any further segments are joined with '/' into nested groups, and fewer than three segments fail.
bool ParseKeyPath(const std::string& keyPath, SettingsLocation& location)
{
    QStringList parts = QString::fromStdString(keyPath).split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(u"Software", Qt::CaseInsensitive) == 0) parts.removeFirst();
    if (parts.size() < 3) return false;
    location.organization = parts.takeFirst();
    location.application = parts.takeFirst();
    location.group = parts.join(u'/');
    return true;
}

QSettings::Scope ScopeOf(WnPref::Root root)
{
    return root == WnPref::rootLocalMachine ? QSettings::SystemScope : QSettings::UserScope;
}

} // namespace

// Longer paths are cut to kMaxKeyPath bytes rather than refused.
WnPref::WnPref(std::string_view keyPath) : keyPath(keyPath.substr(0, kMaxKeyPath)) {}

WnPref::~WnPref() = default;

std::string WnPref::FormatKeyPath(std::string_view application, std::string_view version)
{
    return "Software\\Vevezu\\" + std::string(application) + "\\" + std::string(version);
}

std::string VarivezKeyPath()
{
    return WnPref::FormatKeyPath("Varivez", "1.x");
}

bool WnPref::OpenKey(Root root)
{
    SettingsLocation location;
    // Refusing while open keeps a second call from replacing the store another call is using.
    if (open || !ParseKeyPath(keyPath, location)) return false;
    auto settings = std::make_unique<QSettings>(ScopeOf(root), location.organization, location.application);
    // Without this a user-scope read would also see system-scope values, and a system-scope read
    // organization-wide ones: each root must answer only for itself.
    settings->setFallbacksEnabled(false);
    if (settings->status() != QSettings::NoError) return false;
    settings->beginGroup(location.group);
    openKey = std::move(settings);
    open = true;
    return true;
}

void WnPref::CloseKey()
{
    if (!open) return;
    openKey.reset();
    open = false;
}

bool WnPref::ReadNumberUnder(Root root, const char* name, std::uint32_t& value)
{
    if (!OpenKey(root)) return false;
    const QVariant stored = openKey->value(QString::fromUtf8(name));
    CloseKey();
    if (!stored.isValid()) return false;
    bool isNumber = false;
    // Going through text accepts a number stored either as text or as a number. Anything that is
    // not decimal or does not fit a uint fails.
    const uint number = stored.toString().toUInt(&isNumber, 10);
    if (!isNumber) return false;
    value = number;
    return true;
}

bool WnPref::WriteNumbersUnder(Root root, std::initializer_list<std::pair<const char*, std::uint32_t>> values)
{
    if (!OpenKey(root)) return false;
    bool written = false;
    if (openKey->isWritable()) {
        for (const auto& [name, value] : values) openKey->setValue(QString::fromUtf8(name), QVariant::fromValue(static_cast<uint>(value)));
        openKey->sync();
        // sync writes the values out, and status then reports whether that worked.
        written = openKey->status() == QSettings::NoError;
    }
    CloseKey();
    return written;
}

bool WnPref::ReadNumber(const char* name, std::uint32_t& value)
{
    // The per-user root is read only when the machine-wide root has no readable value.
    return ReadNumberUnder(rootLocalMachine, name, value) || ReadNumberUnder(rootCurrentUser, name, value);
}

bool WnPref::WriteNumber(const char* name, std::uint32_t value)
{
    return WriteNumbers({{name, value}});
}

bool WnPref::WriteNumbers(std::initializer_list<std::pair<const char*, std::uint32_t>> values)
{
    // Both writes always run, so the per-user root is updated even when the machine-wide write
    // succeeded.
    const bool machineWritten = WriteNumbersUnder(rootLocalMachine, values);
    const bool userWritten = WriteNumbersUnder(rootCurrentUser, values);
    return machineWritten || userWritten;
}

std::uint32_t WnPref::ReadNumberOr(const char* name, std::uint32_t defaultValue)
{
    std::uint32_t value = defaultValue;
    // On failure value is left untouched, so it still holds defaultValue.
    ReadNumber(name, value);
    return value;
}
