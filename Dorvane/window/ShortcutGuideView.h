#pragma once

#include "app/ShortcutGuidePresentation.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QPushButton;

// The sheet that introduces Quillon and lists its fifteen main keyboard
// shortcuts: at the first start as onboarding ("Get Started") and from
// Help → Keyboard Shortcuts… as reference ("Done").
//
// It knows nothing of the application state: the button (or Return) calls
// `onDone`, and closing the sheet and recording that the guide was seen is
// the presenter's work, whichever way the sheet goes away. Its sizes are
// fixed; the interface scale does not apply to it.
class ShortcutGuideView : public QDialog
{
    Q_OBJECT
public:
    struct Item {
        QStringList keys; // one key combination per cap
        QString action;
    };

    static constexpr int contentWidth = 680;

    ShortcutGuideView(ShortcutGuidePresentation presentation, std::function<void()> onDone, QWidget *parent = nullptr);

    ShortcutGuidePresentation presentation() const { return m_presentation; }
    QPushButton *doneButton() const { return m_doneButton; }

    // The table, in the order shown (row by row, left column first).
    static QList<Item> shortcuts();
    // What a screen reader reads for a row: "F3 or Space, Quick Look".
    static QString accessibleText(const Item &item);

private:
    ShortcutGuidePresentation m_presentation;
    std::function<void()> m_onDone;
    QPushButton *m_doneButton = nullptr;
};
