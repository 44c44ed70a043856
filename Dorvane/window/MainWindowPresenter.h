#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class AppState;
#include "window/PreviewWindow.h"
#include <QDialog>
class QWidget;

// Shows what AppState asks the main window to present: the shortcut guide,
// the favourites browser and the find sheet (made by factories that their
// views register), the naming sheet, the notice alert, the trash
// confirmation and the preview window.
//
// Sheets and alerts are window-modal dialogs opened with open(), one at a
// time. When one closes, its property is reset (if it still holds the value
// shown); when its property is reset or replaced, the dialog is closed.
// Reactions run on the next turn of the event loop, after the change that
// caused them has finished: a notice raised while the naming sheet saves
// appears once the sheet is gone.
class MainWindowPresenter : public QObject
{
    Q_OBJECT
public:
    enum class SheetKind { shortcutGuide, favorites, search };
    using SheetFactory = std::function<QDialog *(QWidget *parent)>;
    using PreviewFactory = std::function<PreviewWindow *(QWidget *parent)>;

    MainWindowPresenter(AppState &state, QWidget &window, QObject *parent = nullptr);
    ~MainWindowPresenter() override;

    void setSheetFactory(SheetKind kind, SheetFactory factory);
    void setPreviewFactory(PreviewFactory factory);

    // The sheet or alert on screen, if any.
    QDialog *currentDialog() const { return m_current.dialog; }

    // The narrowest alert whose title bar holds the whole title.
    static int alertMinimumWidth(const QString &title, const QWidget *reference);
    PreviewWindow *previewWindow() const { return m_preview; }

private:
    enum class Kind { none, shortcutGuide, favorites, search, naming, notice, trash };
    struct Presented {
        Kind kind = Kind::none;
        QUuid id;          // naming prompt and notice
        QStringList items; // trash
        int guide = -1;    // shortcut guide presentation
        QPointer<QDialog> dialog;
    };

    void schedule();
    void reconcile();
    bool wanted(const Presented &presented) const;
    std::optional<Presented> nextWanted() const;
    QDialog *makeDialog(Presented &presented);
    void finished(const Presented &presented, int result);
    void quickLookChanged();
    void previewClosed();

    AppState &m_state;
    QWidget &m_window;
    SheetFactory m_guideFactory;
    SheetFactory m_favoritesFactory;
    SheetFactory m_searchFactory;
    PreviewFactory m_previewFactory;
    Presented m_current;
    bool m_scheduled = false;
    QPointer<PreviewWindow> m_preview;
};
