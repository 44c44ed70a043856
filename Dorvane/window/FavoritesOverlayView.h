#pragma once

#include "pane_model/FavoriteFolder.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class AppState;
class EmptyStateWidget;
class InterfaceScale;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The favourites browser: a sheet in which the user finds a favourite folder
// by typing any part of its name or path, opens it in the active pane's
// current tab, or removes favourites. It stores nothing; every opening closes
// it. Fixed sizes: it does not follow the interface scale.
//
// Keys: Up and Down in the filter field move the selection; Return opens the
// selected favourite once (the list's own Return and the default button never
// both act); Esc closes.
class FavoritesOverlayView : public QDialog
{
    Q_OBJECT
public:
    explicit FavoritesOverlayView(AppState &state, QWidget *parent = nullptr);
    ~FavoritesOverlayView() override;

    // The name a favourite is shown and matched by: the tab-title rule ("File
    // System" for "/", else the last component, else the whole path).
    static QString displayName(const QString &path);
    // Whether a favourite passes the query: every white-space separated term
    // is contained (case-insensitively) in its display name or its path.
    static bool matches(const QString &path, const QString &query);
    // "N favorite(s)  •  ↑↓ select  •  Return open".
    static QString footerText(qsizetype count);

    QString query() const;
    void setQuery(const QString &query);
    const std::optional<QString> &selection() const { return m_selection; }
    QList<FavoriteFolder> filteredFavorites() const;
    std::optional<FavoriteFolder> selectedFavorite() const;

    void moveSelection(int step);
    void open(const FavoriteFolder &favorite);

    QLineEdit *filterField() const { return m_field; }
    QListWidget *list() const { return m_list; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *removeButton() const { return m_remove; }
    EmptyStateWidget *emptyState() const { return m_empty; }
    QLabel *footerLabel() const { return m_footer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void listedPathsChanged();
    void setSelection(const std::optional<QString> &path);
    void syncListSelection();
    void updateControls();
    void showContextMenu(const QPoint &position);

    AppState &m_state;
    InterfaceScale *m_fixedScale = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_list = nullptr;
    EmptyStateWidget *m_empty = nullptr;
    QLabel *m_footer = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_open = nullptr;
    std::optional<QString> m_selection;
    QStringList m_listedPaths;
    bool m_appeared = false;
    bool m_syncing = false;
    bool m_opened = false;
};
