#pragma once
// The window model over Qt widgets: any QWidget is a ui::Window whose
// controls are its named children (widgets and timers, found at any depth),
// each control exposing the properties a client sets by name. Positions and
// sizes are in twips, converted with the widget's logical dots per inch.

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window.h"

namespace corwin::ui::qt {

// Twips per pixel for a widget's screen (the primary screen when null):
// 1440 / logical dots per inch.
double twipsPerPixelX(const QWidget* widget = nullptr);
double twipsPerPixelY(const QWidget* widget = nullptr);

// The kind a control reports when its class alone does not tell (a QLabel
// that shows a picture is an "Image", a plain QWidget a "PictureBox" ...).
void setKind(QObject* object, std::string_view kind);

// A picture as the Picture property hands it out and takes it.
class QtPicture : public Object {
  public:
    explicit QtPicture(QPixmap pixmap) : pixmap_(std::move(pixmap)) {}
    const QPixmap& pixmap() const { return pixmap_; }

  private:
    QPixmap pixmap_;
};

// One named child. Properties:
//   every control: Name (read only), Tag, Enabled;
//   widgets: Visible, Left, Top, Width, Height (twips);
//   TextBox (QLineEdit, QPlainTextEdit, QTextEdit), ComboBox, ListBox: Text;
//   Label, CommandButton, CheckBox, OptionButton (buttons), Frame (QGroupBox): Caption;
//   CheckBox: Value 0/1/2; OptionButton: Value True/False;
//   sliders, spin boxes, progress bars: Value, Min, Max;
//   ListBox, ComboBox: ListCount (read only), ListIndex;
//   Image, PictureBox (QLabel): Picture; Image: Stretch;
//   Timer (QTimer): Interval, Enabled (running);
//   any capitalised Q_PROPERTY of the control's class ("Value", "Min",
//   "Max" of the suite's own controls), matched without regard to case.
// Anything else raises error 438; a control whose object is gone raises 91.
class QtControl : public Control {
  public:
    explicit QtControl(QObject* object);

    std::string name() const override;
    std::string kind() const override;
    bool hasProperty(std::string_view property) const override;
    Variant property(std::string_view property) const override;
    void setProperty(std::string_view property, const Variant& value) override;

    QObject* object() const { return object_; }

  private:
    QObject* live() const;

    QPointer<QObject> object_;
};

// A widget as a window. Window properties: Name (read only), Caption (the
// window title), Left, Top (the frame's position), Width, Height (the
// client area), all in twips; Visible, Enabled, WindowState (0 normal,
// 1 minimised, 2 maximised), Tag.
class QtWindow : public Window {
  public:
    explicit QtWindow(QWidget* widget);

    std::string name() const override;
    // Named children in creation order, depth first; Qt's own internal
    // children ("qt_..." names) are left out.
    std::vector<ControlRef> controls() const override;
    bool hasProperty(std::string_view property) const override;
    Variant property(std::string_view property) const override;
    void setProperty(std::string_view property, const Variant& value) override;

    QWidget* widget() const { return widget_; }

  private:
    QWidget* live() const;

    QPointer<QWidget> widget_;
};

}  // namespace corwin::ui::qt
