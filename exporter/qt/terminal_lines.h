#pragma once
// The terminal list of the exporter's window, line by line: the list line as
// the file gives it (with the mark of a terminal not read), and beside it what
// is happening to that terminal ("en espera", "conectando", "leyendo 120 de
// 500", "leído (120 registros)" ...). The line the run waits on is marked by
// the window, not by the list's selection: the list takes none from the user.
// A line too long for the list is cut with "…", and its tip shows it whole.

#include <QListWidget>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <optional>
#include <string>

#include "exporter/report/run_report.h"

namespace corwin::exporter::windows {

// Where a terminal's visit stands, as its line shows it.
struct TerminalLineState {
    enum class Stage { Waiting, Connecting, Reading, Done };
    Stage stage = Stage::Waiting;
    std::int32_t received = 0;
    std::int32_t announced = 0;
    // Once done: how the visit ended, and the lines written from it.
    TerminalOutcome outcome = TerminalOutcome::NotVisited;
    std::int64_t records = 0;
};

// The few words a line shows beside its text: "en espera", "conectando",
// "leyendo 120 de 500", "recibido (500 registros)" (every record in, the run
// not yet at it), "leído (120 registros)", "no borrado (3 registros)",
// "falló: no contesta" ...
std::string terminalStateText(const TerminalLineState& state);

// The data a line of the list carries beside its text.
inline constexpr int kLineStateRole = Qt::UserRole + 1;  // QString: the state's words
inline constexpr int kLineMarkRole = Qt::UserRole + 2;   // bool: the run waits on it

// Draws each line's text on the left, cut with "…" when it does not fit, and
// its state on the right; the marked line in the highlight colours.
class TerminalLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The line's own tip when it has one; else the whole text of a cut line.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The tip the line shows where the list draws it (empty: none).
    static QString tipOf(const QStyleOptionViewItem& option, const QModelIndex& index);
};

// Makes `list` show its lines so: no selection, no keyboard focus.
void showTerminalLines(QListWidget& list);
// The state shown beside line `row`, its whole text (line and state) and
// the tip it shows where it is drawn now.
QString lineState(const QListWidget& list, int row);
QString lineWholeText(const QListWidget& list, int row);
QString lineTip(const QListWidget& list, int row);
// Sets the state of line `row`; the list draws it again.
void setLineState(QListWidget& list, int row, const std::string& state);
// Marks line `row` (none: -1) as the one the run waits on, and scrolls to it.
void markLine(QListWidget& list, int row);
// The marked line, or -1.
int markedLine(const QListWidget& list);

}  // namespace corwin::exporter::windows
