#pragma once

#include "find/SearchEngine.h"
#include "find/SearchOptions.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppState;
class BusyIndicator;
class InterfaceScale;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SearchResultsModel;

// The find sheet: the criteria of a search below the active pane's folder,
// the running search, its matches, and the two ways out with them: a
// double-click opens one match's folder in the active pane with the match
// under the cursor, "Show in pane" hands all of them to the active pane as a
// search-results tab.
//
// The main window opens it window-modal (open()); it closes itself with
// accept() or reject(), and whatever closes it cancels its search. No button
// is a default button: Return in a criteria field starts a search and nothing
// else, Ctrl+Return is the Search button, Esc closes.
//
// One search at a time: starting one, Cancel and closing cancel the previous
// one, and a generation counter keeps any outcome of a superseded search from
// landing (the outcome is delivered only while the sheet is alive).
//
// The sheet is drawn at fixed sizes: the interface scale does not apply to it.
class SearchSheet : public QDialog
{
    Q_OBJECT
public:
    // How a search is started; the default is SearchEngine::search.
    using SearchFunction = std::function<SearchEngine::Handle(const QString &root, const SearchOptions &options,
                                                              QObject *context, SearchEngine::Completion done)>;

    SearchSheet(AppState &state, InterfaceScale &scale, QWidget *parent = nullptr);
    ~SearchSheet() override;

    // The criteria as the controls show them.
    const SearchOptions &options() const { return m_options; }
    const SearchResultsModel &results() const { return *m_results; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The footer's status text.
    QString statusText() const;

    // Starts a search with the criteria as they are now (the Search button,
    // Return in a criteria field, Ctrl+Return).
    void runSearch();
    void cancelSearch();
    void showInPane();
    void showResult(int row);

    // Test seam.
    void setSearchFunctionForTesting(SearchFunction function) { m_searchFunction = std::move(function); }

    // "1 result", "2 results".
    static QString resultCountText(qsizetype count);

    void done(int result) override;

private:
    QWidget *makeHeader();
    QWidget *makeCriteria();
    QWidget *makeResultsArea();
    QWidget *makeFooter();
    QLineEdit *addSearchField(class QGridLayout *grid, int row, const QString &label, const QString &placeholder,
                              QString SearchOptions::*field);
    QLabel *makeOptionLabel(const QString &text);
    QCheckBox *makeCheckBox(const QString &text, const QString &help, bool SearchOptions::*field);
    void finishSearch(quint64 generation, SearchOutcome outcome);
    void updateState();
    QString root() const;

    AppState &m_state;
    InterfaceScale *m_fixedScale;
    SearchOptions m_options;
    SearchResultsModel *m_results;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    SearchEngine::Handle m_search;
    quint64 m_generation = 0;
    QString m_searchedRoot;
    SearchFunction m_searchFunction;

    QLabel *m_rootLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    BusyIndicator *m_busy = nullptr;
    QStackedWidget *m_resultsStack = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_placeholderIcon = nullptr;
    QLabel *m_placeholderTitle = nullptr;
    QLabel *m_placeholderDetail = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_showButton = nullptr;
    QPushButton *m_searchButton = nullptr;
};
