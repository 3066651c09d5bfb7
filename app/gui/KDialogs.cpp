/*
 * Builds the shell's modal dialogs from Qt widgets and names each dialog, button and option after
 * its resource id through ControlName, so they can be looked up by object name. The preferences
 * dialog reads five numeric options from WnPref when it is built and shows them as check states;
 * it writes them back only through StoreIfAccepted once exec has returned with OK, the order
 * RunPreferencesDialog keeps. The about and message dialogs share one helper that stacks labels
 * above an OK button, and the pause and failure boxes are plain message boxes.
 */
#include "app/gui/KDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "WnAtom/WnPref.h"

// The decimal text of the id, e.g. 1005 gives "1005"; lookups by object name must use this same
// function.
QString ControlName(int id)
{
    return QString::number(id);
}

namespace {

// Any nonzero stored number counts as on.
bool ReadOption(WnPref& prefs, const char* name, std::uint32_t defaultValue)
{
    return prefs.ReadNumberOr(name, defaultValue) != 0;
}

// The box creates the button and owns it.
QPushButton* AddDialogButton(QDialogButtonBox* box, int id, const char* text, QDialogButtonBox::ButtonRole role)
{
    QPushButton* button = box->addButton(QString::fromUtf8(text), role);
    button->setObjectName(ControlName(id));
    return button;
}

// A box of plain dialogs: a caption, an object name from its resource id, no help button.
void PrepareDialog(QDialog& dialog, int id, const QString& caption)
{
    dialog.setObjectName(ControlName(id));
    dialog.setWindowTitle(caption);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// A dialog of text lines above a single default OK button that closes it.
void RunTextDialog(QWidget* owner, int id, const QString& caption, const QList<QLabel*>& lines)
{
    QDialog dialog(owner);
    PrepareDialog(dialog, id, caption);
    auto* layout = new QVBoxLayout(&dialog);
    // Adding to the layout reparents each label to the dialog, which deletes them when it leaves
    // scope.
    for (QLabel* line : lines) layout->addWidget(line);
    auto* buttons = new QDialogButtonBox(&dialog);
    AddDialogButton(buttons, idOk, "OK", QDialogButtonBox::AcceptRole)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog takes its contents' size and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog.exec();
}

} // namespace

KPreferencesDialog::KPreferencesDialog(WnPref& prefs, QWidget* owner) : QDialog(owner), prefs(prefs)
{
    PrepareDialog(*this, iddPreferences, QStringLiteral("Varivez 1.5 Preferences"));
    // The layout installs itself on this dialog; layout() returns it from here on.
    new QVBoxLayout(this);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Backup, log and log-all default to on, overwrite and crop to off.
    const bool backupOn = ReadOption(prefs, "BACKUP", 1);
    const bool logOn = ReadOption(prefs, "LOG", 1);
    const bool overwriteOn = ReadOption(prefs, "OBACK", 0);
    const bool cropOn = ReadOption(prefs, "ALLOWCROP", 0);
    const bool logAllOn = ReadOption(prefs, "LOGALL", 1);

    backup = AddOption<QCheckBox>(idcBackup, "Make a backup before optimizing files.", backupOn);
    overwrite = AddOption<QCheckBox>(idcOverwriteBackup, "Overwrite old backups.", overwriteOn);
    log = AddOption<QCheckBox>(idcLog, "Record results in log file", logOn);
    logAll = AddOption<QRadioButton>(idcLogAll, "Log All Messages", logAllOn);
    // The two radio buttons take opposite values, so exactly one starts checked.
    resultsOnly = AddOption<QRadioButton>(idcResultsOnly, "Only Log Optimization Results", !logAllOn);
    crop = AddOption<QCheckBox>(idcAllowCrop, "Allow cropping of transparent areas in single image GIF's.", cropOn);
    AddButtons();

    // A disabled control keeps its check state: only the enablement follows the option above it.
    overwrite->setEnabled(backupOn);
    logAll->setEnabled(logOn);
    resultsOnly->setEnabled(logOn);
    // clicked comes only from user clicks, which is why the starting enablement is set by hand
    // above; the new check state is passed to setEnabled.
    connect(backup, &QCheckBox::clicked, overwrite, &QWidget::setEnabled);
    connect(log, &QCheckBox::clicked, logAll, &QWidget::setEnabled);
    connect(log, &QCheckBox::clicked, resultsOnly, &QWidget::setEnabled);
}

template <class Button>
Button* KPreferencesDialog::AddOption(int id, const char* text, bool checked)
{
    // The radio buttons share this dialog as parent, so they exclude each other.
    auto* button = new Button(QString::fromUtf8(text), this);
    button->setObjectName(ControlName(id));
    button->setChecked(checked);
    // The order of AddOption calls is the order of the column on screen.
    layout()->addWidget(button);
    return button;
}

void KPreferencesDialog::AddButtons()
{
    auto* buttons = new QDialogButtonBox(this);
    AddDialogButton(buttons, idOk, "OK", QDialogButtonBox::AcceptRole)->setDefault(true);
    AddDialogButton(buttons, idCancel, "Cancel", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
}

void KPreferencesDialog::StoreIfAccepted()
{
    // result() holds what exec ended with, so Cancel or closing the window leaves the stored
    // options untouched.
    if (result() != QDialog::Accepted) return;
    // Write failures are not reported: the next reader simply finds the old value or the default.
    const auto flag = [](const QAbstractButton* box) { return std::uint32_t{box->isChecked()}; };
    // Each check state is written as 0 or 1; a disabled control still writes its state.
    prefs.WriteNumbers({{"LOG", flag(log)}, {"BACKUP", flag(backup)}, {"OBACK", flag(overwrite)},
                        {"ALLOWCROP", flag(crop)}, {"LOGALL", flag(logAll)}});
}

void RunPreferencesDialog(WnPref& prefs, QWidget* owner)
{
    KPreferencesDialog dialog(prefs, owner);
    dialog.exec();
    dialog.StoreIfAccepted();
}

void RunAboutBox(QWidget* owner)
{
    RunTextDialog(owner, iddAbout, QStringLiteral("About Varivez 1.5"),
                  {new QLabel(QStringLiteral("Varivez version 1.5 for Windows 95/98/NT.")),
                   new QLabel(QStringLiteral("Makes GIF files smaller without visible change."))});
}

void RunMessageDialog(QWidget* owner, const QString& caption, const QString& text)
{
    auto* line = new QLabel(text);
    // The object name lets the message text be found by its control id.
    line->setObjectName(ControlName(idcMessageText));
    RunTextDialog(owner, iddMessage, caption, {line});
}

void RunPauseBox(QWidget* owner)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("OPERATION PAUSED"), QStringLiteral("Click 'OK' to continue..."),
                    QMessageBox::Ok, owner);
    box.exec();
}

void RunFatalBox()
{
    // With no owner the box can appear before any window exists.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Fatal Error"), QStringLiteral("Unable To Initialize Varivez"),
                    QMessageBox::Ok);
    box.exec();
}
