#pragma once

#include "window/FolderAssociationService.h"

#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class BusyIndicator;
class InterfaceScale;
class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;

// The settings window: the main window's interface size, automatic folder
// sizes, which application the desktop opens folders with, and help with
// folder access and relaunching. Fixed at 560 × 560; it does not follow the
// interface scale. Not modal; Qt's own keys work in it (Tab moves the focus,
// Space and Return press the focused button), Esc and Ctrl+W close it and
// Ctrl+Q quits.
//
// There is no Full Disk Access on this desktop: neither its button nor its
// text is shown. The privacy texts say what holds here: file permissions
// decide, and nothing is granted by the application.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    struct Services {
        // Starts a new instance and ends this one; the failure text when it
        // could not. Tests give their own so they never relaunch.
        std::function<std::optional<QString>()> relaunch;
        // Shows a folder chooser starting at the given folder and calls back
        // with the chosen folder, or nothing when cancelled.
        std::function<QDialog *(const QString &, QObject *, std::function<void(std::optional<QString>)>)>
            requestFolderAccess;
        // Quits the application, as the menu's Quit does.
        std::function<void()> quit;
        // The folder-viewer service's world (the user's desktop when absent).
        std::optional<FolderAssociationService::Environment> folderAssociation;
    };

    explicit SettingsWindow(AppState &state, QWidget *parent = nullptr);
    SettingsWindow(AppState &state, Services services, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    FolderAssociationService &folderAssociation() const { return *m_folderAssociation; }
    bool isRelaunching() const { return m_isRelaunching; }
    bool isRequestingFolderAccess() const { return m_isRequestingFolderAccess; }
    const std::optional<QString> &privacyMessage() const { return m_privacyMessage; }

    // The controls, by their titles.
    QPushButton *button(const QString &title) const;
    QLabel *scaleLabel() const { return m_scaleValue; }
    QCheckBox *folderSizesToggle() const { return m_folderSizes; }
    QLabel *currentViewerLabel() const { return m_viewerName; }
    QLabel *installationNoteLabel() const { return m_installationNote; }
    QLabel *folderMessageLabel() const { return m_folderMessage; }
    QLabel *privacyMessageLabel() const { return m_privacyLabel; }

    // The texts of the privacy section.
    static QString privacyCaption();
    static QString folderHandlingCaption(const QString &fileManagerName);
    static QString accessMessage(const QString &path);

    void requestFolderAccess();
    void relaunch();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void addWindowKeys();
    void updateScale();
    void updateFolderViewer();
    void updatePrivacy();
    void setPrivacyMessage(const std::optional<QString> &message);

    AppState &m_state;
    Services m_services;
    InterfaceScale *m_fixedScale = nullptr;
    FolderAssociationService *m_folderAssociation = nullptr;
    bool m_isRelaunching = false;
    bool m_isRequestingFolderAccess = false;
    std::optional<QString> m_privacyMessage;

    QLabel *m_scaleValue = nullptr;
    QPushButton *m_smaller = nullptr;
    QPushButton *m_actualSize = nullptr;
    QPushButton *m_larger = nullptr;
    QCheckBox *m_folderSizes = nullptr;
    QLabel *m_viewerName = nullptr;
    QPushButton *m_useQuillon = nullptr;
    QPushButton *m_restore = nullptr;
    BusyIndicator *m_folderBusy = nullptr;
    QLabel *m_folderCaption = nullptr;
    QWidget *m_installationRow = nullptr;
    QLabel *m_installationNote = nullptr;
    QLabel *m_folderMessage = nullptr;
    QPushButton *m_allowFolder = nullptr;
    QPushButton *m_relaunch = nullptr;
    BusyIndicator *m_privacyBusy = nullptr;
    QLabel *m_privacyLabel = nullptr;
};
