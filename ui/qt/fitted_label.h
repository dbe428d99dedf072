#pragma once
// Labels whose text may be longer than the cell the window design gives it
// (system names, byte counts, messages, product names). The text is drawn
// whole when it fits; otherwise it is wrapped inside the cell when the label
// wraps, and what still does not fit ends in "…", with the whole text in the
// tool tip. text() always holds the whole text, as clients set and read it.

#include <QLabel>
#include <QString>

namespace corwin::ui::qt {

class FittedLabel : public QLabel {
  public:
    explicit FittedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The text as drawn: the whole text, or its wrapped and shortened form.
    QString shownText() const;
    // Where the text is drawn: the contents less the indent on the aligned side.
    QRect textRect() const;
    // Brings the tool tip in line with the text; call after setText, which
    // QLabel does not announce.
    void refit();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString tip_;
};

// The lines of text that fit in a box of the given size with the font,
// wrapped at word boundaries when wrap is set, the last one cut with "…"
// when the rest does not fit; the text itself when it fits whole.
QString fitText(const QString& text, const QFont& font, const QSize& box, bool wrap);

// Refits every FittedLabel inside the window (after texts were set directly).
void refitLabels(QWidget* window);

}  // namespace corwin::ui::qt
