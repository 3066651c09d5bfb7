// KDialogs: the modal boxes and dialogs of the desktop shell: the preferences dialog, the about box,
// the message dialog for a name that could not be queued, the Pause box and the start-up failure box.
#pragma once

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QRadioButton;
class WnPref;

// Dialog and control ids as in the dialog resources; the widgets carry them as object names.
enum KDialogId : int {
    iddPreferences = 131,
    iddAbout = 132,
    iddMessage = 133,
    iddProgressPanel = 134,
};

enum KDialogControlId : int {
    idOk = 1,
    idCancel = 2,
    idcBackup = 1000,
    idcLog = 1001,
    idcMessageText = 1002,
    idcOverwriteBackup = 1005,
    idcLogAll = 1024,
    idcResultsOnly = 1025,
    idcAllowCrop = 1026,
};

QString ControlName(int id);

// The five options of the preference store, edited as check states.
class KPreferencesDialog : public QDialog {
public:
    KPreferencesDialog(WnPref& prefs, QWidget* owner);

    // Writes the five options when the dialog was closed with OK.
    void StoreIfAccepted();

private:
    // A check box or radio button in the dialog's column.
    template <class Button>
    Button* AddOption(int id, const char* text, bool checked);
    void AddButtons();

    WnPref& prefs;
    QCheckBox* backup = nullptr;
    QCheckBox* overwrite = nullptr;
    QCheckBox* log = nullptr;
    QRadioButton* logAll = nullptr;
    QRadioButton* resultsOnly = nullptr;
    QCheckBox* crop = nullptr;
};

// Opens the preferences dialog modally and stores the options on OK.
void RunPreferencesDialog(WnPref& prefs, QWidget* owner);
void RunAboutBox(QWidget* owner);
// The message dialog: caption above, text in its static control.
void RunMessageDialog(QWidget* owner, const QString& caption, const QString& text);
// Blocks until the user presses OK; a run in progress waits inside it.
void RunPauseBox(QWidget* owner);
void RunFatalBox();
